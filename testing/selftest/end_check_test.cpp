// The end-of-test check finds what a test leaves behind: each planted case runs in a child of
// this binary, where the check must fail it with a message naming what was left; the kept
// forms must let the same leftovers pass.
#include "basekit/heap.h"
#include "testing/child.h"
#include "testing/end_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include <string>

namespace {

// The planted cases, chosen by the child's tag.
void plant(const std::string& tag) {
    if (tag == "block") {
        void* p = Amalloc(24);
        ASSERT_NE(p, nullptr); // and the pointer is dropped
    } else if (tag == "freed") {
        Afree(Amalloc(24));
    } else if (tag == "kept-block") {
        ASSERT_NE(Amalloc(24), nullptr);
        zt::keep_blocks(1);
    } else if (tag == "descriptor") {
        ASSERT_GE(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    } else if (tag == "kept-descriptor") {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        zt::keep_descriptor(fd);
    } else if (tag == "kept-by-text") {
        ASSERT_GE(open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
        zt::keep_descriptors_to("/dev/null");
    }
}

TEST(EndCheck, FailsATestThatLeavesABlockOrADescriptorAndSaysWhat) {
    if (zt::in_child()) {
        plant(zt::child_tag());
        return;
    }
    struct Case {
        const char* tag;
        const char* says; // nullptr: the child's test passes
    };
    const Case cases[] = {
        {"block", "1 block of the suite heap (24 bytes) allocated during the test, not freed"},
        {"descriptor", "-> /dev/null was opened and not closed"},
        {"freed", nullptr},
        {"kept-block", nullptr},
        {"kept-descriptor", nullptr},
        {"kept-by-text", nullptr},
    };
    for (const Case& c : cases) {
        const zt::ChildResult r = zt::rerun_in_child({}, c.tag);
        if (c.says) {
            EXPECT_FALSE(r.passed) << c.tag << ":\n" << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << c.tag << ":\n" << r.output;
            EXPECT_NE(r.output.find("did not clean up after itself"), std::string::npos);
        } else {
            EXPECT_TRUE(r.passed) << c.tag << ":\n" << r.output;
        }
    }
}

// A block that a process-wide table keeps (a pointer in the program's data) is not a leak.
void* g_table = nullptr;

TEST(EndCheck, ABlockThatTheProcessKeepsIsNoLeak) {
    if (zt::in_child()) {
        g_table = Amalloc(40);
        ASSERT_NE(g_table, nullptr);
        return;
    }
    const zt::ChildResult r = zt::rerun_in_child({}, "table");
    EXPECT_TRUE(r.passed) << r.output;
}

// The same when the table itself lies in another thread's malloc arena: a chunk that thread
// allocated and this one freed comes back to this thread's next allocation of its size.
void** g_arena_table = nullptr;

TEST(EndCheck, ABlockKeptFromAnotherThreadsArenaIsNoLeak) {
    if (zt::in_child()) {
        constexpr std::size_t kTableSize = 72;
        void* theirs = nullptr;
        std::thread([&] { theirs = std::malloc(kTableSize); }).join();
        ASSERT_NE(theirs, nullptr);
        std::free(theirs);
        g_arena_table = static_cast<void**>(std::malloc(kTableSize));
        ASSERT_NE(g_arena_table, nullptr);
#if !defined(__SANITIZE_ADDRESS__)
        // (The sanitizer's allocator keeps freed chunks back a while and has one space.)
        ASSERT_EQ(static_cast<void*>(g_arena_table), theirs);
        ASSERT_GT(static_cast<void*>(g_arena_table), sbrk(0)); // not in the main thread's arena
#endif
        g_arena_table[0] = Amalloc(40);
        ASSERT_NE(g_arena_table[0], nullptr);
        return;
    }
    const zt::ChildResult r = zt::rerun_in_child({}, "arena-table");
    EXPECT_TRUE(r.passed) << r.output;
}

} // namespace
