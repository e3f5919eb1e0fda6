/* Directories, links and paths: directory creation, change and removal (a whole tree
 * included), hard links, the test whether two paths name one file, the absolute and the
 * current path, and helpers that take EX_MAZOVIA file names apart and put them together.
 *
 * Paths are EX_MAZOVIA text in the system's form.  The directory and link calls return 0 or -1
 * with errno; a name that is not EX_MAZOVIA text is logged and gives EINVAL.  The two path
 * queries report through the thread's last error and a 0 result instead.
 *
 * The name helpers work on bytes and use only the backslash as the separator unless they say
 * otherwise; EX_MAZOVIA's three-byte characters never hold a dot, a slash or a backslash.  None
 * of them looks at a name's first byte for a dot or separator, so ".profile" has no extension
 * and "\name" no directory part. */
#pragma once

#include "platform/api.h"

ZORVA_BEGIN_DECLS

ZORVA_API int _Mkdir(const char* path) ZORVA_NOEXCEPT;
ZORVA_API int _Chdir(const char* path) ZORVA_NOEXCEPT;
/* Removes an empty directory. */
ZORVA_API int _Rmdir(const char* path) ZORVA_NOEXCEPT;
/* Removes a directory with everything under it.  A symbolic link inside is removed and never
 * followed (one given as the path is removed itself).  A file that cannot go (read-only, held
 * open without delete sharing) stays with the directories above it, everything else goes, and
 * the call fails with the errno of the last failure. */
ZORVA_API int _RmdirAll(const char* path) ZORVA_NOEXCEPT;

/* 0 when both paths name the same file or directory (a trailing separator allowed), 1 when
 * they name different ones; -1 when the first path is NULL, empty, not EX_MAZOVIA text or
 * cannot be examined, -2 likewise for the second (errno says why). */
ZORVA_API int PathsEqual(const char* path1, const char* path2) ZORVA_NOEXCEPT;
/* Gives the existing file the further name `new_path`. */
ZORVA_API int _Link(const char* existing_path, const char* new_path) ZORVA_NOEXCEPT;

/* The extension (after the last dot that follows the last backslash), or the terminating NUL. */
ZORVA_API char* FileExt(const char* name) ZORVA_NOEXCEPT;
/* Replaces, adds or (with "") removes the extension in place.  The result is at most 388 bytes:
 * the name part is cut to whole characters so that the extension stays whole.  The buffer
 * holds 389 bytes.  Returns `name`. */
ZORVA_API char* FileExtChange(char* name, const char* extension) ZORVA_NOEXCEPT;
/* Cuts the path just after its last backslash; a bare name becomes "".  Returns `path`. */
ZORVA_API char* FilePath(char* path) ZORVA_NOEXCEPT;
/* The name after the last backslash, or the path itself. */
ZORVA_API char* FileName(const char* path) ZORVA_NOEXCEPT;
/* The same after the last slash, or with a non-zero low byte of `flag` after the last slash or
 * backslash. */
ZORVA_API char* FileNameEx(const char* path, int flag) ZORVA_NOEXCEPT;
/* Appends a backslash (unless the directory is empty or ends in one) and the name, cut to whole
 * characters so that the result and its NUL fit in `size` bytes.  Nothing happens when an
 * argument is NULL, the size is 0, or the directory leaves no room.  Returns `directory`. */
ZORVA_API char* AddFileName(char* directory, unsigned size, const char* name) ZORVA_NOEXCEPT;
/* TstMskNoCase under the name the path helpers use. */
ZORVA_API int PathTestMaskEx(const char* mask, const char* name) ZORVA_NOEXCEPT;

/* The absolute form of `path` (from its text: nothing need exist).  Returns its length L in
 * bytes; when L < size it is written with its NUL and *file_part (when not NULL) points at its
 * last component (NULL when it ends in a separator); otherwise nothing is written.  0 on
 * failure, with the last error. */
ZORVA_API unsigned GetFullPathNameExMaz(const char* path, unsigned size, char* buffer,
                                        char** file_part) ZORVA_NOEXCEPT;
/* The current directory's length L in bytes; written with its NUL when L < size, else "" when
 * size is not 0.  0 on failure, with the last error. */
ZORVA_API unsigned GetCurrentDirectoryExMaz(unsigned size, char* buffer) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
