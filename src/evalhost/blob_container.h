/* The blob container: the form in which a blob travels from the logic into the blob cache and
 * lies there, and the image probes of its writer.
 *
 * A container (little-endian) is the magic "ZCBL", the block size N (u32), then either blocks
 * {u32 L, L bytes in the format of zlib's compress} each inflating to N bytes (the last to at
 * most N), or, with N = 0, the blob's raw bytes to the end of the stream.  The writer uses
 * N = 600000.
 *
 * Data comes from a reader callback (at most 4096 bytes a call; 0 at the end, -1 on an error,
 * -2 when the source gives up) and goes to a writer callback (non-zero when it took every
 * byte).  Every buffer is taken from the suite heap; a block size above 64 MiB, which only a
 * damaged or hostile stream announces, answers "no memory" without allocating.  Failures are
 * answered by their result codes, and those the tables call logged go to the diagnostic log
 * under "blobcomm". */
#pragma once

#include "evalhost/image_probe.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

typedef int (*BlobReadFn)(void* context, void* buffer, int count);
typedef int (*BlobWriteFn)(void* context, const void* data, int count);

#define BLOB_MAGIC "ZCBL"
#define BLOB_BLOCK_SIZE 600000
#define BLOB_READ_PIECE 4096

/* Result codes of ContainerRead and ContainerForward. */
#define BLOB_RAW_DONE 0    /* raw container delivered (to its end or the limit) */
#define BLOB_PACKED_DONE 1 /* compressed container delivered, or the reader gave up on a length */
#define BLOB_TRUNCATED 2
#define BLOB_BAD_MAGIC 3
#define BLOB_NO_MEMORY 4
#define BLOB_BAD_BLOCK_LENGTH 5
#define BLOB_INFLATE_BUFFER 6 /* zlib -5: a block inflates beyond N */
#define BLOB_INFLATE_DATA 7   /* zlib -3 */
#define BLOB_INFLATE_MEMORY 8 /* zlib -4 */
#define BLOB_INFLATE_OTHER 9
#define BLOB_WRITER_REFUSED 11
#define BLOB_READER_FAILED 14
#define BLOB_FORWARD_STOPPED 17

/* Result codes of ContainerWrite besides 0 (raw), 1 (compressed) and 4. */
#define BLOB_DIGEST_FAILED 10
#define BLOB_WRITE_READER_FAILED 12
#define BLOB_WRITE_WRITER_REFUSED 13
#define BLOB_NOT_AN_IMAGE 15
#define BLOB_WRITE_READER_GAVE_UP 16

/* Decodes a container and delivers the blob's bytes from the offset `start` to `write`.
 * `length`, when not NULL, holds the most bytes to deliver (0: answer 0 at once) and receives
 * the bytes delivered, also after a failure.  Whole blocks before `start` are skipped without
 * inflating. */
int ContainerRead(BlobReadFn read, void* read_context, BlobWriteFn write, void* write_context,
                  int64_t start, int64_t* length) ZORVA_NOEXCEPT;

/* Writes a container of the reader's data: compressed, unless the first piece of 600000 bytes
 * does not shrink, then raw.  `digest_out`, when not NULL, receives a suite-heap block
 * {int32 length, the SHA-1 digest of the data} (free with Afree).  The data is probed as an
 * image; the three outputs receive the findings (-1, -1, 0 when nothing was recognised), and
 * with `image_required` data that is no image answers 15. */
int ContainerWrite(void** digest_out, BlobReadFn read, void* read_context, BlobWriteFn write,
                   void* write_context, int image_required, int* width_out, int* height_out,
                   int* pages_out) ZORVA_NOEXCEPT;

/* Reads a container and hands on its pieces without inflating: the head and N, each block
 * (then on_status, whose answer 17 stops with 17) or each raw piece of up to 600000 bytes. */
typedef void (*BlobHeaderFn)(void* context, const unsigned char* head, uint32_t block_size);
typedef void (*BlobBlockFn)(void* context, uint32_t length, const unsigned char* bytes);
typedef void (*BlobRawFn)(void* context, int count, const unsigned char* bytes);
typedef int (*BlobStatusFn)(void* context);
int ContainerForward(BlobHeaderFn on_header, BlobBlockFn on_block, BlobRawFn on_raw, void* context,
                     BlobReadFn read, void* read_context, BlobStatusFn on_status) ZORVA_NOEXCEPT;

/* Reads up to `count` bytes in calls of at most 4096: the bytes read, fewer only at the end;
 * -1 or -2 as the reader answered them. */
int ReadFull(BlobReadFn read, void* context, void* buffer, int count) ZORVA_NOEXCEPT;

/* Key texts: 5-bit digits from the lowest bit of the first byte up, '0'-'9' and 'a'-'v', and a
 * NUL.  `bits` is a block {int32 byte count, bytes}; `text` has room for the digits
 * (count * 8 + 4) / 5 and the NUL.  Answers the digits written (more than 32 are logged). */
int BlobKeyEncode(const void* bits, char* text) ZORVA_NOEXCEPT;
/* A new suite-heap block {int32 byte count, bytes} of length * 5 / 8 bytes, or NULL (logged)
 * for a length that is not a multiple of 8 or a character outside the alphabet. */
void* BlobKeyDecode(const char* text) ZORVA_NOEXCEPT;
/* The number of leading characters of `text` in the key alphabet, at most 32. */
int BlobKeyTextLength(const char* text) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
