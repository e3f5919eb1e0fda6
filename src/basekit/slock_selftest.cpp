// The interlocked self-test.  Every check has a fixed number, printed in place of a line in
// its failure record, so that a report names the failing check.
#include "basekit/slock_selftest.h"

#include "basekit/diag_log.h"
#include "basekit/interlocked.h"
#include "basekit/slock_selftest_internal.h"

#include <cstdint>
#include <initializer_list>

namespace basekit::slock {

namespace {
const Primitives kReal = {
    LockedXchgByte, LockedCmpXchgByte,   LockedXchgInt4, LockedCmpXchgInt4, LockedXAddByte,
    LockedXAddInt,  LockedIncrementWord, LockedOrByte,   LockedAndByte,     LockedOrWord4,
    LockedAndWord4, LockedXAddWord2,     LockedXchgPtr,
};
const Primitives* g_current = &kReal;
} // namespace

const Primitives& real_primitives() { return kReal; }
const Primitives& current() { return *g_current; }
void set_primitives(const Primitives* table) { g_current = table ? table : &kReal; }

} // namespace basekit::slock

namespace {

constexpr char kLogSource[] = "s/slocktst";
constexpr uint32_t kLogFlags = 4; // with a register record

struct Checker {
    bool failed = false;
    void fail(int32_t place) {
        failed = true;
        SaveToLogF(kLogFlags, kLogSource, place);
    }
    template <class T, class U> void expect(T got, U want, int32_t place) {
        if (got != static_cast<T>(want))
            fail(place);
    }
    // A call's result and its variable afterwards; failures are reported in the order of
    // their numbers.
    template <class R, class RW, class V, class VW>
    void expect2(R result, RW want_result, int32_t result_place, V var, VW want_var,
                 int32_t var_place) {
        bool result_ok = result == static_cast<R>(want_result);
        bool var_ok = var == static_cast<V>(want_var);
        if (result_place < var_place) {
            if (!result_ok)
                fail(result_place);
            if (!var_ok)
                fail(var_place);
        } else {
            if (!var_ok)
                fail(var_place);
            if (!result_ok)
                fail(result_place);
        }
    }
};

void* as_ptr(uint64_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

} // namespace

int32_t TestSLockI64(int64_t, int64_t, int64_t, int64_t) noexcept {
    const auto& p = basekit::slock::current();
    Checker c;
    volatile uint8_t b;
    volatile uint16_t w2;
    volatile uint32_t w4;
    void* volatile ptr;

    // Each row: the variable before, the operands, the result and the variable expected, and
    // the numbers of the result check and of the variable check.
    struct ByteCase {
        uint8_t before, operand, comparand, result, after;
        int32_t result_place, var_place;
    };
    static const ByteCase xchg_byte[] = {{10, 20, 0, 10, 20, 29, 25},
                                         {255, 20, 0, 255, 20, 40, 36}};
    static const ByteCase cmpxchg_byte[] = {{255, 20, 255, 255, 20, 47, 51},
                                            {20, 21, 255, 20, 20, 56, 60}};
    static const ByteCase xadd_byte[] = {{42, 1, 0, 42, 43, 101, 97},
                                         {43, 255, 0, 43, 42, 110, 106},
                                         {234, 1, 0, 234, 235, 120, 116},
                                         {235, 255, 0, 235, 234, 129, 125}};
    for (const auto& k : xchg_byte) {
        b = k.before;
        uint8_t r = p.xchg_byte(&b, k.operand);
        c.expect2(r, k.result, k.result_place, b, k.after, k.var_place);
    }
    for (const auto& k : cmpxchg_byte) {
        b = k.before;
        uint8_t r = p.cmpxchg_byte(&b, k.operand, k.comparand);
        c.expect2(r, k.result, k.result_place, b, k.after, k.var_place);
    }

    struct Int4Case {
        uint32_t before, operand, comparand, result, after;
        int32_t result_place, var_place;
    };
    static const Int4Case xchg_int4 = {0x0F1E2D3C, 0x4D5A6978, 0, 0x0F1E2D3C, 0x4D5A6978, 71, 67};
    static const Int4Case cmpxchg_int4[] = {
        {0x4D5A6978, 0x0F1E2D3C, 0x4D5A6978, 0x4D5A6978, 0x0F1E2D3C, 77, 81},
        {0x0F1E2D3C, 0x12345678, 0x4D5A6978, 0x0F1E2D3C, 0x0F1E2D3C, 86, 90}};
    w4 = xchg_int4.before;
    {
        uint32_t r = p.xchg_int4(&w4, xchg_int4.operand);
        c.expect2(r, xchg_int4.result, xchg_int4.result_place, w4, xchg_int4.after,
                  xchg_int4.var_place);
    }
    for (const auto& k : cmpxchg_int4) {
        w4 = k.before;
        uint32_t r = p.cmpxchg_int4(&w4, k.operand, k.comparand);
        c.expect2(r, k.result, k.result_place, w4, k.after, k.var_place);
    }

    for (const auto& k : xadd_byte) {
        b = k.before;
        uint8_t r = p.xadd_byte(&b, k.operand);
        c.expect2(r, k.result, k.result_place, b, k.after, k.var_place);
    }

    static const Int4Case xadd_int[] = {
        {0x12345678, 0x12121212, 0, 0x12345678, 0x2446688A, 136, 140},
        {0xF2345678, static_cast<uint32_t>(-2), 0, 0xF2345678, 0xF2345676, 147, 151}};
    for (const auto& k : xadd_int) {
        w4 = k.before;
        uint32_t r = p.xadd_int(&w4, k.operand);
        c.expect2(r, k.result, k.result_place, w4, k.after, k.var_place);
    }
    w4 = 0x12345678;
    {
        uint32_t r = p.increment_word(&w4);
        c.expect2(r, 0x12345679u, 158, w4, 0x12345679u, 162);
    }

    b = 0;
    for (int32_t place : {169, 181}) {
        p.or_byte(&b, 2);
        c.expect(b, 2, place);
        p.and_byte(&b, 0xFD);
        c.expect(b, 0, place + 5);
    }
    w4 = 0;
    for (int32_t place : {193, 211}) {
        p.or_word4(&w4, 0x12488421);
        c.expect(w4, 0x12488421u, place);
        p.and_word4(&w4, 0xFFFF7BDE);
        c.expect(w4, 0x12480000u, place + 5);
        p.and_word4(&w4, 0xEDB77BDE);
        c.expect(w4, 0u, place + 10);
    }

    struct Word2Case {
        uint16_t before, operand, after;
        int32_t result_place, var_place;
    };
    static const Word2Case xadd_word2[] = {
        {0xFFFF, 1, 0, 233, 229},           {0, 1, 1, 243, 239},
        {1, 0xFFFF, 0, 254, 250},           {0, 0xFFFF, 0xFFFF, 264, 260},
        {0xFFFF, 0xFFFF, 0xFFFE, 274, 270}, {0xFFFE, 2, 0, 284, 280},
    };
    for (const auto& k : xadd_word2) {
        w2 = k.before;
        uint16_t r = p.xadd_word2(&w2, k.operand);
        c.expect2(r, k.before, k.result_place, w2, k.after, k.var_place);
    }

    struct PtrCase {
        uint64_t before, operand;
        int32_t result_place, var_place;
    };
    static const PtrCase xchg_ptr[] = {
        {1, 0, 293, 297},
        {0xFFFFFFFF, 0xFEFEFEFE, 308, 304},
        {~0ull, 0xFEFEFEFEFEFEFEFEull, 320, 316},
    };
    for (const auto& k : xchg_ptr) {
        ptr = as_ptr(k.before);
        void* r = p.xchg_ptr(&ptr, as_ptr(k.operand));
        c.expect2(r, as_ptr(k.before), k.result_place, static_cast<void*>(ptr), as_ptr(k.operand),
                  k.var_place);
    }

    return c.failed ? -1 : 0;
}
