#include "evalhost/host_helpers.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "decimath/real.h"
#include "evalhost/work_dir.h"
#include "testing/child.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>

// The run-time library's _Stat, as this binary's objects see it: names that begin with the
// test's marker exist, every other name goes to the real call.
namespace {
std::atomic<const char*> g_taken_marker{nullptr};
}
extern "C" int _Stat(const char* path, FileStat* record) noexcept {
    using Fn = int (*)(const char*, FileStat*);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_Stat"));
    const char* marker = g_taken_marker.load();
    const char* base = path ? std::strrchr(path, '/') : nullptr;
    if (marker && base && std::strncmp(base + 1, marker, std::strlen(marker)) == 0) {
        std::memset(record, 0, sizeof *record);
        return 0;
    }
    return next(path, record);
}

namespace {

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct CacheCase {
    const char* what;
    std::string value; // empty: unset
    int answer;
    std::string root;
    const char* logged; // a text the log must hold, or nullptr
};

std::vector<CacheCase> cache_cases() {
    std::string a193(193, 'a'), a194(194, 'a');
    return {
        {"no separator", "C:\\cache\\zc", 12, "C:\\cache\\zc\\", nullptr},
        {"a slash at the end", "/var/cache/zc/", 14, "/var/cache/zc/", nullptr},
        {"unset", "", 0, "", nullptr},
        {"193 without separator", a193, 194, a193 + "\\", nullptr},
        {"194 without separator", a194, 194, "", "ZORVACACHE 194 194"},
        {"194 with a separator", std::string(193, 'a') + "\\", 194, a193 + "\\", nullptr},
        {"195 with a separator", a194 + "\\", 195, "", "ZORVACACHE 195 195"},
        {"387", std::string(387, 'b'), 387, "", "ZORVACACHE 387 387"},
        {"388", std::string(388, 'b'), 0, "", "ZORVACACHE 388"},
        {"Polish letters counted in EX_MAZOVIA bytes", "/k\xC3\xB3\xC5\x82ko", 7, "/k\xA2\x92ko\\",
         nullptr},
    };
}

} // namespace

TEST(HostHelpers, CacheRootFromTheEnvironment) {
    std::vector<CacheCase> cases = cache_cases();
    if (zt::in_child()) {
        const CacheCase& c = cases.at(size_t(std::stoi(zt::child_tag())));
        zt::TempDir dir;
        std::string log = dir.file("cache.log");
        char saved[400];
        GetErrorLogName(saved);
        SetErrorLogName(log.c_str());
        char buffer[HOST_CACHE_ROOT_SIZE + 8];
        std::memset(buffer, 'x', sizeof buffer);
        int answer = GetCacheRoot(buffer);
        SetErrorLogName(saved);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(std::string(buffer), c.root);
        std::string text = zt::read_whole(log);
        if (c.logged) {
            EXPECT_NE(text.find(std::string("fillzorvacache(")), std::string::npos) << text;
            EXPECT_NE(text.find(c.logged), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("ZORVACACHE"), std::string::npos) << text;
        }
        return;
    }
    unsetenv("ZORVACACHE");
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::vector<std::string> env;
        if (!cases[i].value.empty())
            env.push_back("ZORVACACHE=" + cases[i].value);
        zt::ChildResult r = zt::rerun_in_child(env, std::to_string(i));
        EXPECT_TRUE(r.passed) << r.output;
    }
}

