/* Path files and integration files.
 *
 * An application's path file ("<application>.pth" in its directory) maps file-name masks to
 * directories, one directory and its masks a line; "#include" pulls in a shared ".pti" file
 * (one level deep).  PathFileToLines reads it into a list of PathLine records,
 * PathLineGetClient answers in which client directory a file lives.  An integration file
 * names the path files of several applications, one a line; ProcessItgFile checks each line
 * and hands the application's directory and name on.
 *
 * Directory texts: one beginning with ":" is a server directory (the rest canonical, or a
 * "|host|" server path kept as written), one beginning with "@" a literal directory kept as
 * written; every other is canonical (PathCheckEx: lower case, a trailing backslash). */
#pragma once

#include "phrasebook/messages.h"
#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

#define PATHLINE_FROM_CLIENT 1 /* written with a ">" prefix */
#define PATHLINE_IN_BLOCK 4    /* lives in a PathLinesCopy block: not freed by PathLinesFree */

/* One directory with its masks, in one suite-heap block. */
typedef struct PathLine PathLine;
struct PathLine {
    PathLine* next;
    char* masks;   /* NUL-terminated masks closed by an empty text, in the same block */
    int32_t flags; /* PATHLINE_ bits */
    char dir[];    /* the directory text, NUL-terminated */
};

/* The error sink of PathFileToLines: with `log_too` set each report is also logged. */
typedef struct PathFileErrSink {
    Err0Sink sink;
    unsigned char log_too;
} PathFileErrSink;

/* Reads "<dir>\<app>.pth" (a missing file counts as empty) into a list ending in two
 * catch-all records (the server copy of the directory and the directory itself, each with
 * "*"), stored in *head.  0 on success; otherwise the fault is reported through `err` (may be
 * NULL: then it is logged) with the file and line concerned, nothing is kept, *head is NULL and
 * the result is -1, or 32769 when no buffer for the file's text could be had. */
ZORVA_API int PathFileToLines(const char* dir, const char* app, PathLine** head,
                              PathFileErrSink* err) ZORVA_NOEXCEPT;
/* Frees every record not in a copy block and leaves *head NULL. */
ZORVA_API void PathLinesFree(PathLine** head) ZORVA_NOEXCEPT;
/* The bytes a copy of the list takes; with `dst` (8-byte aligned) the copy is written there:
 * the records one after another at multiples of 8, each flagged PATHLINE_IN_BLOCK, the first at
 * `dst`.  The caller frees the block as a whole. */
ZORVA_API uint64_t PathLinesCopy(void* dst, const PathLine* list) ZORVA_NOEXCEPT;
/* The client directory of `file`: the text of the first record that is neither a server nor a
 * literal directory with a mask matching the name (letter case significant), copied into
 * `dst` (388 bytes); its length.  Without one, the canonical current directory
 * (PathCheckEx of ".", with its result code on failure). */
ZORVA_API int PathLineGetClient(char* dst, const PathLine* list, const char* file) ZORVA_NOEXCEPT;

/* Receives each good line of an integration file: the canonical directory, the application
 * name (1 to 8 bytes) and the line number. */
typedef struct ItgLineSink ItgLineSink;
struct ItgLineSink {
    void (*func)(ItgLineSink* self, const char* dir, const char* app, int line);
};
/* Runs through the integration file `file`.  0 after a complete run, the line number at which
 * it stopped after a fault (reported through `err` with the file and line, or logged without
 * one), -1 when reading fails, -6 when the file cannot be opened, -7 without memory. */
ZORVA_API int ProcessItgFile(const char* file, Err0Sink* err, ItgLineSink* sink) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
