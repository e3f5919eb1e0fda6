// Locale formats against Python's locale and time.strftime, under C.UTF-8 and under pl_PL.UTF-8
// compiled by localedef into the test's own LOCPATH; and the requests 5000 to 5002 answered to
// the simulated logic.
// The simulated server first: its own names of the message flags come before the macros.
#include "testing/simserver/evalhost_session.h"

#include "evalhost/evaluate.h"
#include "evalhost/locale_formats.h"
#include "evalhost/session.h"

#include "basekit/unicode.h"
#include "platform/event.h"
#include "platform/message_box.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOCALE_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(LOCALE_TEST_SANITIZED)
// glibc's newlocale keeps the list it builds from LOCPATH (set here for the compiled Polish
// locale) without freeing it; only those blocks are let pass.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}
#endif

namespace {

using namespace simserver;

// The Polish locale, compiled once into a directory of this binary.
const std::string& locale_dir() {
    static const std::string dir = [] {
        const std::string d = std::string(std::getenv("TMPDIR")) + "/locales";
        std::string out;
        zt::shell("/", "mkdir -p '" + d + "' && localedef -i pl_PL -f UTF-8 '" + d +
                           "/pl_PL.UTF-8' 2>&1; echo $?",
                  &out);
        return d;
    }();
    return dir;
}

struct Python {
    // One line per query, computed by Python under the locale.
    static std::vector<std::string> ask(const std::string& name, const std::string& program) {
        std::string out;
        zt::shell("/",
                  "LOCPATH='" + locale_dir() + "' python3 -c \"import locale,time,calendar\n"
                  "locale.setlocale(locale.LC_ALL,'" + name + "')\n" + program + "\"",
                  &out);
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
};

struct Numbers {
    const char* text;
    double value;
};
const Numbers kNumbers[] = {{"1234567.891", 1234567.891}, {"-1234.5", -1234.5},
                            {"0.004", 0.004},             {"999.996", 999.996},
                            {"12", 12.0}};
const int kDates[][3] = {{2020, 1, 2}, {1999, 12, 31}, {2024, 2, 29}, {2031, 7, 14}};

TEST(LocaleFormats, AgainstPython) {
    for (const char* name : {"C.UTF-8", "pl_PL.UTF-8"}) {
        SCOPED_TRACE(name);
        const bool polish = std::string(name) == "pl_PL.UTF-8";
        std::string program;
        for (const Numbers& n : kNumbers) {
            program += "print(locale.format_string('%.2f'," + std::to_string(n.value) +
                       ",grouping=True))\n";
            if (polish)
                program += "print(locale.currency(" + std::to_string(n.value) +
                           ",grouping=True))\n";
        }
        program += "print(time.strftime(locale.nl_langinfo(locale.T_FMT),(2020,1,2,7,5,9,0,1,0)))\n";
        for (const auto& d : kDates) {
            const std::string t = "(" + std::to_string(d[0]) + "," + std::to_string(d[1]) + "," +
                                  std::to_string(d[2]) + ",0,0,0,calendar.weekday(" +
                                  std::to_string(d[0]) + "," + std::to_string(d[1]) + "," +
                                  std::to_string(d[2]) + "),1,0)";
            program += "print(time.strftime(locale.nl_langinfo(locale.D_FMT)," + t + "))\n";
            program += "print(time.strftime('%d %B %Y'," + t + "))\n";
        }
        const auto want = Python::ask(name, program);
        ASSERT_FALSE(want.empty());
        setenv("LOCPATH", locale_dir().c_str(), 1);
        locale_t loc = newlocale(LC_ALL_MASK, name, nullptr);
        unsetenv("LOCPATH");
        ASSERT_NE(loc, nullptr);
        std::vector<std::string> got;
        for (const Numbers& n : kNumbers) {
            got.push_back(evalhost::locale_number(n.text, false, loc).value_or("?"));
            if (polish)
                got.push_back(evalhost::locale_number(n.text, true, loc).value_or("?"));
        }
        got.push_back(evalhost::locale_time(7, 5, 9, loc).value_or("?"));
        for (const auto& d : kDates) {
            got.push_back(evalhost::locale_date(d[0], d[1], d[2], false, loc).value_or("?"));
            got.push_back(evalhost::locale_date(d[0], d[1], d[2], true, loc).value_or("?"));
        }
        freelocale(loc);
        EXPECT_EQ(got, want);
    }
}

TEST(LocaleFormats, InputThatCannotBeFormatted) {
    locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    for (const char* bad : {"", "-", "12a", "1.2.3", "1e5", " 1"})
        EXPECT_FALSE(evalhost::locale_number(bad, false, loc)) << bad;
    EXPECT_FALSE(evalhost::locale_date(2020, 13, 1, false, loc));
    EXPECT_FALSE(evalhost::locale_date(2021, 2, 29, false, loc));
    EXPECT_FALSE(evalhost::locale_time(24, 0, 0, loc));
    EXPECT_EQ(evalhost::locale_number("9.995", false, loc), "10.00"); // rounded from the digits
    EXPECT_EQ(evalhost::date_picture("%d.%m.%Y"), "dd.MM.yyyy");
    EXPECT_EQ(evalhost::date_picture("%e %B %Y r."), "d MMMM yyyy 'r'.");
    freelocale(loc);
}

// ---- the requests, as the logic sends them ----

Bytes real_req(int32_t size, const std::string& digits, bool currency) {
    return MsgWriter(5000, 17).i32(8, size).text(12, digits).text(14, "").u8(16, currency).finish();
}
Bytes time_req(int32_t size, int hour, int minute, int second) {
    return MsgWriter(5001, 16).i32(8, size).u16(12, uint16_t(hour)).u8(14, uint8_t(minute))
        .u8(15, uint8_t(second)).finish();
}
Bytes date_req(int32_t size, int year, int month, int day, bool long_form) {
    return MsgWriter(5002, 18).i32(8, size).u16(12, uint16_t(year)).u8(14, uint8_t(month))
        .u8(15, uint8_t(day)).u8(16, 0).u8(17, long_form).finish();
}

class LocaleRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        HostSession& s = TheHostSession();
        delete s.wake;
        s = HostSession{};
        zplat::set_message_box_hook([](const zplat::MessageBoxRequest&, void*) { return 1; },
                                    nullptr);
        setenv("LOCPATH", locale_dir().c_str(), 1);
        setenv("LC_ALL", "pl_PL.UTF-8", 1);
    }
    void TearDown() override {
        CloseHostSession();
        HostSession& s = TheHostSession();
        delete s.wake;
        s = HostSession{};
        unsetenv("LOCPATH");
        unsetenv("LC_ALL");
        zplat::set_message_box_hook(nullptr, nullptr);
    }
};