TEST(HostHelpers, StatPathAnswers) {
    zt::TempDir dir;
    std::string file = dir.file("f.txt"), ro = dir.file("ro.txt"), fifo = dir.file("pipe");
    write_file(file, "x");
    write_file(ro, "y");
    ASSERT_EQ(_Chmod(ro.c_str(), 0), 0); // the read-only attribute
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string path;
        int answer, is_dir, readable, writable;
        bool empty_after;
    };
    for (const Case& c : {Case{"missing", dir.file("none"), 0, 0, 0, 0, true},
                          Case{"a directory", dir.path(), 1, 1, 1, 1, false},
                          Case{"a directory with a separator", dir.path() + "/", 1, 1, 1, 1, false},
                          Case{"a file", file, 1, 0, 1, 1, false},
                          Case{"a file with \\. after it", file + "\\.", 0, 0, 0, 0, true},
                          Case{"a read-only file", ro, 1, 0, 1, 0, false},
                          Case{"a FIFO, not opened", fifo, 1, 0, 1, 1, false},
                          Case{"a path under a file", file + "/inner", 0, 0, 0, 0, true}}) {
        SCOPED_TRACE(c.what);
        char buffer[HOST_PATH_SIZE];
        std::snprintf(buffer, sizeof buffer, "%s", c.path.c_str());
        int d = 9, r = 9, w = 9;
        EXPECT_EQ(StatPath(buffer, &d, &r, &w), c.answer);
        if (c.answer) {
            EXPECT_EQ(d, c.is_dir);
            EXPECT_EQ(r, c.readable);
            EXPECT_EQ(w, c.writable);
        }
        if (c.empty_after) {
            EXPECT_STREQ(buffer, "");
        }
    }
    // The terminal form: "!Tmp" is the work directory.
    char t[HOST_PATH_SIZE] = "!Tmp\\";
    int d = 0, r = 0, w = 0;
    EXPECT_EQ(StatTerminalPath(t, &d, &r, &w), 1);
    EXPECT_EQ(d, 1);
    RemoveWorkDir();
}

TEST(HostHelpers, UniqueNames) {
    zt::TempDir dir;
    SetUniqueNameClock([]() -> uint32_t { return 0xabc; });
    char* a = MakeUniqueFileName("", "unp", "zip");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "unp00000abc0.zip");
    Afree(a);
    std::string d = dir.path();
    write_file(d + "/exp00000abc0.TMP", "");
    char* b = MakeUniqueTmpName(d.c_str(), "exp");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(b), d + "/exp00000abc1.TMP");
    Afree(b);
    EXPECT_EQ(MakeUniqueFileName(d.c_str(), "sixsix", "x"), nullptr);
    // All 32767 names taken (the seam answers that every "full..." name exists).
    g_taken_marker = "full";
    EXPECT_EQ(MakeUniqueFileName(d.c_str(), "full", "x"), nullptr);
    g_taken_marker = nullptr;
    SetUniqueNameClock(nullptr);
    char* c = MakeUniqueFileName((d + "\\").c_str(), "sout", "txt");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c).find(d + "\\sout"), 0u);
    Afree(c);
}

