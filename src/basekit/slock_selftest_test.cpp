#include "basekit/slock_selftest.h"

#include "basekit/diag_log_testing.h"
#include "basekit/interlocked.h"
#include "basekit/slock_selftest_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SLockSelfTest : public zt::TempDirTest {
  protected:
    void TearDown() override { basekit::slock::set_primitives(nullptr); }

    // The check numbers of the failure records, in order; each must come with a register
    // record before it.
    static std::vector<int> failures(const logtest::LogCapture& log) {
        std::vector<int> out;
        auto recs = log.records();
        for (std::size_t i = 0; i < recs.size(); ++i) {
            std::string b = logtest::body(recs[i]);
            int place = logtest::place_number(b, "slocktst");
            if (place >= 0) {
                EXPECT_EQ(b, "slocktst(" + std::to_string(place) + ") ");
                EXPECT_GT(i, 0u);
                if (i > 0) {
                    EXPECT_EQ(logtest::body(recs[i - 1]).rfind("\r\n\trip: ", 0), 0u);
                }
                out.push_back(place);
            }
        }
        return out;
    }
};

TEST_F(SLockSelfTest, RealPrimitivesPass) {
    logtest::LogCapture log(tmp);
    EXPECT_EQ(TestSLockI64(0, 1, -1, 42), 0);
    EXPECT_TRUE(log.records().empty()) << log.text();
}

// Faulty primitives, each wrong in one way a real implementation could be.
uint8_t xadd_byte_without_wrap(volatile uint8_t* v, uint8_t op) {
    uint8_t old = *v;
    *v = old + op > 255 ? 255 : static_cast<uint8_t>(old + op);
    return old;
}
void or_byte_that_does_nothing(volatile uint8_t*, uint8_t) {}
void* xchg_ptr_storing_32_bits(void* volatile* v, void* op) {
    void* old = *v;
    auto low = reinterpret_cast<uintptr_t>(op) & 0xFFFFFFFFu;
    *v = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(old) & ~uintptr_t{0xFFFFFFFF}) | low);
    return old;
}
uint32_t increment_returning_old(volatile uint32_t* v) { return LockedXAddInt(v, 1); }
uint8_t cmpxchg_byte_always_storing(volatile uint8_t* v, uint8_t op, uint8_t) {
    return LockedXchgByte(v, op);
}

TEST_F(SLockSelfTest, FaultyPrimitiveIsCaughtAndEachFailedCheckLogged) {
    struct Case {
        const char* what;
        void (*patch)(basekit::slock::Primitives&);
        std::vector<int> failures;
    };
    const Case cases[] = {
        {"xadd byte without wrap-around",
         [](basekit::slock::Primitives& p) { p.xadd_byte = xadd_byte_without_wrap; },
         {106, 125}},
        {"or byte that does nothing",
         [](basekit::slock::Primitives& p) { p.or_byte = or_byte_that_does_nothing; },
         {169, 181}},
        {"exchange of 32 bits only",
         [](basekit::slock::Primitives& p) { p.xchg_ptr = xchg_ptr_storing_32_bits; },
         {316}},
        {"increment returning the old value",
         [](basekit::slock::Primitives& p) { p.increment_word = increment_returning_old; },
         {158}},
        {"compare-exchange storing on a mismatch",
         [](basekit::slock::Primitives& p) { p.cmpxchg_byte = cmpxchg_byte_always_storing; },
         {60}},
    };
    for (const auto& c : cases) {
        logtest::LogCapture log(tmp, std::string("case") + std::to_string(&c - cases) + ".log");
        basekit::slock::Primitives faulty = basekit::slock::real_primitives();
        c.patch(faulty);
        basekit::slock::set_primitives(&faulty);
        EXPECT_EQ(TestSLockI64(0, 0, 0, 0), -1) << c.what;
        basekit::slock::set_primitives(nullptr);
        EXPECT_EQ(failures(log), c.failures) << c.what;
    }
}

} // namespace
