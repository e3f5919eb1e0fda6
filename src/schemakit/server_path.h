/* The server form of a path and native separators.
 *
 * A path file may name a file on another machine as "|" host [":" port [":" protocol]] "|"
 * path: a host of 1 to 63 characters, a port of at most 5, a protocol that is empty, "tcp" or
 * "udp" in any case, and a non-empty path.  Any text that does not begin with "|" is local. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

/* Where the parts of a server path lie: byte offsets from the start of the text and lengths;
 * an absent part has offset 0 and length 0. */
typedef struct ServerPathParts {
    int32_t host_offset;
    int32_t port_offset;
    int32_t protocol_offset;
    int32_t path_offset;
    int32_t host_length;
    int32_t port_length;
    int32_t protocol_length;
} ServerPathParts;

/* 1 when `path` is local (all parts 0) or a well-formed server path; 0 otherwise (also for a
 * NULL path), and then the parts carry no meaning.  `parts` may be NULL. */
ZORVA_API int ServerPathSplit(ServerPathParts* parts, const char* path) ZORVA_NOEXCEPT;
/* Copies `src` into `dst` with every "/" written as a backslash and a NUL; returns `dst`.  The
 * two may be the same buffer.  A NULL source gives the empty text. */
ZORVA_API char* PathToSystemNativeSeps(char* dst, const char* src) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
