/* A buffered writer for files written once from start to end (files unpacked from an
 * archive, for instance).  Bytes and formatted text go in through the function pointers of the
 * record; a write that fails is not reported by the call that meets it beyond its count, but
 * recorded in the file and reported by its error function and by swf_Close.
 *
 *     SeqWriteFile* f = swf_Open("C:\\work\\out.txt", 0);
 *     f->write(data, 1, size, f);
 *     f->print(f, "%d items\n", n);
 *     if (swf_Close(f) != 0) ...errno says why...
 *
 * A SeqWriteFile belongs to one thread at a time. */
#pragma once

#include "platform/api.h"

#include <stdarg.h>
#include <stdint.h>

#define SEQ_WRITE_BUFFER_SIZE 16000

typedef struct SeqWriteFile SeqWriteFile;

struct SeqWriteFile {
    /* Takes `count` items of `size` bytes; the number of items taken, which stops short at
     * the first item a failed write refused. */
    unsigned (*write)(const void* data, unsigned size, unsigned count, SeqWriteFile* file);
    /* Formats text into the file; the number of bytes of it taken. */
    unsigned (*print)(SeqWriteFile* file, const char* format, ...);
    unsigned (*vprint)(SeqWriteFile* file, const char* format, va_list args);
    /* The error recorded last: an errno value, ENOSPC for a write that took fewer bytes than
     * it was given, 0 when none. */
    int (*error)(SeqWriteFile* file);
    int32_t fd;
    int32_t error_code;
    int32_t used; /* bytes in the buffer */
    char buffer[SEQ_WRITE_BUFFER_SIZE];
};

ZORVA_BEGIN_DECLS

/* Opens (creating it when missing) `path` for writing: emptied first, or with `append` (its
 * low byte) kept and written after.  NULL with errno set on failure. */
ZORVA_API SeqWriteFile* swf_Open(const char* path, int append) ZORVA_NOEXCEPT;
/* Writes out what is buffered, closes the file and frees the record.  0, or -1 with errno set
 * to the error recorded last when any write since swf_Open failed. */
ZORVA_API int swf_Close(SeqWriteFile* file) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
