// The path check and the terminal expansion over any text: a path and a base taken from the
// input, with and without expansion, into destinations of exactly the size given, so that any
// write past them shows.  What succeeds must be what the functions promise.
#include "schemakit/path_check.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_tmp = "C:\\T\\";
const char* tmpdir() { return g_tmp.c_str(); }
void ignore(const char*, const char*, void*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const int dst_size = 1 + data[1] * 2; // 1 to 511
    const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t nul = input.find('\0');
    const std::string path = input.substr(0, nul);
    const std::string base = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    setenv("FUZZ_VAR", base.c_str(), 1);

    std::vector<char> dst(static_cast<std::size_t>(dst_size));
    const int r = PathCheckEx(dst.data(), dst_size, path.c_str(),
                              (mode & 1) ? base.c_str() : nullptr, (mode & 2) ? 1 : 0);
    if (r >= 0) {
        if (r >= dst_size || std::strlen(dst.data()) != static_cast<std::size_t>(r))
            std::abort();
        if (r > 0 && dst[static_cast<std::size_t>(r) - 1] != '\\')
            std::abort();
        for (int i = 0; i < r; ++i)
            if (dst[static_cast<std::size_t>(i)] >= 'A' && dst[static_cast<std::size_t>(i)] <= 'Z')
                std::abort();
    } else if (r != PATHCHECK_TOO_LONG && r != PATHCHECK_NOT_ABSOLUTE) {
        std::abort();
    }

    std::vector<char> term(static_cast<std::size_t>(dst_size));
    g_tmp = base.substr(0, 400);
    const uint8_t full = (mode & 4) ? 1 : 0;
    if (mode & 8)
        TerminalPathExpandErr(term.data(), dst_size, path.c_str(), tmpdir, full);
    else
        TerminalPathExpand(term.data(), dst_size, path.c_str(), (mode & 16) ? tmpdir : nullptr,
                           full, ignore);
    if (std::memchr(term.data(), '\0', term.size()) == nullptr && dst_size >= 388)
        std::abort();
    return 0;
}
