// progentry_probe: a console program for tests of program starts.  It writes every argument it
// receives, byte for byte in EX_MAZOVIA and each followed by a NUL byte, to standard output,
// and ends with the exit code that an argument "exit=N" names (0 without one).  Its windowed
// build (progentry_probe_windowed) ends with 97 instead when the entry's instance, previous
// instance or show flag is not the program's module, none and SW_SHOWNORMAL.
#include "progentry/prog_entry.h"

#ifdef PROBE_WINDOWED
#include "platform/ui/window.h"
#endif

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int write_arguments(int argc, char** argv) {
    int code = 0;
    for (int i = 0; i < argc; ++i) {
        if (!write_all(argv[i], std::strlen(argv[i]) + 1))
            return 99;
        if (i > 0 && std::strncmp(argv[i], "exit=", 5) == 0)
            code = std::atoi(argv[i] + 5);
    }
    return code;
}

#ifdef PROBE_WINDOWED
int ProgramMain(HINSTANCE instance, HINSTANCE previous, int show, int argc, char** argv) {
    if (instance != zui_module_of(reinterpret_cast<const void*>(&write_all)) || previous ||
        show != 1)
        return 97;
    return write_arguments(argc, argv);
}
#else
int ProgramMain(int argc, char** argv) { return write_arguments(argc, argv); }
#endif
