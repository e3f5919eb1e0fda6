// Memory running out inside exported functions: the log, the file layer and GetExePath.
//
// This binary replaces operator new.  While a countdown is armed, the allocation it reaches
// fails as the heap would (std::bad_alloc, or NULL for the nothrow forms); every test drives
// each allocation of a call to fail in turn, in a child process, and checks that the call
// fails as its contract says, lets no exception out and leaves nothing stuck for the calls
// after it.
#include "basekit/diag_log.h"
#include "basekit/diag_log_testing.h"
#include "basekit/exe_path.h"
#include "basekit/file_layer.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>

namespace {

// Allocations until the one that fails (0: none fails), those made, and whether one failed.
std::atomic<long> g_countdown{0};
std::atomic<long> g_made{0};
std::atomic<bool> g_failed{false};

void* allocate(std::size_t size, std::size_t align, bool nothrow) {
    g_made.fetch_add(1, std::memory_order_relaxed);
    long left = g_countdown.load(std::memory_order_relaxed);
    if (left > 0 && g_countdown.fetch_sub(1, std::memory_order_relaxed) == 1) {
        g_failed.store(true, std::memory_order_relaxed);
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    if (size == 0)
        size = 1;
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (size + align - 1) / align * align)
                  : std::malloc(size);
    if (!p && !nothrow)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t n) { return allocate(n, 0, false); }
void* operator new[](std::size_t n) { return allocate(n, 0, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept try {
    return allocate(n, 0, true);
} catch (...) {
    return nullptr;
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept try {
    return allocate(n, 0, true);
} catch (...) {
    return nullptr;
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a), false);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate(n, static_cast<std::size_t>(a), false);
}
// Every block of the operators above comes from malloc or aligned_alloc, so free is the right
// release.  GCC, inlining a delete into a `new T` whose constructor may throw, takes the block
// for operator new's own and reports free as a mismatch (-Wmismatched-new-delete): a false
// positive for replaced operators.  Releasing out of line keeps the pairing it cannot see out
// of its view; the warning stays on for the rest of the file.
namespace {
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
} // namespace

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace {

// Runs `call` with the n-th allocation failing; true when it did fail (the call reached it).
template <class Call> bool with_failing_allocation(long n, Call&& call) {
    g_failed = false;
    g_countdown = n;
    call();
    g_countdown = 0;
    return g_failed;
}

// Allocations `call` makes when none fails.
template <class Call> long allocations_of(Call&& call) {
    g_made = 0;
    call();
    return g_made;
}

// No call is allowed this many allocations: a bound on the loops below.
constexpr long kMostAllocations = 2000;

class AllocationFailure : public zt::TempDirTest {};

// In the parent: runs the test in a child and returns true; in the child: false.
bool parent_ran_child() {
    if (zt::in_child())
        return false;
    auto r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    return true;
}

TEST_F(AllocationFailure, ARecordAllocatesNothing) {
    if (parent_ran_child())
        return;
    logtest::LogCapture log(tmp);
    SaveToLog(0, "first, after which the names are chosen");
    const long made = allocations_of([&] {
        SaveToLog(0, "text %s %d %x", "with arguments", 42, 0x2a);
        SaveToLogFFrm(0, "a/source", 7, "%s", "with a place");
        SaveToLog(1, "with the stack");
        SaveToLogRegs();
        SaveToLogDone();
    });
    EXPECT_EQ(made, 0);
    EXPECT_NE(log.text().find("with the stack"), std::string::npos);

    // With an error pending the record goes to the default and the temporary log as well.
    const std::string missing = tmp.file("missing/set.log");
    SetErrorLogName(missing.c_str());
    SaveToLog(0, "to the default");
    EXPECT_EQ(allocations_of([] { SaveToLog(0, "still to the default"); }), 0);
}

TEST_F(AllocationFailure, TheFirstRecordLosesItselfOnlyAndTheLogGoesOn) {
    if (parent_ran_child())
        return;
    // No name set: the first record chooses the default name, which takes memory.
    long n = 1;
    for (; n <= kMostAllocations; ++n)
        if (!with_failing_allocation(n, [n] { SaveToLog(0, "attempt %ld", n); }))
            break;
    ASSERT_LE(n, kMostAllocations);
    EXPECT_GT(n, 1) << "choosing the default name took no memory";
    SaveToLog(0, "after");
    const std::string text = logtest::read_file(tmp.file("ZorvaBASE/zorva.log"));
    // The attempt that met no failure was written, then this one, which reports the open
    // error of the attempts before it.
    EXPECT_NE(text.find("attempt " + std::to_string(n)), std::string::npos) << text;
    EXPECT_NE(text.find("after"), std::string::npos) << text;
    EXPECT_EQ(text.find("attempt 1\r"), std::string::npos) << text;
}

TEST_F(AllocationFailure, SettingTheNameFailsCleanly) {
    if (parent_ran_child())
        return;
    const std::string name = tmp.file("set.log");
    long n = 1;
    for (; n <= kMostAllocations; ++n) {
        int32_t r = 0;
        if (!with_failing_allocation(n, [&] { r = SetErrorLogName(name.c_str()); }))
            break;
        EXPECT_TRUE(r == 0 || r == -1) << r;
        char home[195];
        with_failing_allocation(n, [&] { FillHomeDir(home); });
        char got[388];
        with_failing_allocation(n, [&] { GetErrorLogName(got); });
    }
    ASSERT_LE(n, kMostAllocations);
    const std::string other = tmp.file("other.log");
    ASSERT_EQ(SetErrorLogName(other.c_str()), 0);
    SaveToLog(0, "into the other");
    EXPECT_NE(logtest::read_file(other).find("into the other"), std::string::npos);
}

TEST_F(AllocationFailure, TheFileLayerFailsWithEnomem) {
    if (parent_ran_child())
        return;
    const std::string path = tmp.write("data", "content");
    const std::string renamed = tmp.file("renamed");
    struct Step {
        const char* what;
        int (*run)(const std::string& path, const std::string& renamed);
    } steps[] = {
        {"_Open binary",
         [](const std::string& p, const std::string&) {
             const int fd = _Open(p.c_str(), _O_RDWR | _O_BINARY);
             return fd < 0 ? -1 : _Close(fd);
         }},
        {"_Open text and read",
         [](const std::string& p, const std::string&) {
             const int fd = _Open(p.c_str(), _O_RDONLY | _O_TEXT);
             if (fd < 0)
                 return -1;
             char buf[16];
             const int n = _Read(fd, buf, sizeof buf);
             _Close(fd);
             return n < 0 ? -1 : 0;
         }},
        {"_Stat",
         [](const std::string& p, const std::string&) {
             FileStat st;
             return _Stat(p.c_str(), &st);
         }},
        {"_Access", [](const std::string& p, const std::string&) { return _Access(p.c_str(), 0); }},
        {"_Rename",
         [](const std::string& p, const std::string& r) { return _Rename(p.c_str(), r.c_str()); }},
    };
    // A rename that was done is undone before the next try.
    auto put_back = [&] {
        if (access(renamed.c_str(), F_OK) == 0) {
            ASSERT_EQ(std::rename(renamed.c_str(), path.c_str()), 0);
        }
    };
    for (const Step& step : steps) {
        long n = 1;
        for (; n <= kMostAllocations; ++n) {
            int r = 0;
            errno = 0;
            const bool failed = with_failing_allocation(n, [&] { r = step.run(path, renamed); });
            const int err = errno;
            put_back();
            if (!failed) {
                EXPECT_EQ(r, 0) << step.what;
                break;
            }
            if (r != 0) {
                EXPECT_EQ(err, ENOMEM) << step.what << " at allocation " << n;
            }
            // Nothing is lost: the file is as it was.
            ASSERT_EQ(zt::TempDir::read(path), "content") << step.what << " at allocation " << n;
        }
        EXPECT_LE(n, kMostAllocations) << step.what;
        EXPECT_GT(n, 1) << step.what << " took no memory";
    }
    // Every descriptor the failures took was given back.
    const int fd = _Open(path.c_str(), _O_RDONLY | _O_BINARY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(_Close(fd), 0);
}

TEST_F(AllocationFailure, GetExePathGivesThePlatformsCodeForMemory) {
    if (parent_ran_child())
        return;
    char want[195];
    ASSERT_EQ(GetExePath(want), 0);
    long n = 1;
    for (; n <= kMostAllocations; ++n) {
        char dir[195];
        std::memset(dir, 'x', sizeof dir);
        int32_t r = 0;
        if (!with_failing_allocation(n, [&] { r = GetExePath(dir); }))
            break;
        EXPECT_EQ(r, 8) << n; // not enough memory
        EXPECT_EQ(dir[0], 0) << n;
    }
    ASSERT_LE(n, kMostAllocations);
    EXPECT_GT(n, 1) << "GetExePath took no memory";
    char dir[195];
    EXPECT_EQ(GetExePath(dir), 0);
    EXPECT_STREQ(dir, want);
}

} // namespace
