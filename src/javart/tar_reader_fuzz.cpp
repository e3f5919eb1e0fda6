// Fuzz target of the tar reader: the input is an archive (gzip-compressed or plain), unpacked
// with no prefix into a directory of its own inside a box.  Whatever the names say, nothing
// may appear in the box beside that directory.
#include "javart/java_runtime.h"
#include "javart/tar_reader.h"
#include "testing/fuzz_env.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

// The names in the box besides the output directory.
int strangers(const std::string& dir) {
    int count = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        const char* n = e->d_name;
        if (std::strcmp(n, ".") && std::strcmp(n, "..") && std::strcmp(n, "out"))
            ++count;
    }
    if (d)
        closedir(d);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = zf::write_scratch("in.tar", data, size);
    if (input.empty())
        return 0;
    const std::string box = zf::scratch_dir() + "/box";
    mkdir(box.c_str(), 0700);
    const std::string out = box + "/out";
    TarGzExtract(input.c_str(), "", out.c_str());
    ZF_CHECK(strangers(box) == 0);
    ZF_CHECK(RemoveTree(out.c_str()) == 0);
    return 0;
}
