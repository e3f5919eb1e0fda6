#include "basekit/interlocked.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Interlocked, AdditionsReturnTheOldValueAndWrapAtTheirWidth) {
    struct Byte {
        uint8_t before, operand, result, after;
    } bytes[] = {{42, 1, 42, 43}, {43, 255, 43, 42}, {255, 1, 255, 0}, {235, 255, 235, 234}};
    for (auto c : bytes) {
        volatile uint8_t v = c.before;
        EXPECT_EQ(LockedXAddByte(&v, c.operand), c.result) << int(c.before);
        EXPECT_EQ(v, c.after) << int(c.before);
    }
    struct Word2 {
        uint16_t before, operand, result, after;
    } words2[] = {{0xFFFF, 1, 0xFFFF, 0},
                  {1, 0xFFFF, 1, 0},
                  {0, 0xFFFF, 0, 0xFFFF},
                  {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE},
                  {0xFFFE, 2, 0xFFFE, 0}};
    for (auto c : words2) {
        volatile uint16_t v = c.before;
        EXPECT_EQ(LockedXAddWord2(&v, c.operand), c.result) << c.before;
        EXPECT_EQ(v, c.after) << c.before;
    }
    for (auto add : {LockedXAddWord, LockedXAddInt}) {
        volatile uint32_t v = 0xF2345678;
        EXPECT_EQ(add(&v, static_cast<uint32_t>(-2)), 0xF2345678u);
        EXPECT_EQ(v, 0xF2345676u);
        v = 0xFFFFFFFF;
        EXPECT_EQ(add(&v, 3), 0xFFFFFFFFu);
        EXPECT_EQ(v, 2u);
    }
    volatile uint32_t w = 0x12345678;
    EXPECT_EQ(LockedIncrementWord(&w), 0x12345679u); // the new value
    w = 0xFFFFFFFF;
    EXPECT_EQ(LockedIncrementWord(&w), 0u);
    EXPECT_EQ(w, 0u);
}

TEST(Interlocked, ExchangesReturnTheOldValue) {
    volatile uint8_t b = 255;
    EXPECT_EQ(LockedXchgByte(&b, 20), 255);
    EXPECT_EQ(b, 20);
    for (auto xchg : {LockedXchgWord4, LockedXchgInt4}) {
        volatile uint32_t v = 0x0F1E2D3C;
        EXPECT_EQ(xchg(&v, 0x4D5A6978), 0x0F1E2D3Cu);
        EXPECT_EQ(v, 0x4D5A6978u);
    }
    volatile uint64_t u = ~uint64_t{0};
    EXPECT_EQ(LockedXchgUlongP(&u, 0xFEFEFEFEFEFEFEFE), ~uint64_t{0});
    EXPECT_EQ(u, 0xFEFEFEFEFEFEFEFEu);
    int x = 0, y = 0;
    void* volatile p = &y;
    EXPECT_EQ(LockedXchgPtr(&p, &x), &y);
    EXPECT_EQ(p, &x);
}

// The one-time set-up pattern: the caller that finds 0 does the work, the others find 1 (busy)
// or 2 (ready) and the value stays as it is.
TEST(Interlocked, CompareExchangeStoresOnlyOnAMatch) {
    volatile uint8_t state = 0;
    EXPECT_EQ(LockedCmpXchgByte(&state, 1, 0), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(LockedCmpXchgByte(&state, 1, 0), 1);
    EXPECT_EQ(state, 1);
    state = 2;
    EXPECT_EQ(LockedCmpXchgByte(&state, 1, 0), 2);
    EXPECT_EQ(state, 2);

    for (auto cmpxchg : {LockedCmpXchgWord4, LockedCmpXchgInt4}) {
        volatile uint32_t v = 0x4D5A6978;
        EXPECT_EQ(cmpxchg(&v, 0x0F1E2D3C, 0x4D5A6978), 0x4D5A6978u);
        EXPECT_EQ(v, 0x0F1E2D3Cu);
        EXPECT_EQ(cmpxchg(&v, 0x12345678, 0x4D5A6978), 0x0F1E2D3Cu);
        EXPECT_EQ(v, 0x0F1E2D3Cu);
    }
    volatile uint64_t u = uint64_t{1} << 40;
    EXPECT_EQ(LockedCmpXchgUlongP(&u, 7, 1), uint64_t{1} << 40);
    EXPECT_EQ(u, uint64_t{1} << 40);
    EXPECT_EQ(LockedCmpXchgUlongP(&u, 7, uint64_t{1} << 40), uint64_t{1} << 40);
    EXPECT_EQ(u, 7u);
    int x = 0, y = 0;
    void* volatile p = nullptr;
    EXPECT_EQ(LockedCmpXchgPtr(&p, &x, nullptr), nullptr);
    EXPECT_EQ(LockedCmpXchgPtr(&p, &y, nullptr), &x);
    EXPECT_EQ(p, &x);
}

TEST(Interlocked, OrAndAndChangeOnlyTheirBits) {
    volatile uint8_t b = 0x40;
    LockedOrByte(&b, 2);
    EXPECT_EQ(b, 0x42);
    LockedAndByte(&b, 0xFD);
    EXPECT_EQ(b, 0x40);
    volatile uint32_t w = 0;
    LockedOrWord4(&w, 0x12488421);
    EXPECT_EQ(w, 0x12488421u);
    LockedAndWord4(&w, 0xFFFF7BDE);
    EXPECT_EQ(w, 0x12480000u);
    LockedAndWord4(&w, 0xEDB77BDE);
    EXPECT_EQ(w, 0u);
}

// Under contention no update is lost and exactly one thread wins a one-time race.
TEST(Interlocked, ConcurrentUpdatesAreIndivisible) {
    constexpr int kThreads = 8;
    constexpr uint32_t kRounds = 100000;
    volatile uint32_t counter = 0, increments = 0;
    volatile uint16_t small = 0;
    volatile uint32_t bits = 0;
    volatile uint8_t once = 0;
    volatile uint32_t winners = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            if (LockedCmpXchgByte(&once, 1, 0) == 0)
                LockedXAddWord(&winners, 1);
            for (uint32_t i = 0; i < kRounds; ++i) {
                LockedXAddWord(&counter, 3);
                LockedIncrementWord(&increments);
                LockedXAddWord2(&small, 1);
                LockedOrWord4(&bits, uint32_t{1} << (t * 4 + i % 4));
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(counter, 3 * kThreads * kRounds);
    EXPECT_EQ(increments, kThreads * kRounds);
    EXPECT_EQ(small, static_cast<uint16_t>(kThreads * kRounds));
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    EXPECT_EQ(winners, 1u);
    EXPECT_EQ(once, 1);
}

} // namespace
