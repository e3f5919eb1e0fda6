// Zip archives as outside input: the input is written as an archive and unpacked into a folder
// of the target's own scratch directory, which is emptied afterwards; every member that would
// land outside it is refused before it becomes a path.
#include "evalhost/unzip.h"

#include "testing/fuzz_env.h"

#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string archive = zf::write_scratch("in.zip", data, size);
    if (archive.empty())
        return 0;
    const std::string out = zf::scratch_dir() + "/out/inner";
    UnzipArchive(archive.c_str(), out.c_str(), "pw", nullptr, nullptr, nullptr, nullptr);
    std::error_code ec;
    // Whatever was written is below out/inner.
    for (const auto& e : std::filesystem::directory_iterator(zf::scratch_dir() + "/out", ec))
        ZF_CHECK(e.path().filename() == "inner");
    std::filesystem::remove_all(zf::scratch_dir() + "/out", ec);
    return 0;
}
