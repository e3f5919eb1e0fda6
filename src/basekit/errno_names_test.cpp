#include "basekit/errno_names.h"

#include "basekit/diag_log_testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

TEST(ErrnoNames, ValueToName) {
    struct Case {
        int32_t value;
        int32_t size;
        const char* want;
    };
    const Case cases[] = {
        {ENOENT, 32, "ENOENT"}, {ENAMETOOLONG, 32, "ENAMETOOLONG"},
        {ENOSYS, 32, "ENOSYS"}, {15, 32, "15"},
        {-1, 32, ""},           {-77, 32, "-77"},
        {ENOENT, 4, "ENO"},     {ENOENT, 1, ""},
        {12345, 3, "12"},
    };
    for (const auto& c : cases) {
        char dest[32];
        std::memset(dest, '#', sizeof dest);
        EXPECT_EQ(SystemErrnoToName(c.value, dest, c.size), dest);
        EXPECT_STREQ(dest, c.want) << c.value << "/" << c.size;
        EXPECT_EQ(dest[c.size - 1], 0);
    }
    char untouched = '#';
    EXPECT_EQ(SystemErrnoToName(ENOENT, &untouched, 0), &untouched);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(SystemErrnoToName(ENOENT, nullptr, 8), nullptr);
}

TEST(ErrnoNames, NameToValue) {
    char field[32] = "EACCES"; // padded with NUL bytes
    const std::string forty(40, 'Q');
    struct Case {
        const char* text;
        int32_t length;
        int32_t want;
    };
    const Case cases[] = {
        {"ENOENT", 6, ENOENT},
        {field, 32, EACCES},
        {"E", 1, EPERM},            // the first name starting so
        {"EPERMISSION", 11, EPERM}, // compared over the name's length
        {"ENAMETOOLONG", 12, ENAMETOOLONG},
        {"78", 2, 78},     // digits, not the empty name
        {"123x", 3, 123},  // only up to the length
        {"42\0zz", 5, 42}, // or up to the first NUL
        {"12a", 3, -1},
        {"", 1, 0},
        {"anything", 0, 0}, // nothing compared: no name matches
        {forty.c_str(), 40, -1},
        {"999999999999", 12, -1}, // beyond an int
        {nullptr, 4, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameToSystemErrno(c.text, c.length), c.want)
            << (c.text ? c.text : "NULL") << "/" << c.length;
}

TEST(ErrnoNames, SuiteNumbering) {
    EXPECT_EQ(SystemErrnoToZorvaErrno(ENAMETOOLONG), 78);
    EXPECT_EQ(SystemErrnoToZorvaErrno(ENOSYS), 40);
    EXPECT_EQ(SystemErrnoToZorvaErrno(EMLINK), 31);
    EXPECT_EQ(SystemErrnoToZorvaErrno(1000), 1000);
    EXPECT_EQ(SystemErrnoToZorvaErrno(0xFFFFFFFFu), -1);
    EXPECT_EQ(SystemErrnoCheck(ENAMETOOLONG), 78);
    EXPECT_EQ(SystemErrnoCheck(EACCES), 13);
    EXPECT_EQ(SystemErrnoCheck(-1), -1);
    EXPECT_EQ(SystemErrnoCheck(1000), -1);
    EXPECT_EQ(SystemErrnoCheck(EDOM), -1);
}

// Linux numbers its errors beyond 34 otherwise than the suite: each error gets the suite's
// number of its own meaning, or the nearest one, or the general failure number.
TEST(ErrnoNames, EveryErrnoOfThisSystemKeepsItsMeaningInTheSuiteNumbering) {
    constexpr int32_t kGeneral = 8;
    struct Case {
        int value;
        int32_t suite;
    } cases[] = {
        {EXDEV, 18},        {EISDIR, 21},      {ENOTTY, 25},      {EPIPE, 32},
        {ERANGE, 34},       {ENAMETOOLONG, 78}, {ENOSYS, 40},     {ETIMEDOUT, 62},
        {ETIME, 62},        {ENOTEMPTY, 145},  {EDQUOT, 28},      {EOPNOTSUPP, 40},
        {ELOOP, kGeneral},  {EDEADLK, kGeneral}, {ENOLCK, kGeneral}, {ECONNREFUSED, kGeneral},
        {EOVERFLOW, kGeneral}, {EHWPOISON, kGeneral},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemErrnoToZorvaErrno(static_cast<uint32_t>(c.value)), c.suite) << c.value;
    // No other error of this system lands on a number the suite gives an error of its own
    // beyond the classic 34.
    for (int v = 35; v <= 200; ++v) {
        const int32_t s = SystemErrnoToZorvaErrno(static_cast<uint32_t>(v));
        if (v > EHWPOISON && !(v >= 135 && v <= 145)) {
            EXPECT_EQ(s, v);
            continue;
        }
        const bool own = (s == 40 && (v == ENOSYS || v == EOPNOTSUPP)) ||
                         (s == 62 && (v == ETIME || v == ETIMEDOUT)) ||
                         (s == 78 && v == ENAMETOOLONG) || (s == 145 && v == ENOTEMPTY) ||
                         (s == 28 && v == EDQUOT) || (s == 12 && v == ENOBUFS) || s == kGeneral;
        EXPECT_TRUE(own) << v << " -> " << s;
    }
}

class OSFuncNames : public zt::TempDirTest {};

TEST_F(OSFuncNames, KnownCodesAreNamedAndOthersLogged) {
    logtest::LogCapture log(tmp);
    EXPECT_STREQ(OSFuncCodeToName(257), "open()");
    EXPECT_STREQ(OSFuncCodeToName(292), "chsize()");
    EXPECT_STREQ(OSFuncCodeToName(294), "malloc()");
    EXPECT_STREQ(OSFuncCodeToName(301), "fsync()");
    EXPECT_TRUE(log.records().empty());
    for (uint32_t code : {293u, 295u, 256u, 302u}) {
        EXPECT_STREQ(OSFuncCodeToName(code), "????????");
    }
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 8u); // each with its register record
    const char* want[] = {"merrno(305) 293", "merrno(305) 295", "merrno(305) 256",
                          "merrno(305) 302"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(logtest::body(recs[2 * i]).rfind("\r\n\trip: ", 0), 0u);
        std::string b = logtest::body(recs[2 * i + 1]);
        EXPECT_EQ(b.substr(0, std::strlen(want[i]) + 12),
                  std::string(want[i]) + "\r\n\tstack :\r\n");
    }
}

} // namespace
