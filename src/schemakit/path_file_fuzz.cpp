// The path-file reader over any text: the input (up to its first NUL) is an application's
// ".pth", the rest a "inc.pti" beside it that the path file may include.  What it builds is
// copied, looked up and freed.
#include "schemakit/path_file.h"

#include "basekit/heap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string& work_dir() {
    static const std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/pthfuzz-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            std::abort();
        return tmpl;
    }();
    return dir;
}

void write(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = in.find('\0');
    const std::string& dir = work_dir();
    write(dir + "/app.pth", in.substr(0, nul));
    write(dir + "/inc.pti", nul == std::string::npos ? std::string() : in.substr(nul + 1));
    PathLine* head = nullptr;
    PathFileErrSink quiet{{nullptr}, 0};
    const int r = PathFileToLines(dir.c_str(), "app", &head, &quiet);
    if (r != 0) {
        if (head)
            std::abort();
        return 0;
    }
    const uint64_t need = PathLinesCopy(nullptr, head);
    void* block = Amalloc(need);
    if (!block || PathLinesCopy(block, head) != need)
        std::abort();
    char client[388];
    PathLineGetClient(client, static_cast<PathLine*>(block), "abc.zdb");
    PathLine* copy = static_cast<PathLine*>(block);
    PathLinesFree(&copy);
    Afree(block);
    PathLinesFree(&head);
    return 0;
}
