// The integration-file reader over any text written as the file.
#include "schemakit/path_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string& itg_path() {
    static const std::string path = [] {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/itgfuzz-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            std::abort();
        return tmpl + "/apps.itg";
    }();
    return path;
}

void check_line(ItgLineSink*, const char* dir, const char* app, int line) {
    const std::size_t n = std::strlen(app);
    if (n < 1 || n > 8 || line < 1 || dir[0] == '\0')
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(itg_path().c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ItgLineSink sink{check_line};
    Err0Sink quiet{nullptr};
    const int r = ProcessItgFile(itg_path().c_str(), &quiet, &sink);
    if (r < -7)
        std::abort();
    return 0;
}
