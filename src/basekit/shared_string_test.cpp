#include "basekit/shared_string.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

SharedString* next_on_list(SharedString* s) {
    SharedString* next;
    std::memcpy(&next, static_cast<const void*>(s), sizeof next);
    return next;
}

TEST(SharedString, AllocTakesTheTextUpToItsNulOrTheMaximum) {
    struct Case {
        const char* text;
        uint32_t max;
        const char* want;
    } cases[] = {{"abc", 10, "abc"}, {"abc", 2, "ab"}, {"", 5, ""}, {"abc", 0, ""}};
    for (const auto& c : cases) {
        SharedString* s = SharedStringAllocLen(c.text, c.max);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->length, std::strlen(c.want));
        EXPECT_STREQ(s->text, c.want);
        EXPECT_EQ(s->references, 1);
        EXPECT_EQ(SharedStringDown(&s, nullptr, nullptr, 0), 1);
    }
}

TEST(SharedString, LastDownFreesAndEveryDownClearsTheHolder) {
    SharedString* a = SharedStringAllocLen("text", 100);
    SharedString* b = SharedStringUp(a);
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->references, 2);
    EXPECT_EQ(SharedStringDown(&a, nullptr, nullptr, 0), 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b->references, 1);
    EXPECT_STREQ(b->text, "text");
    EXPECT_EQ(SharedStringDown(&b, nullptr, nullptr, 0), 1);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(SharedStringDown(&b, nullptr, nullptr, 0), 1); // NULL holder
}

class SharedStringLog : public zt::TempDirTest {};

// A count already at 0 is logged once (a register record, then the record with the module,
// place and the caller's value) and the block is left alone by both releases.
TEST_F(SharedStringLog, DownOnABrokenCountLogsAndKeepsTheBlock) {
    logtest::LogCapture log(tmp);
    SharedString* s = SharedStringAllocLen("x", 1);
    SharedString* holder = s;
    s->references = 0;
    EXPECT_EQ(SharedStringDown(&holder, nullptr, nullptr, 77), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_STREQ(s->text, "x"); // still allocated (a freed block would trip the sanitizer)

    SharedString* list = nullptr;
    holder = s;
    EXPECT_EQ(SharedStringDownFD(&holder, &list, nullptr, -5), 0);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(list, nullptr);

    const auto recs = log.records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(logtest::body(recs[1]).rfind("shrdstr(182) 77", 0), 0u) << recs[1];
    EXPECT_EQ(logtest::body(recs[3]).rfind("shrdstr(182) -5", 0), 0u) << recs[3];
    Afree(s);
}

TEST_F(SharedStringLog, SoundCountsWriteNothing) {
    logtest::LogCapture log(tmp);
    SharedString* s = SharedStringAllocLen("x", 1);
    SharedString* other = SharedStringUp(s);
    SharedStringDown(&other, nullptr, nullptr, 1);
    SharedStringDown(&s, nullptr, nullptr, 2);
    EXPECT_TRUE(log.records().empty());
}

TEST(SharedString, DownFdPushesOnTheFreeListNewestFirst) {
    SharedString* list = nullptr;
    SharedString* a = SharedStringAllocLen("a", 1);
    SharedString* b = SharedStringAllocLen("b", 1);
    SharedString* const first = a;
    SharedString* const second = b;
    SharedString* keep = SharedStringUp(b);

    EXPECT_EQ(SharedStringDownFD(&a, &list, nullptr, 0), 1);
    EXPECT_EQ(list, first);
    EXPECT_EQ(next_on_list(first), nullptr);
    EXPECT_EQ(SharedStringDownFD(&b, &list, nullptr, 0), 0); // another holder remains
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(list, first);
    EXPECT_EQ(SharedStringDownFD(&keep, &list, nullptr, 0), 1);
    EXPECT_EQ(list, second);
    EXPECT_EQ(next_on_list(second), first);
    EXPECT_EQ(SharedStringDownFD(&keep, &list, nullptr, 0), 1); // NULL holder
    EXPECT_EQ(list, second);
    Afree(second);
    Afree(first);
}

TEST(SharedString, ConcurrentHoldersLeaveTheCountExact) {
    SharedString* s = SharedStringAllocLen("shared", 6);
    constexpr int threads = 8, rounds = 20000;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([s] {
            for (int i = 0; i < rounds; ++i) {
                SharedString* mine = SharedStringUp(s);
                ASSERT_EQ(SharedStringDown(&mine, nullptr, nullptr, 0), 0);
            }
        });
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(s->references, 1);
    EXPECT_EQ(SharedStringDown(&s, nullptr, nullptr, 0), 1);
}

} // namespace
