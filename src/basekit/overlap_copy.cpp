// The overlap-reporting copies.  Each report names the case it met by a fixed number in place
// of a line; the numbers are those the log readers know.
#include "basekit/overlap_copy.h"

#include "basekit/diag_log.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kLogSource[] = "t/mstring";
constexpr uint32_t kLogFlags = 5; // call stack and register record

enum Place : int32_t {
    kStrCpySame = 29,
    kStrCpyBelow = 34,
    kStrCpyAbove = 40,
    kStrCatSame = 64,
    kStrCatBelow = 69,
    kStrCatAbove = 75,
    kStrNCpySame = 113,
    kStrNCpyBelow = 118,
    kStrNCpyAbove = 124,
    kMemCpySame = 150,
    kMemCpyBelow = 156,
    kMemCpyAbove = 162,
};

void report(int32_t place) { SaveToLogF(kLogFlags, kLogSource, place); }

using Addr = std::uintptr_t;
Addr addr(const void* p) { return reinterpret_cast<Addr>(p); }

// The checks of a copy of n bytes from s to d.
void check_block(Addr d, Addr s, uint64_t n) {
    if (d == s) {
        if (n != 0)
            report(kMemCpySame);
    } else if (d < s) {
        if (d + n > s)
            report(kMemCpyBelow);
    } else if (s + n > d) {
        report(kMemCpyAbove);
    }
}

// The checks of a string of length l (without its NUL) copied from s to d.
void check_string(Addr d, Addr s, uint64_t l, int32_t same, int32_t below, int32_t above) {
    if (d == s)
        report(same);
    else if (d < s) {
        if (d + l >= s)
            report(below);
    } else if (s + l >= d) {
        report(above);
    }
}

} // namespace

char* ZorvaStrNCpy(char* dest, const char* src, uint64_t count) noexcept {
    // Only the bytes the copy takes are read: up to the NUL, or `count` bytes without one.
    std::size_t len = strnlen(src, count);
    std::memmove(dest, src, len);
    if (len < count)
        std::memset(dest + len, 0, count - len);
    uint64_t taken = len < count ? len + 1 : count;
    Addr d = addr(dest), s = addr(src);
    if (d == s)
        report(kStrNCpySame);
    else if (d < s) {
        if (d + count > s)
            report(kStrNCpyBelow);
    } else if (s + taken > d) {
        report(kStrNCpyAbove);
    }
    return dest;
}

void* ZorvaMemCpy(void* dest, const void* src, uint64_t length, const void*) noexcept {
    check_block(addr(dest), addr(src), length);
    if (length)
        std::memmove(dest, src, length);
    return dest;
}

char* ZorvaStrCpy(char* dest, const char* src, uint64_t, const void*) noexcept {
    std::size_t len = std::strlen(src);
    check_string(addr(dest), addr(src), len, kStrCpySame, kStrCpyBelow, kStrCpyAbove);
    check_block(addr(dest), addr(src), len + 1);
    std::memmove(dest, src, len + 1);
    return dest;
}

char* ZorvaStrCat(char* dest, const char* src, uint64_t, const void*) noexcept {
    char* end = dest + std::strlen(dest);
    std::size_t len = std::strlen(src);
    check_string(addr(end), addr(src), len, kStrCatSame, kStrCatBelow, kStrCatAbove);
    check_block(addr(end), addr(src), len + 1);
    std::memmove(end, src, len + 1);
    return dest;
}
