// Inside the vector primitives: the dispatch table, the implementation sets that fill it and
// the selection step.  The exports (zlibsse.cpp) jump through one process-wide table; each
// instruction set (zlibsse_portable.cpp, zlibsse_sse2.cpp, zlibsse_avx2.cpp) supplies a table of
// its own implementations, and the selection step copies, per primitive, the entry of the best
// set the processor supports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace basekit::zlibsse {

// --- The search family, described by three name parts.
enum class Kind { FindFirst, Count, Offs, Vals };
enum class Pred { Equal, Diff, And, AndEqual, AndDiff };

struct Byte {
    using Elem = uint8_t;
    using Word = uint32_t; // keys and masks are passed widened; the low 8 bits count
};
struct Int4 {
    using Elem = uint32_t;
    using Word = uint32_t;
};
struct Ptr {
    using Elem = uint64_t;
    using Word = uint64_t;
};

constexpr bool takes_mask(Pred p) {
    return p == Pred::And || p == Pred::AndEqual || p == Pred::AndDiff;
}
constexpr bool takes_key(Pred p) {
    return p != Pred::And;
}
constexpr bool writes_output(Kind k) {
    return k == Kind::Offs || k == Kind::Vals;
}

// The exact C signature of one search export.
template <class T, Pred P, Kind K> struct SearchSig {
    using A = const typename T::Elem *;
    using W = typename T::Word;
    using O = std::conditional_t<K == Kind::Offs, int32_t, typename T::Elem> *;
    static constexpr bool two = takes_mask(P) && takes_key(P);
    using type = std::conditional_t<
        two, std::conditional_t<writes_output(K), int(A, int, W, W, O), int(A, int, W, W)>,
        std::conditional_t<writes_output(K), int(A, int, W, O), int(A, int, W)>>;
};

// The I-th of a pack of arguments, by value.
template <std::size_t I, class F, class... R>
inline __attribute__((always_inline)) auto nth_arg(F first, R... rest) {
    if constexpr (I == 0)
        return first;
    else
        return nth_arg<I - 1>(rest...);
}

// The mask, key and output among the arguments after the array and count, whatever the
// member's shape.  Plain values in and out, forced inline: they run inside the searches that
// AddressSanitizer leaves uninstrumented, where an inlined helper's local kept in memory would
// leave stale scope poisoning on the stack.
template <class T, Pred P, class... A>
inline __attribute__((always_inline)) typename T::Word mask_arg(A... a) {
    if constexpr (takes_mask(P))
        return nth_arg<0>(a...);
    else
        return 0;
}
template <class T, Pred P, class... A>
inline __attribute__((always_inline)) typename T::Word key_arg(A... a) {
    if constexpr (!takes_key(P))
        return 0;
    else if constexpr (takes_mask(P))
        return nth_arg<1>(a...);
    else
        return nth_arg<0>(a...);
}
template <class T, Pred P, Kind K, class... A>
inline __attribute__((always_inline)) typename SearchSig<T, P, K>::O out_arg(A... a) {
    if constexpr (writes_output(K))
        return nth_arg<sizeof...(A) - 1>(a...);
    else
        return nullptr;
}

// Every search: X(kind, type, predicate).
#define ZLIBSSE_SEARCH_PREDS_(X, K, T)                                                             \
    X(K, T, Equal) X(K, T, Diff) X(K, T, And) X(K, T, AndEqual) X(K, T, AndDiff)
#define ZLIBSSE_SEARCH_TYPES_(X, K)                                                                \
    ZLIBSSE_SEARCH_PREDS_(X, K, Byte)                                                              \
    ZLIBSSE_SEARCH_PREDS_(X, K, Int4) ZLIBSSE_SEARCH_PREDS_(X, K, Ptr)
#define ZLIBSSE_FOR_EACH_SEARCH(X)                                                                 \
    ZLIBSSE_SEARCH_TYPES_(X, FindFirst)                                                            \
    ZLIBSSE_SEARCH_TYPES_(X, Count) ZLIBSSE_SEARCH_TYPES_(X, Offs) ZLIBSSE_SEARCH_TYPES_(X, Vals)

