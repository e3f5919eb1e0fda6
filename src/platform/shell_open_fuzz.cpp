// The input as the Exec value of a desktop entry.
#include "platform/shell_open.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string exec(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> argv;
    if (zplat::desktop_exec_arguments(exec, "Name", "/e.desktop", "/f.txt", argv) && argv.empty())
        std::abort(); // success always names a program
    return 0;
}