TEST_F(LocaleRequests, AnswersInTheSystemsLetters) {
    EvalhostScript es;
    es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
    es.reattach_wait = ms(50);
    EvalEntry e;
    e.answer.result_str = "ok";
    for (const Bytes& m : {real_req(100, "-1234.5", true), real_req(100, "1234.5", false),
                           time_req(100, 7, 5, 9), date_req(100, 2020, 1, 2, true),
                           date_req(100, 2020, 13, 2, false), real_req(8, "1234.5", false),
                           real_req(15135, "1", false), real_req(15134, "1", false),
                           real_req(0, "1", false), real_req(-5, "1", false)}) {
        Nested n;
        n.request = m;
        n.reply_number = 5003;
        e.before.push_back(n);
    }
    es.table[{"", "", "x"}] = e;
    EvalhostSession sim(es);
    ASSERT_EQ(LoginToServer("127.0.0.1", sim.port(), "", "app1", true, nullptr, false, false,
                            false, nullptr),
              0);
    char text[8];
    int32_t w1, w2, kind;
    ASSERT_EQ(EvaluateOnServer(nullptr, nullptr, "x", &w1, &w2, &kind, nullptr, text, sizeof text,
                               false),
              1);
    const auto replies = sim.record().nested_replies();
    ASSERT_EQ(replies.size(), 10u);
    std::vector<std::pair<std::string, int>> got;
    for (const Bytes& r : replies) {
        MsgView v(r);
        const std::string zorva = v.text(8, 11).value_or("?");
        std::string utf8(zorva.size() * 3 + 1, '\0');
        utf8.resize(size_t(EX_MAZOVIA_To_UTF8(utf8.data(), zorva.c_str(), int32_t(zorva.size()))));
        got.emplace_back(utf8, v.u8(10).value_or(9));
    }
    const std::vector<std::pair<std::string, int>> want = {
        {"-1\u202f234,50 zł", 1}, {"1\u202f234,50", 1}, {"07:05:09", 1},
        {"02 stycznia 2020", 1},  {"", 0},              {"", 0}, // 8 bytes are too few
        {"", 0},                  {"1,00", 1},          {"", 0}, {"", 0}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(sim.failures().empty()) << ::testing::PrintToString(sim.failures());
}

} // namespace
