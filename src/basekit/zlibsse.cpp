// Dispatch of the vector primitives.  Each export is one indirect jump through a table that the
// selection step fills once at start-up from the processor's identification, the operating
// system's AVX state and ZORVA_ZLIBSSE_DISABLE; after that no call tests a feature.
#include "basekit/zlibsse.h"

#include "basekit/diag_log.h"
#include "basekit/zlibsse_internal.h"

#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>

namespace basekit::zlibsse {
namespace {

constexpr const char *kDisableVar = "ZORVA_ZLIBSSE_DISABLE";
constexpr char kIntel[] = "GenuineIntel";
constexpr char kAmd[] = "AuthenticAMD";

// Written once by select_implementations(), before any caller can reach the exports, and only
// read afterwards.
Table g_table;
uint32_t g_flags = 0;
uint32_t g_disable_mask = 0;
char g_vendor[13] = {};

bool bit(uint32_t reg, int n) {
    return (reg >> n) & 1;
}

class MachineProbe final : public CpuProbe {
  public:
    CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override {
        CpuidRegs r;
        __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
        return r;
    }
    // Only called once CPUID reports that the operating system enabled XSAVE.
    __attribute__((target("xsave"))) uint64_t xgetbv0() override { return _xgetbv(0); }
};

} // namespace

CpuProbe &machine_probe() {
    static MachineProbe probe;
    return probe;
}

uint32_t parse_disable_mask(const char *value) {
    if (!value)
        return 0;
    // The value is read into a 32-byte buffer: only its first 31 characters count.
    char buf[32];
    std::strncpy(buf, value, sizeof buf - 1);
    buf[sizeof buf - 1] = 0;
    uint32_t mask = 0; // wraps in 32 bits
    if (buf[0] == '0' && (buf[1] == 'x' || buf[1] == 'X')) {
        for (const char *p = buf + 2;; ++p) {
            uint32_t d;
            if (*p >= '0' && *p <= '9')
                d = static_cast<uint32_t>(*p - '0');
            else if (*p >= 'a' && *p <= 'f')
                d = static_cast<uint32_t>(*p - 'a' + 10);
            else if (*p >= 'A' && *p <= 'F')
                d = static_cast<uint32_t>(*p - 'A' + 10);
            else
                break;
            mask = mask * 16 + d;
        }
    } else {
        for (const char *p = buf; *p >= '0' && *p <= '9'; ++p)
            mask = mask * 10 + static_cast<uint32_t>(*p - '0');
    }
    return mask;
}

uint32_t detect_features(CpuProbe &probe, char vendor[13]) {
    const CpuidRegs l0 = probe.cpuid(0, 0);
    const uint32_t max_leaf = l0.eax;
    std::memcpy(vendor, &l0.ebx, 4);
    std::memcpy(vendor + 4, &l0.edx, 4);
    std::memcpy(vendor + 8, &l0.ecx, 4);
    vendor[12] = 0;
    const bool intel = std::strcmp(vendor, kIntel) == 0;
    const bool amd = std::strcmp(vendor, kAmd) == 0;
    if (!intel && !amd)
        return 0;

    uint32_t flags = 0;
    const CpuidRegs l1 = probe.cpuid(1, 0);
    const bool sse3 = bit(l1.ecx, 0), ssse3 = bit(l1.ecx, 9);
    const bool sse41 = bit(l1.ecx, 19), sse42 = bit(l1.ecx, 20);
    if (bit(l1.edx, 26))
        flags |= kFeatSse2;
    if (sse3)
        flags |= kFeatSse3;
    if (sse41 && sse3 && ssse3)
        flags |= kFeatSse41;
    if (sse42 && sse41 && sse3 && ssse3)
        flags |= kFeatSse42;
    // XGETBV faults unless the operating system uses XSAVE (bit 27), so it is asked only then.
    if (bit(l1.ecx, 27) && bit(l1.ecx, 28)) {
        const uint64_t xcr0 = probe.xgetbv0();
        if ((xcr0 & 6) == 6) {
            flags |= kFeatAvx;
            if (max_leaf >= 7 && bit(probe.cpuid(7, 0).ebx, 5))
                flags |= kFeatAvx2;
        }
    }
    if (intel && max_leaf >= 7 && bit(probe.cpuid(7, 0).ebx, 9))
        flags |= kFeatErms;
    return flags;
}

const Table &isa_table(Isa isa) {
    switch (isa) {
    case Isa::sse2:
        return sse2_table();
    case Isa::avx2:
        return avx2_table();
    case Isa::portable:
        break;
    }
    return portable_table();
}

Table table_for_flags(uint32_t flags) {
    const Table &portable = portable_table();
    const Table &sse2 = (flags & kFeatSse2) ? sse2_table() : portable;
    const Table &best = (flags & kFeatAvx2) ? avx2_table() : sse2;
    Table t;
#define ZLIBSSE_PICK_SEARCH_(K, T, P) t.K##T##P = best.K##T##P;
    ZLIBSSE_FOR_EACH_SEARCH(ZLIBSSE_PICK_SEARCH_)
#undef ZLIBSSE_PICK_SEARCH_
#define ZLIBSSE_PICK_BLOCK_(name, impls, ret, params, args)                                        \
    t.name = impls == 3 ? best.name : impls == 2 ? sse2.name : portable.name;
    ZLIBSSE_FOR_EACH_BLOCK(ZLIBSSE_PICK_BLOCK_)
#undef ZLIBSSE_PICK_BLOCK_
    return t;
}

Selection select(CpuProbe &probe, const char *disable_value) {
    Selection s;
    s.disable_mask = parse_disable_mask(disable_value);
    s.flags = detect_features(probe, s.vendor) & ~s.disable_mask;
    s.table = table_for_flags(s.flags);
    return s;
}

void select_implementations() {
    const Selection s = select(machine_probe(), std::getenv(kDisableVar));
    g_table = s.table;
    g_flags = s.flags;
    g_disable_mask = s.disable_mask;
    std::memcpy(g_vendor, s.vendor, sizeof g_vendor);
}

const Table &active_table() {
    return g_table;
}

int format_arg_error(char *buf, size_t size, int arg_no, uint64_t value) {
    return std::snprintf(buf, size, "argNo %d, val %x%.8x", arg_no,
                         static_cast<unsigned>(value >> 32), static_cast<unsigned>(value));
}

} // namespace basekit::zlibsse

