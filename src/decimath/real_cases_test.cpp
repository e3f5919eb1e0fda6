// Runs the generated case table (testdata/real_cases.txt, from tools/gen_real_cases.py),
// whose expected results were worked out independently with Python's decimal module and an
// exact model of the double-extended steps.
#include "decimath/real.h"
#include "decimath/real_convert.h"
#include "decimath/real_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

using dm_test::R;
using dm_test::same_value;

namespace {

struct Row {
    int line;
    std::vector<std::string> f; // fields before the text
    std::string text;           // between the bars, when present
};

const std::map<std::string, std::vector<Row>>& table() {
    static const auto rows = [] {
        std::map<std::string, std::vector<Row>> out;
        std::ifstream in(DECIMATH_TESTDATA "/real_cases.txt");
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            if (line.empty() || line[0] == '#')
                continue;
            Row row{n, {}, {}};
            const auto bar = line.find('|');
            if (bar != std::string::npos)
                row.text = line.substr(bar + 1, line.rfind('|') - bar - 1);
            std::istringstream fields(line.substr(0, bar));
            for (std::string w; fields >> w;)
                row.f.push_back(w);
            out[row.f[0]].push_back(row);
        }
        return out;
    }();
    return rows;
}

const std::vector<Row>& rows(const char* op) {
    static const std::vector<Row> none;
    auto it = table().find(op);
    return it == table().end() ? none : it->second;
}

int g_last_code;
void record_code(int code) {
    g_last_code = code;
}

int code_for(const std::string& status) {
    return status == "200" ? 131 : status == "205" ? 132 : 0;
}

uint64_t bits_of(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

double double_of(const std::string& hex) {
    const uint64_t b = std::stoull(hex, nullptr, 16);
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}

class RealCases : public dm_test::RealStateTest {};

TEST_F(RealCases, TableIsPresent) {
    for (const char* op : {"add",      "dif",      "mul",    "div",   "cmp2",  "cmp1",   "cmpl",
                           "cmpu",     "round",    "toreal", "todbl", "toint", "toint8", "fromint",
                           "fromuint", "fromint8", "parse",  "fmt",   "fmt3",  "fmt1",   "fmt2"})
        EXPECT_FALSE(rows(op).empty()) << "no rows for " << op;
}

// Both the in-place and the three-operand forms, with the code given to the error procedure.
TEST_F(RealCases, Arithmetic) {
    using Op = real* (*)(real*, const real*);
    using Op2 = real* (*)(real*, const real*, const real*);
    const struct {
        const char* name;
        Op op;
        Op2 op2;
    } ops[] = {{"add", real_add, real_add2},
               {"dif", real_dif, real_dif2},
               {"mul", real_mult, real_mult2},
               {"div", real_div, real_div2}};
    real_set_err_proc(record_code);
    for (const auto& o : ops) {
        for (const Row& row : rows(o.name)) {
            const real a = R(row.f[1]), b = R(row.f[2]), want = R(row.f[3]);
            real got = a;
            g_last_code = 0;
            EXPECT_EQ(o.op(&got, &b), &got);
            EXPECT_TRUE(same_value(got, want)) << o.name << " line " << row.line;
            EXPECT_EQ(g_last_code, code_for(row.f[4])) << o.name << " line " << row.line;
            real d;
            memset(&d, 0xA5, sizeof d);
            EXPECT_EQ(o.op2(&d, &a, &b), &d);
            EXPECT_TRUE(same_value(d, want)) << o.name << "2 line " << row.line;
        }
    }
}

TEST_F(RealCases, Comparisons) {
    for (const Row& row : rows("cmp2")) {
        const real a = R(row.f[1]), b = R(row.f[2]);
        EXPECT_EQ(real_cmp2(&a, &b), std::stoi(row.f[3])) << "line " << row.line;
    }
    real_set_err_proc(record_code);
    g_last_code = 0;
    for (const Row& row : rows("cmp1")) {
        const real a = R(row.f[1]), b = R(row.f[2]);
        EXPECT_EQ(real_cmp1(&a, &b), std::stoi(row.f[3])) << "line " << row.line;
    }
    EXPECT_EQ(g_last_code, 0) << "real_cmp1 reported a status";
    for (const Row& row : rows("cmpl")) {
        const real a = R(row.f[1]);
        EXPECT_EQ(real_cmp_long(&a, std::stoi(row.f[2])), std::stoi(row.f[3]))
            << "line " << row.line;
    }
    for (const Row& row : rows("cmpu")) {
        const real a = R(row.f[1]);
        EXPECT_EQ(real_cmp_ulong(&a, (unsigned)std::stoul(row.f[2])), std::stoi(row.f[3]))
            << "line " << row.line;
    }
}

TEST_F(RealCases, RoundingToPlaces) {
    for (const Row& row : rows("round")) {
        const real a = R(row.f[1]), want = R(row.f[4]);
        const int places = std::stoi(row.f[2]), mode = std::stoi(row.f[3]);
        real got = a;
        real_set_rm(mode);
        EXPECT_EQ(real_round(&got, places), &got);
        EXPECT_TRUE(same_value(got, want)) << "line " << row.line;
        if (mode == 3) {
            got = a;
            real_round_chop(&got, places);
            EXPECT_TRUE(same_value(got, want)) << "chop, line " << row.line;
        }
        if (mode == 1 && places == 0) {
            got = a;
            real_round_floor(&got);
            EXPECT_TRUE(same_value(got, want)) << "floor, line " << row.line;
        }
    }
}

TEST_F(RealCases, DoubleConversions) {
    for (const Row& row : rows("toreal")) {
        real got;
        to_real(&got, double_of(row.f[1]));
        EXPECT_TRUE(same_value(got, R(row.f[2]))) << "line " << row.line;
    }
    for (const Row& row : rows("todbl")) {
        const real a = R(row.f[1]);
        const double want = double_of(row.f[2]), got = real_to_double(&a);
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(got)) << "line " << row.line;
        else
            EXPECT_EQ(bits_of(got), bits_of(want)) << "line " << row.line << ": " << got;
    }
}

