// Until the library's diagnostic log is in place the records go to standard error, in the
// shape the log gives them (source name without directories, the line, the text).
#include "basekit/file_diag.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace basekit {

void file_diag(unsigned flags, const char* source, int line, const char* format, ...) {
    int saved = errno;
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (source) {
        const char* base = std::strrchr(source, '/');
        std::fprintf(stderr, "%s(%d) %s [flags %u]\n", base ? base + 1 : source, line, text, flags);
    } else {
        std::fprintf(stderr, "%s [flags %u]\n", text, flags);
    }
    errno = saved;
}

} // namespace basekit
