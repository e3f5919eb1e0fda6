// The text is formatted here, with the suite's formatter, and handed to the log as it stands,
// since the log takes its arguments only as "...".
#include "basekit/file_diag.h"

#include "basekit/diag_log.h"
#include "basekit/format.h"

#include <cerrno>
#include <cstdarg>

namespace basekit {

void file_diag(unsigned flags, const char* source, int line, const char* format, ...) {
    const int saved = errno;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    zvsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (source)
        SaveToLogFFrm(flags, source, line, "%s", text);
    else
        SaveToLog(flags, "%s", text);
    errno = saved;
}

} // namespace basekit