TEST_F(RealCases, Integers) {
    for (const Row& row : rows("toint")) {
        const real a = R(row.f[1]);
        EXPECT_EQ(real_to_int(&a), std::stoi(row.f[2])) << "line " << row.line;
    }
    for (const Row& row : rows("toint8")) {
        const real a = R(row.f[1]);
        int8 got = 12345;
        EXPECT_EQ(real_to_t_int8(&got, &a), &got);
        EXPECT_EQ(got, std::stoll(row.f[2])) << "line " << row.line;
    }
    for (const Row& row : rows("fromint")) {
        real got;
        EXPECT_EQ(int_to_real(&got, std::stoi(row.f[1])), &got);
        EXPECT_TRUE(same_value(got, R(row.f[2]))) << "line " << row.line;
    }
    for (const Row& row : rows("fromuint")) {
        real got;
        uint_to_real(&got, (unsigned)std::stoul(row.f[1]));
        EXPECT_TRUE(same_value(got, R(row.f[2]))) << "line " << row.line;
    }
    for (const Row& row : rows("fromint8")) {
        real got;
        const int8 n = std::stoll(row.f[1]);
        real* res = t_int8_to_real(&got, &n);
        EXPECT_EQ(res, row.f[3] == "1" ? &got : nullptr) << "line " << row.line;
        EXPECT_TRUE(same_value(got, R(row.f[2]))) << "line " << row.line;
    }
}

TEST_F(RealCases, Parsing) {
    for (const Row& row : rows("parse")) {
        real got;
        memset(&got, 0xA5, sizeof got);
        EXPECT_EQ(string_to_real(&got, row.text.c_str()), std::stoi(row.f[2]))
            << "line " << row.line;
        EXPECT_TRUE(same_value(got, R(row.f[1]))) << "line " << row.line;
    }
}

TEST_F(RealCases, TextForms) {
    for (const char* op : {"fmt", "fmt3"}) {
        for (const Row& row : rows(op)) {
            real_set_rm(std::stoi(row.f[1]));
            const real a = R(row.f[2]);
            const int w = std::stoi(row.f[3]), d = std::stoi(row.f[4]);
            const int sep = std::stoi(row.f[5]), pt = std::stoi(row.f[6]);
            const char* got =
                op[3] ? real_to_string3(&a, w, d, sep, pt) : real_to_string(&a, w, d, sep, pt);
            EXPECT_EQ(got, row.text) << op << " line " << row.line;
        }
    }
    for (const Row& row : rows("fmt1")) {
        real_set_rm(std::stoi(row.f[1]));
        const real a = R(row.f[2]);
        EXPECT_EQ(real_to_string1(&a), row.text) << "line " << row.line;
    }
    real_set_rm(0); // the full form always chops, whatever the mode
    for (const Row& row : rows("fmt2")) {
        const real a = R(row.f[1]);
        EXPECT_EQ(real_to_string2(&a), row.text) << "line " << row.line;
    }
}

} // namespace
