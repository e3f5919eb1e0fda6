/* The pipe to a server process.
 *
 * A process that starts a database server process receives the server's messages through a
 * one-way pipe: the receiver creates it (AccPipeCreateBeg) and passes its number to the server
 * process, which opens it by that number (AccPipeCreateMid), queues its messages in memory and
 * sends them in batches (AccPipeWriteFlush); the receiver reads them one by one (AccPipeRead).
 * The pipe "\\.\pipe\ZorvaSERVER<number in 8 hex digits>" is the socket "ZorvaSERVER<number>"
 * in the user's runtime directory; only processes of the creating user reach it.
 *
 * A message on the wire is a 32-bit little-endian header, length in bits 0 to 15 and kind in
 * bits 16 to 29 (30 and 31 are 0), then the length's data bytes.  Kind 16 carries formatted
 * text with its NUL; kind 1 with no data says the writer lost messages and ends its sending.
 *
 * Each end is used by one thread at a time; nothing here takes a lock.  Failures are logged
 * and reported by the results; nothing is shown to a user. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

typedef struct PipeReader PipeReader;
typedef struct PipeWriter PipeWriter;

#define ACCPIPE_KIND_LOST 1
#define ACCPIPE_KIND_TEXT 16
#define ACCPIPE_MAX_KIND 16383
#define ACCPIPE_MAX_LENGTH 65535

/* Creates a pipe and returns its reading end, or NULL (logged).  The number, tried from the
 * process id upwards past names in use (at most 1,000 of them), is stored in *number.  Start
 * the server process before the first AccPipeRead: that waits for its writer. */
ZORVA_API PipeReader* AccPipeCreateBeg(uint32_t* number) ZORVA_NOEXCEPT;
/* Opens the pipe `number` for writing: its writing end, or NULL (logged with the system error
 * code).  Both codes (each may be NULL) are set to 0. */
ZORVA_API PipeWriter* AccPipeCreateMid(uint32_t number, uint32_t* code1,
                                       uint32_t* code2) ZORVA_NOEXCEPT;
/* Logs each non-zero code; the first argument is not used. */
ZORVA_API void AccPipeCreateEnd(void* unused, uint32_t code1, uint32_t code2) ZORVA_NOEXCEPT;

/* Queues one message: 0 while the pipe is open, -1 once it has been closed.  A kind above
 * 16383 or data of 65536 bytes or more cannot be carried: -1, logged, nothing queued.  When
 * memory for the queue runs out, the messages are lost: the next flush sends only the kind-1
 * message and closes the pipe. */
ZORVA_API int32_t AccPipeWritePut(PipeWriter* writer, uint32_t kind, const void* data,
                                  uint32_t length) ZORVA_NOEXCEPT;
/* The text with its NUL, or a message without data for NULL. */
ZORVA_API int32_t AccPipeWritePutStr(PipeWriter* writer, uint32_t kind,
                                     const char* text) ZORVA_NOEXCEPT;
/* The formatted text with its NUL, as kind 16. */
ZORVA_API int32_t AccPipeWritePutPrintf(PipeWriter* writer, const char* format, ...) ZORVA_NOEXCEPT;
/* Sends everything queued, in order: 0 while the pipe is open, -1 once it has been closed
 * (also when this flush closed it: a failed write, or lost messages).  A reader that has gone
 * makes it fail without a log record. */
ZORVA_API int32_t AccPipeWriteFlush(PipeWriter* writer) ZORVA_NOEXCEPT;
/* Flushes, closes the pipe, frees the writer and sets *writer to NULL. */
ZORVA_API void AccPipeWriteClose(PipeWriter** writer) ZORVA_NOEXCEPT;

/* Reads the next message: 1 with its kind, length and data (valid until the next read; the
 * reader keeps it), or 0 with the outputs cleared at the end of the pipe or on a failure
 * (logged), after which the pipe is closed.  The first read waits, without a time-out, for the
 * writer; a writer of another user is turned away (logged) and the read waits on.  Any output
 * may be NULL. */
ZORVA_API int32_t AccPipeRead(PipeReader* reader, uint32_t* kind, uint32_t* length,
                              const void** data) ZORVA_NOEXCEPT;
/* Closes the pipe (its name goes), frees the reader and sets *reader to NULL. */
ZORVA_API void AccPipeReadClose(PipeReader** reader) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
