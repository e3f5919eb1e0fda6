// javart_probe: prints what FindJavaExe finds beside the program, one line per look (two
// looks, or as many as the first argument says), "none" when it finds nothing.  Tests run a
// copy of it from a directory of their own.
#include "javart/java_runtime.h"
#include "progentry/prog_entry.h"

#include <cstdio>
#include <cstdlib>

int ProgramMain(int argc, char** argv) {
    const int looks = argc > 1 ? std::atoi(argv[1]) : 2;
    for (int i = 0; i < looks; ++i) {
        const char* java = FindJavaExe();
        std::printf("%s\n", java ? java : "none");
    }
    return 0;
}
