// "client.sta": the state file of the client file set in a client directory.
//
// The downloader writes it from the server's list of the set and marks the download complete;
// the synchroniser reads it, puts the staged files in place and marks the set applied; the
// Java terminal and the console load it to learn which set is installed.  The file is shared
// between processes with no other coordination than an exclusive byte-range lock
// (_LockfF): every reader and writer opens it for reading and writing, shared, and locks it.
//
// Layout (all numbers little-endian): a 52-byte header, then the body at offset 52.
//   header:  0 "ZSTA", 4 "1000", 8 u32 state, 12 i32 bodyLength, 16 u32 flags,
//            20 three u32 reserved (0), 32 the 20-byte set stamp (a copy of the body's)
//   body:    0 u32 marker 0xA9A9A9A9, 4 i32 count, 8 the 20-byte set stamp, 28 the entries
//   entry:   0 u32 value, 4 flag byte (bits 8-15), 5 flag byte (bits 0-7), 6 the 20-byte
//            SHA-1 digest, 26 the NUL-terminated name relative to the client directory
// The records below describe the fields; the file is read and written byte by byte, never
// through them.
//
// Results are 0 or negative errno values (-2 ENOENT, -11 EAGAIN, -12 ENOMEM, -22 EINVAL,
// -28 ENOSPC) unless said otherwise.  Failures are logged under the source "zupdate/zcliupd1".
#pragma once

#include "platform/api.h"

#include <stdint.h>

#define CLIENT_STA_FILE_NAME "client.sta"
#define CLIENT_STA_HEADER_SIZE 52
#define CLIENT_STA_BODY_FIXED 28  /* marker, count and stamp */
#define CLIENT_STA_ENTRY_FIXED 26 /* an entry before its name */
#define CLIENT_STA_STAMP_SIZE 20
#define CLIENT_STA_MARKER 0xA9A9A9A9u

/* Header state bits. */
#define CLIENT_STA_APPLIED 0x0001u  /* the set has been put in place */
#define CLIENT_STA_COMPLETE 0x0100u /* every file of the set has been downloaded */
/* Header flag bit: the file keeps CLIENT_STA_COMPLETE (always set when written). */
#define CLIENT_STA_TRACKS_COMPLETE 0x0001u

/* ClientStaSetState marks. */
#define CLIENT_STA_MARK_COMPLETE 0x1u
#define CLIENT_STA_MARK_APPLIED 0x2u

typedef struct ClientStaHeader {
    char magic[4];   /* "ZSTA" */
    char version[4]; /* "1000" */
    uint32_t state;
    int32_t bodyLength;
    uint32_t flags;
    uint32_t reserved[3];
    uint8_t setStamp[CLIENT_STA_STAMP_SIZE];
} ClientStaHeader;

typedef struct ClientStaBody {
    uint32_t marker;
    int32_t count; /* 0 or less: no entries */
    uint8_t setStamp[CLIENT_STA_STAMP_SIZE];
    /* count ClientStaEntry records follow, back to back */
} ClientStaBody;

typedef struct ClientStaEntry {
    uint32_t value;
    uint8_t flagsHigh;
    uint8_t flagsLow;
    uint8_t digest[20];
    char name[1]; /* NUL-terminated, of any length */
} ClientStaEntry;

struct ClientStaContext;
/* Called for each entry with the context, the entry's name, value, flags
 * ((flagsHigh << 8) | flagsLow) and its 20 digest bytes. */
typedef void (*ClientStaEntryFn)(struct ClientStaContext* context, const char* name, uint32_t value,
                                 uint16_t entryFlags, const uint8_t* digest);

/* The walker calls the callback through the context's first member; a caller's context may
 * carry more members after it. */
typedef struct ClientStaContext {
    ClientStaEntryFn callback;
} ClientStaContext;

/* The context of ClientStaLauncherProbe: `found` becomes 1 when the list names the console
 * launcher. */
typedef struct ClientStaProbeContext {
    ClientStaEntryFn callback;
    uint8_t found;
} ClientStaProbeContext;

ZORVA_BEGIN_DECLS

/* Walks a body of `length` bytes: checks the marker, copies the set stamp to `stamp` and
 * calls the context's callback (when a context is given) for each entry.  Returns the number
 * of bytes walked (28 plus every entry's length), or -1 (logged) when the body is missing,
 * shorter than 28 bytes, has the wrong marker, or an entry or its name's NUL would lie past
 * `length`. */
int32_t ClientStaWalk(const uint8_t* body, int32_t length, ClientStaContext* context,
                      uint8_t* stamp) ZORVA_NOEXCEPT;

/* Reads a whole file from the start of an open, locked descriptor and walks it.  0 on
 * success; 0 with nothing walked when the file is shorter than its header or its body; 11
 * when the header keeps the completion bit and the download is not complete; -22 for a wrong
 * header or a body length that the file cannot hold; a positive count of body bytes when the
 * body does not walk; -errno for a failed seek or read. */
int32_t ClientStaRead(int fd, ClientStaContext* context, uint8_t* stamp) ZORVA_NOEXCEPT;

/* Writes a new header (state 0, flags 1) and the body of `length` bytes from the start of an
 * open, locked descriptor; only the walked part of the body is written.  The caller opened
 * the file with truncation.  0, -22 for a body that does not walk, -28 for a short write,
 * -errno for a failed seek or write. */
int32_t ClientStaWrite(const uint8_t* body, int32_t length, int fd) ZORVA_NOEXCEPT;

/* Sets progress bits in the header of an open, locked descriptor: mark bit 0 asks for
 * CLIENT_STA_COMPLETE (set only when the header keeps it), bit 1 for CLIENT_STA_APPLIED.  No
 * bit is cleared.  0 or -1. */
int32_t ClientStaSetState(int fd, uint32_t mark) ZORVA_NOEXCEPT;

/* Opens, locks, reads, checks and closes "client.sta" of the client directory `directory`
 * (1 to 194 bytes, either separator).  A lock held elsewhere is waited for in 100 ms steps,
 * up to 1,800,000 ms (-11 then).  On success *applied says whether the set is applied, and
 * then `stamp` holds its 20-byte stamp (else it is left alone); *launcherMissing, when given,
 * says whether the list lacks the console launcher.  -2 without a log when there is no file,
 * -2 for a cut or inconsistent file. */
int32_t ClientStaLoad(const char* directory, uint8_t* stamp, int32_t* applied,
                      int32_t* launcherMissing) ZORVA_NOEXCEPT;

/* The entry callback of ClientStaLoad (context: ClientStaProbeContext): notes the console
 * launcher, matched byte for byte in its listed and its own form. */
void ClientStaLauncherProbe(ClientStaContext* context, const char* name, uint32_t value,
                            uint16_t entryFlags, const uint8_t* digest) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
