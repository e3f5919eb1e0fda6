// Fuzz target of the settings-file reader: arbitrary file content loaded in each code page
// (the first byte picks it), then written back.  Whatever the file holds, loading stays within
// the window and the section limits, and the data frees cleanly.
#include "inifiles/inifiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp ? tmp : "/tmp") + "/ini_data_fuzz.ini";
    }();
    static const std::string out_path = path + ".out";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    IniReader* r = IniOpen(path.c_str(), _O_RDONLY);
    if (!r)
        return 0;
    IniData* d = IniLoad(r, 1 + data[0] % 4, data[0] & 0x10);
    IniClose(r);
    if (d) {
        std::fclose(std::fopen(out_path.c_str(), "wb"));
        if (IniReader* w = IniOpen(out_path.c_str(), _O_RDWR | _O_TRUNC)) {
            IniWrite(w, d);
            IniClose(w);
        }
        char buf[16];
        if (d->count > 1)
            IniGetValue(d, d->sections[1], "k", buf, sizeof buf);
    }
    IniFree(&d);
    return 0;
}