TEST(HostHelpers, TypedComparisonsAndByteSwaps) {
    struct Case {
        const char* what;
        int type;
        std::vector<uint8_t> a, b;
        int compare;
        std::vector<uint8_t> a_swapped; // a after SwapFieldBytes at offset 0
    };
    auto i32 = [](int32_t v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto f64 = [](double v) {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    auto date = [](int day, int month, int year) {
        return std::vector<uint8_t>{uint8_t(day), uint8_t(month), uint8_t(year & 0xFF),
                                    uint8_t(year >> 8)};
    };
    auto rev = [](std::vector<uint8_t> v) {
        std::reverse(v.begin(), v.end());
        return v;
    };
    std::vector<Case> cases = {
        {"dates by year first", 21, date(31, 12, 2019), date(1, 1, 2020), -1, {31, 12, 0x07, 0xE3}},
        {"dates by month", 21, date(1, 3, 2020), date(31, 2, 2020), 1, {1, 3, 0x07, 0xE4}},
        {"dates, unsigned bytes",
         21,
         date(200, 1, 2020),
         date(1, 1, 2020),
         1,
         {200, 1, 0x07, 0xE4}},
        {"dates, signed bytes", 29, date(200, 1, 2020), date(1, 1, 2020), -1, {200, 1, 0x07, 0xE4}},
        {"integers", 22, i32(-5), i32(3), -1, rev(i32(-5))},
        {"integers of type 0x11E", 0x100 | 30, i32(7), i32(7), 0, rev(i32(7))},
        {"doubles", 23, f64(2.5), f64(-1), 1, rev(f64(2.5))},
        {"an unknown type", 99, i32(1), i32(2), 0, i32(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CompareTyped(c.a.data(), c.b.data(), c.type), c.compare);
        std::vector<uint8_t> s = c.a;
        HostFieldDesc f{0, c.type};
        SwapFieldBytes(s.data(), &f, 1);
        EXPECT_EQ(s, c.a_swapped);
    }
    EXPECT_EQ(CompareTyped("abc", "abd", 27), -1);
    real x{}, y{};
    EXPECT_EQ(CompareTyped(&x, &y, 20), 0);
    uint8_t b8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SwapBytes8(b8);
    EXPECT_EQ(b8[0], 8);
    SwapBytes2(b8);
    EXPECT_EQ(b8[0], 7);
    SwapBytes4IfSet(nullptr);
}

TEST(HostHelpers, TextsAndSmallRoutines) {
    char blanks[] = " \t  ";
    EXPECT_STREQ(TrimRight(blanks), "");
    char both[] = "  a b  ";
    EXPECT_STREQ(TrimBoth(both), "a b");
    char to[] = "ab;  ";
    EXPECT_STREQ(TrimRightTo(to, ' '), "ab;  ");
    char to2[] = "ab \t";
    EXPECT_STREQ(TrimRightTo(to2, ';'), "ab");
    EXPECT_STREQ(SkipBlanks("  x"), "x");
    EXPECT_EQ(GetProcessKind(), 0);
    EXPECT_STREQ(MonthName(0, 1), "stycznia");
    EXPECT_STREQ(MonthName(1, 12), "grudzie\xA4");
    EXPECT_STREQ(MonthName(2, 1), "????????");
    EXPECT_STREQ(MonthName(0, 13), "????????");
    EXPECT_STREQ(DayName(3), "czwartek");
    EXPECT_STREQ(DayName(7), "???????");
    HostDate d{5, 3, 2024};
    EXPECT_STREQ(FormatDateYmd(&d), "20240305");
    HostDate n{5, 3, -2024};
    EXPECT_STREQ(FormatSignedDateYmd(&n), "-20240305");
    EXPECT_EQ(n.year, 2024);
    EXPECT_STREQ(DateMaskText(4), "39.19.99999");
    EXPECT_STREQ(TimeMaskText(6), "99:59:59");
    EXPECT_TRUE(IsLowerIdentifier("abc_1", 5));
    EXPECT_FALSE(IsLowerIdentifier("aBc", 3));
    EXPECT_FALSE(IsLowerIdentifier("abcdefghijklmno", 15));
    EXPECT_TRUE(IsLowerIdentifierText(""));
    EXPECT_TRUE(MatchSimpleMask("*", "anything"));
    EXPECT_TRUE(MatchSimpleMask("a?c", "abc"));
    EXPECT_FALSE(MatchSimpleMask("A?c", "Abc")); // an upper-case letter never matches itself
    EXPECT_FALSE(MatchSimpleMask("ab", "abc"));
    char small[4];
    EXPECT_STREQ(StrCopyBounded(small, "abcdef", 4), "abc");
    EXPECT_EQ(HostCompareInt(3, -1), 1);
    int v1 = 0, v2 = 0;
    ASSERT_EQ(HostPushAddress(&v1), 0);
    ASSERT_EQ(HostPushAddress(&v2), 0);
    EXPECT_EQ(HostPopAddress(), &v2);
    EXPECT_EQ(HostPopAddress(), &v1);
    EXPECT_EQ(HostPopAddress(), nullptr);
    void* p = nullptr;
    EXPECT_EQ(HostAllocInto(&p, 16), p);
    HostFreeIfSet(p);
    HostFreeIfSet(nullptr);
    // CopyFileVirtual through the virtual files.
    zt::TempDir dir;
    std::string src = dir.file("src.bin"), dst = dir.file("dst.bin");
    std::string data(3000, 'q');
    write_file(src, data);
    EXPECT_EQ(CopyFileVirtual(dst.c_str(), src.c_str()), 3000);
    EXPECT_EQ(zt::read_whole(dst), data);
    EXPECT_EQ(CopyFileVirtual(dst.c_str(), dir.file("missing").c_str()), -1);
}
