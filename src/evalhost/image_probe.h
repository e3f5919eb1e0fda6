/* The image probes of the blob container's writer: whether a buffer holds the start of a JPEG,
 * PNG, TIFF, PDF or BMP image, and its size.  Each probe works on memory only; libjpeg,
 * libpng and libtiff never write to the console (libjpeg's messages go to the log, libtiff's
 * are silenced, libpng's are dropped), and every buffer of the probes' own and of libpng is
 * taken from the suite heap. */
#pragma once

#include "platform/api.h"

#include <stdint.h>
#include <stdio.h>

/* The largest size that data from outside may make the host allocate: a container's block
 * size, a TIFF page's RGBA image, the writer's copy for its probe. */
#define BLOB_SIZE_BOUND (64u << 20)

ZORVA_BEGIN_DECLS

/* Image probes on a memory buffer.  ProbeImage answers 1 recognised, 2 recognised as TIFF
 * (more data may add pages), -1 more data needed, 0 not an image; it tries JPEG, PNG, TIFF
 * (with `pages` as the page pointer), PDF, BMP, and the first answer other than 0 decides.
 * Width and height are set to 0 first; JPEG, PNG and BMP give one page, PDF 0.  The member
 * probes give the pixel aspect (Y over X density) times 10000 as well. */
int ProbeImage(const void* data, int64_t size, int* width, int* height, int* pages) ZORVA_NOEXCEPT;
/* 1 header read, -1 the decoder ran out of data, 0 a tables-only stream (logged) or an error. */
int ProbeJpeg(const void* data, int64_t size, int* width, int* height, int* aspect) ZORVA_NOEXCEPT;
/* 1 header seen, -1 fewer than 8 bytes or no header yet, 0 no PNG or a libpng error. */
int ProbePng(const void* data, int64_t size, int* width, int* height, int* aspect) ZORVA_NOEXCEPT;
/* 2 after walking the directories; -1 when the data cannot be opened or the page cannot be
 * read as RGBA (or its RGBA image would pass 64 MiB); 0 for a wrong signature.  With `page`:
 * the size of that page (0 the first) and, on return, the number of pages. */
int ProbeTiff(const void* data, int64_t size, int* width, int* height, int* aspect,
              int* page) ZORVA_NOEXCEPT;
/* 1; -1 for fewer than 18 bytes or an info header that does not fit; 0 without "BM". */
int ProbeBmp(const void* data, int64_t size, int* width, int* height) ZORVA_NOEXCEPT;
/* The older probe over an open file: 0 with width and height, 1 not a PNG signature, 2 a
 * libpng error, 4 libpng's structures cannot be made. */
int ProbePngFile(FILE* file, int* width, int* height) ZORVA_NOEXCEPT;

/* A read-only stream over memory, in the shape of libtiff's client callbacks. */
typedef struct MemoryStream {
    const unsigned char* data;
    uint64_t size;
    uint64_t position;
} MemoryStream;
int64_t MemoryStreamRead(void* stream, void* buffer, int64_t count) ZORVA_NOEXCEPT;
int64_t MemoryStreamWrite(void* stream, void* buffer, int64_t count) ZORVA_NOEXCEPT;
/* whence: 0 from the start, 1 from the position, 2 from the end; clamped to 0..size. */
uint64_t MemoryStreamSeek(void* stream, uint64_t offset, int whence) ZORVA_NOEXCEPT;
uint64_t MemoryStreamSize(void* stream) ZORVA_NOEXCEPT;
int MemoryStreamClose(void* stream) ZORVA_NOEXCEPT;
int MemoryStreamMap(void* stream, void** base, uint64_t* size) ZORVA_NOEXCEPT;
void MemoryStreamUnmap(void* stream, void* base, uint64_t size) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
