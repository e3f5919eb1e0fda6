// The path-file reader over any text: the input (up to its first NUL) is an application's
// ".pth", the rest a "inc.pti" beside it that the path file may include.  What it builds is
// copied, looked up and freed.
#include "schemakit/path_file.h"

#include "basekit/heap.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = in.find('\0');
    const std::string pth = in.substr(0, nul);
    const std::string pti = nul == std::string::npos ? std::string() : in.substr(nul + 1);
    ZF_CHECK(!zf::write_scratch("app.pth", reinterpret_cast<const uint8_t*>(pth.data()), pth.size())
                  .empty());
    ZF_CHECK(!zf::write_scratch("inc.pti", reinterpret_cast<const uint8_t*>(pti.data()), pti.size())
                  .empty());
    const std::string& dir = zf::scratch_dir();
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
