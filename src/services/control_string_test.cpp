// The control-string interpreter: one table of strings, parameters, expected text and result.
#include "services/control_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ControlParam num(int32_t v) { return {CONTROL_PARAM_INT, v, nullptr}; }
ControlParam text(const char* t) { return {CONTROL_PARAM_TEXT, 0, t}; }

struct Case {
    const char* control;
    std::vector<ControlParam> params;
    const char* expected;
    int result; // -1: the length of `expected`
};

std::string run(const char* control, const std::vector<ControlParam>& params, int* result,
                std::size_t size = 256) {
    std::vector<char> out(size + 1, '#');
    *result =
        RunControlString(out.data(), size, control, params.data(), static_cast<int>(params.size()));
    EXPECT_EQ(out[size], '#') << "written past the output's size";
    return out.data();
}

TEST(ControlString, Table) {
    const Case cases[] = {
        {"%p0%d copies", {num(3)}, "3 copies", 8},
        {"%i%p0%d", {num(3)}, "4", -1},
        {"%i%p2%d", {num(0), num(0), num(3)}, "3", -1},
        {"%i%p1%d", {num(0), num(9)}, "10", -1},
        {"%{65}%c", {}, "A", -1},
        {"%'x'%c", {}, "x", -1},
        {"%[1F]%d", {}, "31", -1},
        {"%[1f]%d", {}, "31", -1},
        {"%'-'%(5)", {}, "-----", -1},
        {"%'*'%{3}%()", {}, "***", -1},
        {"%'*'%{3}%(0)", {}, "***", -1},
        {"%p0%{1}%>%?many%eone%;", {num(2)}, "many", -1},
        {"%p0%{1}%>%?many%eone%;", {num(1)}, "one", -1},
        {"%p0%?yes%;", {num(0)}, "", 0},
        {"%p0%?yes%;", {num(1)}, "yes", -1},
        {"%{1}%?a%eb", {}, "", 0}, // an else marker with no "%;" after it
        {"%{7}%{3}%/%d", {}, "2", -1},
        {"%{7}%{0}%/%d", {}, "7", -1},
        {"%{-7}%{3}%m%d", {}, "-2", -1}, // -23 % 3, the "-" taken as a digit
        {"%{0}%{3}%/%d", {}, "0", -1},
        {"%{7}%{3}%m%d", {}, "1", -1},
        {"%{7}%{0}%m%d", {}, "7", -1},
        {"%{2147483647}%{1}%+%d", {}, "-2147483648", -1},
        {"%[80000000]%{0}%{1}%-%/%d", {}, "-2147483648", -1}, // wraps, no trap
        {"%{12}%{10}%&%d %{12}%{10}%|%d %{12}%{10}%^%d", {}, "8 14 6", -1},
        {"%{1}%{2}%<%d%{1}%{2}%>%d%{2}%{2}%=%d", {}, "101", -1},
        {"%{1}%{0}%A%d%{1}%{0}%O%d%{0}%!%d%{0}%~%d", {}, "011-1", -1},
        {"%{5}%u%*%d", {}, "25", -1},
        {"%{5}%{6}%@%d", {}, "5", -1},
        {"%{5}%va%ga%ga%*%d", {}, "25", -1},
        {"%ga%d", {}, "5", -1}, // the variables outlive the call
        {"%{9}%Vb%gb%+%d", {}, "18", -1},
        {"%{44}%{31}%T%{31}%t%d", {}, "44", -1},
        {"%{1}%{32}%T", {}, "", 0},
        {"%{1}%vA", {}, "", 0},
        {"%p0%vn%0%'*'%c%gn%{1}%-%u%vn%N0", {num(3)}, "***", -1},
        {"%{0}%Z1no%1yes", {}, "yes", -1},
        {"%{1}%Z1no%1yes", {}, "noyes", -1},
        {"%J1skipped%1shown", {}, "shown", -1},
        {"%J2never", {}, "", 0},
        {"%Jx", {}, "", 0},
        {"abc%Rdef", {}, "abc", 3},
        {"abc%", {}, "abc", 3},
        {"100%%", {}, "100%", -1},
        {"%5d", {}, "d", -1}, // label 5, then the text "d"
        {"%p0%:-5d|", {num(42)}, "42   |", -1},
        {"%p0%:+d", {num(42)}, "+42", -1},
        {"%p0%.3x", {num(10)}, "00a", -1},
        {"%p0%:#o %p1%X", {num(8), num(255)}, "010 FF", -1},
        {"%p0%:5.3d", {num(7)}, "  007", -1},
        {"%p0%:-3c|", {num('z')}, "z  |", -1},
        {"lpr -P%p1%s -#%p0%d %p2%s",
         {num(2), text("hp"), text("/tmp/f")},
         "lpr -Php -#2 /tmp/f",
         -1},
        {"%p0%s", {num(5)}, "", 0},        // an integer has no text
        {"%p0%d", {text("x")}, "0", -1},   // a text is 0 to a number
        {"%p0%:ld", {num(-3)}, "-3", -1},  // a length modifier is passed over
        {"%p5%d", {num(1)}, "0", -1},      // beyond the parameters
        {"%d|", {}, "|", -1},              // an empty stack: nothing written
        {"ab%p0%.3q", {num(1)}, "ab", -1}, // no conversion character: the text ends
        {"%c%@%!", {}, "", 0},
        {"%{1}%{2}%{3}%{4}%{5}%{6}%{7}%{8}%{9}%{10}%{11}%{12}%{13}%{14}%{15}%{16}%{17}%{18}"
         "%{19}%{20}%{21}%{22}%{23}%{24}%{25}%{26}%{27}%{28}%{29}%{30}%{31}%{32}%{33}%{34}"
         "%{35}%{36}%d",
         {},
         "36",
         -1},
        {"%{1}%{2}%{3}%{4}%{5}%{6}%{7}%{8}%{9}%{10}%{11}%{12}%{13}%{14}%{15}%{16}%{17}%{18}"
         "%{19}%{20}%{21}%{22}%{23}%{24}%{25}%{26}%{27}%{28}%{29}%{30}%{31}%{32}%{33}%{34}"
         "%{35}%{36}%{37}%d",
         {},
         "",
         0},
        {"%0%J0", {}, "", 0},                    // loops for ever: stopped
        {"%p0%s", {text("%p1%d")}, "%p1%d", -1}, // a parameter's text is not interpreted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        int result = -5;
        std::string out = run(c.control, c.params, &result);
        EXPECT_EQ(out, c.expected);
        int want = c.result >= 0 ? c.result : static_cast<int>(std::string(c.expected).size());
        EXPECT_EQ(result, want);
    }
}

TEST(ControlString, OutputIsCutAtItsSizeAndTerminated) {
    int result = 0;
    std::vector<ControlParam> params = {num(123456), text("a-long-printer-name")};
    struct Cut {
        const char* control;
        std::size_t size;
        const char* expected;
    };
    for (const Cut& c :
         {Cut{"abcdef", 4, "abc"}, Cut{"%p0%d", 4, "123"}, Cut{"%p0%:20d", 6, "12345"},
          Cut{"%p1%s", 8, "a-long-"}, Cut{"%'x'%(1000)", 10, "xxxxxxxxx"},
          Cut{"%p0%:-99999999999d!", 5, "1234"}, Cut{"ab", 1, ""}}) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(run(c.control, params, &result, c.size), c.expected);
        EXPECT_EQ(result, static_cast<int>(std::string(c.expected).size()));
    }
    char none[1] = {'#'};
    EXPECT_EQ(RunControlString(none, 0, "abc", nullptr, 0), 0);
    EXPECT_EQ(none[0], '#');
    char out[8] = "zzz";
    EXPECT_EQ(RunControlString(out, sizeof out, nullptr, nullptr, 0), 0);
    EXPECT_EQ(out[0], '\0');
}

} // namespace
