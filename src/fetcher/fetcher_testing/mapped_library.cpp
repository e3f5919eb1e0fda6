// A shared library of some 200 kB that a test process loads while the downloader replaces its
// file: most of it is read-only data in the file's own pages, which mapped_sum reads whole.
// Two builds differ in their data (MAPPED_BUILD), so their files and sums differ.
#include <array>
#include <cstddef>

namespace {

constexpr std::size_t kBytes = 200 * 1024;

constexpr std::array<unsigned char, kBytes> make_data() {
    std::array<unsigned char, kBytes> a{};
    unsigned x = 2166136261u + MAPPED_BUILD;
    for (std::size_t i = 0; i < kBytes; ++i) {
        x = x * 16777619u ^ static_cast<unsigned>(i);
        a[i] = static_cast<unsigned char>(x >> 7 | 1); // never zero: the data stays in the file
    }
    return a;
}

constexpr std::array<unsigned char, kBytes> kData = make_data();

} // namespace

extern "C" __attribute__((visibility("default"))) unsigned long mapped_sum() {
    // Read through a volatile view so that every call touches every page.
    const volatile unsigned char* p = kData.data();
    unsigned long sum = 0;
    for (std::size_t i = 0; i < kBytes; ++i)
        sum = sum * 31 + p[i];
    return sum;
}
