// The language-file readers over a file held in the input, read through the callback: every
// section asked for and checked, then the same bytes installed as the character tables.  Read
// sizes and failures of the callback come from the first bytes of the input.
#include "basekit/heap.h"
#include "basekit/lng_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct File {
    const uint8_t* data;
    uint32_t size;
    uint32_t fail_at; // the call that fails (returns -1), 0 for none
    uint32_t calls;
};

int read_file(uint64_t user, void* dest, uint32_t size, uint32_t offset) {
    File& f = *reinterpret_cast<File*>(user);
    if (++f.calls == f.fail_at)
        return -1;
    if (offset >= f.size)
        return 0;
    const uint32_t n = size < f.size - offset ? size : f.size - offset;
    std::memcpy(dest, f.data + offset, n);
    return static_cast<int>(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20)
        return 0;
    File f{data + 1, static_cast<uint32_t>(size - 1), static_cast<uint32_t>(data[0] & 0x0F), 0};
    uint16_t* collation = nullptr;
    void *lower = nullptr, *upper = nullptr, *block7 = nullptr, *block8 = nullptr;
    int collation_size = 0, case_size = 0, block7_size = 0, block8_size = 0;
    const int status =
        LoadLngFile(read_file, reinterpret_cast<uint64_t>(&f), &collation, &collation_size, &lower,
                    &upper, &case_size, &block7, &block7_size, &block8, &block8_size);
    if (status != 0 && (collation || lower || upper || block7 || block8))
        std::abort();
    if (status == 0) {
        // What was read is there to the last byte.
        if (collation_size > 0)
            std::memset(collation, 0, static_cast<std::size_t>(collation_size));
        if (block7_size > 0)
            std::memset(block7, 0, static_cast<std::size_t>(block7_size));
        if (block8_size > 0)
            std::memset(block8, 0, static_cast<std::size_t>(block8_size));
    }
    Afree(collation);
    Afree(lower);
    Afree(upper);
    Afree(block7);
    Afree(block8);

    // Only some sections asked for.
    f.calls = 0;
    int only = 0;
    void* only8 = nullptr;
    if (LoadLngFile(read_file, reinterpret_cast<uint64_t>(&f), nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr, nullptr, &only8, &only) == 0 &&
        only > 0)
        std::memset(only8, 0, static_cast<std::size_t>(only));
    Afree(only8);

    if (data[0] & 0x10) {
        f.calls = 0;
        LoadLngFileToCharTab(read_file, reinterpret_cast<uint64_t>(&f));
        GetLngFileCrcFromCmpTab();
        GetLngFileCrcFromLowUppTab();
    }
    return 0;
}
