// The integration-file reader over any text written as the file.
#include "schemakit/path_file.h"

#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check_line(ItgLineSink*, const char* dir, const char* app, int line) {
    const std::size_t n = std::strlen(app);
    if (n < 1 || n > 8 || line < 1 || dir[0] == '\0')
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zf::write_scratch("apps.itg", data, size);
    ZF_CHECK(!path.empty());
    ItgLineSink sink{check_line};
    Err0Sink quiet{nullptr};
    const int r = ProcessItgFile(path.c_str(), &quiet, &sink);
    if (r < -7)
        std::abort();
    return 0;
}
