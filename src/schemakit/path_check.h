/* Path check and terminal path expansion.
 *
 * The path check turns a directory path given by a user, a configuration or the server into
 * its canonical absolute form: "%NAME%" references expanded (on request), a relative path
 * taken from a base directory or the current directory, separators written as backslashes,
 * "." and ".." resolved by the text, ASCII letters lowered and one trailing backslash added.
 * The terminal expansion turns a path that the server names on the terminal's side into a
 * local one: a leading "!Tmp" (any case) stands for the terminal's temporary directory, and on
 * request the result is made absolute.
 *
 * Texts are EX_MAZOVIA.  Buffers hold 388 bytes (387 of text and the NUL).  Every function works
 * in fixed buffers on the stack, keeps no state and takes no lock.
 *
 * Result codes and the acronyms they are reported with (one parameter, the path concerned):
 *   -715   FILE_1_715   a text or result too long for its buffer
 *   -1003  DIAL_1003    the path cannot be made absolute (invalid text, system failure, no root)
 *   -410   DIAL_12_410  forbidden characters in a name (accepted by the reporting functions) */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

#define PATHCHECK_BUF_SIZE 388
/* PathCheck and PathCheckErr results: at most this many bytes with the NUL. */
#define PATHCHECK_SHORT_SIZE 195

#define PATHCHECK_TOO_LONG (-715)
#define PATHCHECK_NOT_ABSOLUTE (-1003)
#define PATHCHECK_BAD_CHARS (-410)

/* The error function of the terminal expansion: (acronym, parameter text, caller's value). */
typedef void (*PathCheckErrorFunc)(const char* acr, const char* text, void* user);
/* The error function of PathCheck and PathCheckExCallError: (acronym, parameter text). */
typedef void (*PathCheckReportFunc)(const char* acr, const char* text);
/* Gives the terminal's temporary directory, used exactly as returned. */
typedef const char* (*TerminalTempDirFunc)(void);

/* The canonical form of `path` into `dst` (`size` bytes): its length without the NUL, always
 * ending in a backslash, or -715 / -1003.  A relative path is taken from `base` (may be NULL)
 * or the current directory; a drive-relative path ("d:x") ignores the base, and so does a Linux
 * absolute path ("/home/x").  A non-zero `expand` expands "%NAME%" references first (names
 * without letter case; an unset variable gives nothing; a lone "%" stays).  After a failure
 * `dst` may hold a partial result. */
ZORVA_API int PathCheckEx(char* dst, int size, const char* path, const char* base,
                          uint8_t expand) ZORVA_NOEXCEPT;
/* PathCheckEx with a 195-byte limit, no base and expansion: `dst` on success; otherwise the
 * code is reported through `report` (may be NULL) and the result is NULL.  `dst` holds 388. */
ZORVA_API char* PathCheck(char* dst, const char* path, PathCheckReportFunc report) ZORVA_NOEXCEPT;
/* As PathCheck, but on failure `dst` (388 bytes) receives the packed message text of the
 * error with the path as its parameter. */
ZORVA_API char* PathCheckErr(char* dst, const char* path) ZORVA_NOEXCEPT;
/* Reports `code` with its acronym and `path` through `report` (may be NULL); a code outside
 * the table is logged and reported as DIAL_1003. */
ZORVA_API void PathCheckExCallError(int code, const char* path,
                                    PathCheckReportFunc report) ZORVA_NOEXCEPT;

/* The terminal path `path` expanded into `dst` (`size` bytes, at least 388): `dst`, or NULL
 * after reporting through `error` (may be NULL) with a NULL user value.  Without `tmpdir` a
 * leading "!Tmp" is kept as it is.  A non-zero `full_path` makes the result absolute (by the
 * text, from the current directory; no case change, no trailing separator added).  Paths are
 * not confined: callers that serve paths a peer names decide what they may reach. */
ZORVA_API char* TerminalPathExpand(char* dst, int size, const char* path,
                                   TerminalTempDirFunc tmpdir, uint8_t full_path,
                                   PathCheckErrorFunc error) ZORVA_NOEXCEPT;
/* As TerminalPathExpand; on failure `dst` receives the packed message text of the error, cut
 * to size - 1 bytes and NUL-terminated. */
ZORVA_API char* TerminalPathExpandErr(char* dst, int size, const char* path,
                                      TerminalTempDirFunc tmpdir, uint8_t full_path) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