using basekit::zlibsse::g_table;

extern "C" {

void SseArgErr(const char* source, int line, int arg_no, uint64_t value) noexcept {
    char text[64];
    basekit::zlibsse::format_arg_error(text, sizeof text, arg_no, value);
    SaveToLogFFrm(5, source, line, "%s", text);
}

int ZlibsseInfo(const char** vendor, int* disable_mask) noexcept {
    using namespace basekit::zlibsse;
    if (vendor)
        *vendor = g_vendor;
    if (disable_mask)
        *disable_mask = static_cast<int>(g_disable_mask);
    return static_cast<int>(g_flags);
}

const void* _CastConstPtrAl16(const void* ptr) noexcept { return ptr; }
const void* _CastConstPtrAl32(const void* ptr) noexcept { return ptr; }
void* _CastPtrAl16(void* ptr) noexcept { return ptr; }
void* _CastPtrAl32(void* ptr) noexcept { return ptr; }

// The entries: arguments passed on unchanged, nothing checked.  The parameter lists are spelt
// from the name parts: the predicate gives the words (key; mask; mask and key), the kind the
// output pointer.
using basekit::zlibsse::Byte;
using basekit::zlibsse::Int4;
using basekit::zlibsse::Ptr;

#define ZS_WORDS_Equal(W) W key
#define ZS_WORDS_Diff(W) W key
#define ZS_WORDS_And(W) W mask
#define ZS_WORDS_AndEqual(W) W mask, W key
#define ZS_WORDS_AndDiff(W) W mask, W key
#define ZS_WORD_ARGS_Equal key
#define ZS_WORD_ARGS_Diff key
#define ZS_WORD_ARGS_And mask
#define ZS_WORD_ARGS_AndEqual mask, key
#define ZS_WORD_ARGS_AndDiff mask, key
#define ZS_OUT_FindFirst(E)
#define ZS_OUT_Count(E)
#define ZS_OUT_Offs(E) , int32_t *out
#define ZS_OUT_Vals(E) , E *out
#define ZS_OUT_ARG_FindFirst
#define ZS_OUT_ARG_Count
#define ZS_OUT_ARG_Offs , out
#define ZS_OUT_ARG_Vals , out

#define ZLIBSSE_SEARCH_ENTRY_(K, T, P)                                                             \
    int Zlibsse##K##T##P(const T::Elem* a, int n,                                                  \
                         ZS_WORDS_##P(T::Word) ZS_OUT_##K(T::Elem)) noexcept {                     \
        return g_table.K##T##P(a, n, ZS_WORD_ARGS_##P ZS_OUT_ARG_##K);                             \
    }
ZLIBSSE_FOR_EACH_SEARCH(ZLIBSSE_SEARCH_ENTRY_)
#undef ZLIBSSE_SEARCH_ENTRY_

#define ZLIBSSE_BLOCK_ENTRY_(name, impls, ret, params, args)                                       \
    ret Zlibsse##name params noexcept { return g_table.name args; }
ZLIBSSE_FOR_EACH_BLOCK(ZLIBSSE_BLOCK_ENTRY_)
#undef ZLIBSSE_BLOCK_ENTRY_

} // extern "C"