// The block primitives: X(name, number of implementations, result, parameters, arguments).
#define ZLIBSSE_FOR_EACH_BLOCK(X)                                                                  \
    X(MemCpy, 1, void *, (void *d, const void *s, int n), (d, s, n))                               \
    X(MemCpy1A16, 2, void, (void *d, const void *s), (d, s))                                       \
    X(MemCpy1A32, 3, void, (void *d, const void *s), (d, s))                                       \
    X(MemCpy2A32, 3, void, (void *d, const void *s), (d, s))                                       \
    X(MemCpy128A32, 3, void, (void *d, const void *s), (d, s))                                     \
    X(ZeroInit128A32, 3, void, (void *d), (d))                                                     \
    X(DiffMask16, 2, int, (const void *a, const void *b), (a, b))                                  \
    X(Diff2Mask16, 2, int, (uint32_t v, const void *a), (v, a))                                    \
    X(DiffMask1A32, 3, int, (const void *a, const void *b), (a, b))                                \
    X(Diff2Mask1A32, 3, int, (uint32_t v, const void *a), (v, a))                                  \
    X(DiffOffset1A16, 2, int, (const void *a, const void *b), (a, b))                              \
    X(DiffOffset2A16, 2, int, (const void *a, const void *b), (a, b))                              \
    X(DiffOffset1A32, 3, int, (const void *a, const void *b), (a, b))                              \
    X(DiffOffset2A32, 3, int, (const void *a, const void *b), (a, b))                              \
    X(DiffOffsetA16, 2, int, (const void *a, const void *b, int n), (a, b, n))                     \
    X(DiffOffsetA32, 3, int, (const void *a, const void *b, int n), (a, b, n))                     \
    X(DiffCnt128A32, 3, int, (const void *a, const void *b), (a, b))                               \
    X(Diff2Cnt128A32, 3, int, (uint32_t v, const void *a), (v, a))                                 \
    X(ExtendedCmp128A32, 3, int, (const void *a, const void *b), (a, b))                           \
    X(FindFirstZeroBit, 3, int, (const void *bitmap, int n), (bitmap, n))

// One function pointer per primitive.  A set that lacks a primitive leaves its entry null.
struct Table {
#define ZLIBSSE_SEARCH_FIELD_(K, T, P) SearchSig<T, Pred::P, Kind::K>::type *K##T##P = nullptr;
    ZLIBSSE_FOR_EACH_SEARCH(ZLIBSSE_SEARCH_FIELD_)
#undef ZLIBSSE_SEARCH_FIELD_
#define ZLIBSSE_BLOCK_FIELD_(name, impls, ret, params, args) ret(*name) params = nullptr;
    ZLIBSSE_FOR_EACH_BLOCK(ZLIBSSE_BLOCK_FIELD_)
#undef ZLIBSSE_BLOCK_FIELD_
};

// The member of Table that holds one search, for code that walks the family generically.
template <class T, Pred P, Kind K> struct SearchField;
#define ZLIBSSE_SEARCH_MEMBER_(K, T, P)                                                            \
    template <> struct SearchField<T, Pred::P, Kind::K> {                                          \
        static constexpr auto member = &Table::K##T##P;                                            \
    };
ZLIBSSE_FOR_EACH_SEARCH(ZLIBSSE_SEARCH_MEMBER_)
#undef ZLIBSSE_SEARCH_MEMBER_

// Stores &Impl::run<T, P, K, args...> (the arguments taken from the export's signature) in the
// table, for every search.
template <class Impl> void fill_searches(Table &t) {
    auto put = [&t]<class T, Pred P, Kind K>() {
        using Sig = typename SearchSig<T, P, K>::type;
        auto pick = []<class... A>(int (*)(const typename T::Elem *, int, A...)) {
            return &Impl::template run<T, P, K, A...>;
        };
        t.*SearchField<T, P, K>::member = pick(static_cast<Sig *>(nullptr));
    };
#define ZLIBSSE_PUT_(K, T, P) put.template operator()<T, Pred::P, Kind::K>();
    ZLIBSSE_FOR_EACH_SEARCH(ZLIBSSE_PUT_)
#undef ZLIBSSE_PUT_
}

// The implementation sets.  The AVX2 set has no 16-byte block primitives.
enum class Isa { portable, sse2, avx2 };
const Table &portable_table();
const Table &sse2_table();
const Table &avx2_table();
const Table &isa_table(Isa isa);

// --- Feature detection and selection.
enum : uint32_t {
    kFeatSse2 = 0x01,
    kFeatSse3 = 0x02,
    kFeatSse41 = 0x04,
    kFeatSse42 = 0x08,
    kFeatAvx = 0x10,
    kFeatAvx2 = 0x20,
    kFeatErms = 0x40,
};

struct CpuidRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Where the processor's identification comes from: the machine itself, or a test's values.
struct CpuProbe {
    virtual ~CpuProbe() = default;
    virtual CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) = 0;
    virtual uint64_t xgetbv0() = 0; // extended control register 0
};
CpuProbe &machine_probe();

// The value of ZORVA_ZLIBSSE_DISABLE as a mask; `value` may be null (variable absent).
uint32_t parse_disable_mask(const char *value);

struct Selection {
    uint32_t flags = 0;        // detected features less the disable mask
    uint32_t disable_mask = 0; // as parsed
    char vendor[13] = {};
    Table table;
};

// Feature flags as detected, before any mask; `vendor` receives the 12 characters and a NUL.
uint32_t detect_features(CpuProbe &probe, char vendor[13]);
// The table for the given (already masked) flags.
Table table_for_flags(uint32_t flags);
// The whole selection for one processor and one value of the variable.
Selection select(CpuProbe &probe, const char *disable_value);

// Runs the selection for this process and installs it; called once, first thing in basekit's
// start-up, before anything can call a primitive.
void select_implementations();
// The installed table.
const Table &active_table();

// The text of a bad-argument report: "argNo %d, val %x%.8x" (upper half without leading
// zeros, lower half as exactly eight digits).  Returns what snprintf returns.
int format_arg_error(char *buf, size_t size, int arg_no, uint64_t value);

} // namespace basekit::zlibsse
