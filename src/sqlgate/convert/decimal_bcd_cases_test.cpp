// Runs the generated case table (testdata/bcd_cases.txt, from tools/gen_bcd_cases.py), whose
// expected results were worked out with exact rational arithmetic: the parse, the integer
// rounding and range rules, and an exact model of the extended-precision steps of the double
// and float conversions with their flags.
#include "sqlgate/convert/decimal_bcd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    int line;
    std::vector<std::string> f; // fields before the text
    std::string text;           // between the bars, \xHH decoded
};

std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

const std::map<std::string, std::vector<Row>>& table() {
    static const auto rows = [] {
        std::map<std::string, std::vector<Row>> out;
        std::ifstream in(SQLGATE_CONVERT_TESTDATA "/bcd_cases.txt");
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            if (line.empty() || line[0] == '#')
                continue;
            Row row{n, {}, {}};
            const auto bar = line.find('|');
            if (bar != std::string::npos)
                row.text = decode(line.substr(bar + 1, line.rfind('|') - bar - 1));
            std::istringstream fields(line.substr(0, bar));
            for (std::string w; fields >> w;)
                row.f.push_back(w);
            out[row.f[0]].push_back(row);
        }
        return out;
    }();
    return rows;
}

const std::vector<Row>& rows(const char* kind) {
    const auto it = table().find(kind);
    static const std::vector<Row> none;
    return it == table().end() ? none : it->second;
}

// The 18 decimal digits, sign byte and power of a row, from field `at` on.
PackedDecimal decimal_of(const Row& r, size_t at) {
    PackedDecimal d;
    std::memset(&d, 0, sizeof d);
    const std::string& digits = r.f[at];
    for (int i = 0; i < 18; ++i) {
        const unsigned digit = digits[17 - i] - '0';
        d.digits[i / 2] |= static_cast<uint8_t>(i % 2 ? digit << 4 : digit);
    }
    d.sign = static_cast<uint8_t>(std::stoul(r.f[at + 1], nullptr, 16));
    d.power = static_cast<int16_t>(std::stoi(r.f[at + 2]));
    return d;
}

std::string where(const Row& r) { return r.f[1] + " (line " + std::to_string(r.line) + ")"; }

TEST(DecimalBcdCases, TableIsThere) {
    for (const char* kind : {"parse", "int", "bcdint", "dbl", "flt", "pow"})
        EXPECT_FALSE(rows(kind).empty()) << kind;
}

TEST(DecimalBcdCases, Parse) {
    for (const Row& r : rows("parse")) {
        PackedDecimal got;
        std::memset(&got, 0x5A, sizeof got);
        const int result = NumTextToBcd(r.text.c_str(), &got);
        ASSERT_EQ(result, std::stoi(r.f[2])) << where(r);
        const PackedDecimal want = decimal_of(r, 3);
        EXPECT_EQ(0, std::memcmp(&got, &want, sizeof got)) << where(r);
    }
}

TEST(DecimalBcdCases, TextToInt64) {
    for (const Row& r : rows("int")) {
        int64_t got = 0x5A5A5A5A5A5A5A5A;
        EXPECT_EQ(NumTextToInt64(r.text.c_str(), &got), std::stoi(r.f[2])) << where(r);
        if (r.f[3] == "-")
            EXPECT_EQ(got, 0x5A5A5A5A5A5A5A5A) << where(r);
        else
            EXPECT_EQ(got, std::stoll(r.f[3])) << where(r);
    }
}

TEST(DecimalBcdCases, BcdToInt64) {
    for (const Row& r : rows("bcdint")) {
        const PackedDecimal d = decimal_of(r, 2);
        int64_t got = 0x5A5A5A5A5A5A5A5A;
        EXPECT_EQ(BcdToInt64(&d, &got), std::stoul(r.f[5], nullptr, 16)) << where(r);
        if (r.f[6] == "-")
            EXPECT_EQ(got, 0x5A5A5A5A5A5A5A5A) << where(r);
        else
            EXPECT_EQ(got, std::stoll(r.f[6])) << where(r);
    }
}

TEST(DecimalBcdCases, BcdToDouble) {
    for (const Row& r : rows("dbl")) {
        const PackedDecimal d = decimal_of(r, 2);
        uint64_t bits = 0x5A5A5A5A5A5A5A5A;
        double got;
        std::memcpy(&got, &bits, sizeof got);
        EXPECT_EQ(BcdToDouble(&d, &got), std::stoul(r.f[5], nullptr, 16)) << where(r);
        std::memcpy(&bits, &got, sizeof bits);
        const uint64_t want = r.f[6] == "-" ? 0x5A5A5A5A5A5A5A5A : std::stoull(r.f[6], nullptr, 16);
        EXPECT_EQ(bits, want) << where(r) << " got " << got;
    }
}

TEST(DecimalBcdCases, BcdToFloat) {
    for (const Row& r : rows("flt")) {
        const PackedDecimal d = decimal_of(r, 2);
        uint32_t bits = 0x5A5A5A5A;
        float got;
        std::memcpy(&got, &bits, sizeof got);
        EXPECT_EQ(BcdToFloat(&d, &got), std::stoul(r.f[5], nullptr, 16)) << where(r);
        std::memcpy(&bits, &got, sizeof bits);
        const uint32_t want =
            r.f[6] == "-" ? 0x5A5A5A5A : static_cast<uint32_t>(std::stoul(r.f[6], nullptr, 16));
        EXPECT_EQ(bits, want) << where(r) << " got " << got;
    }
}

TEST(DecimalBcdCases, PowerOfTen) {
    for (const Row& r : rows("pow")) {
        const long double v = PowerOfTenExt(std::stoi(r.f[2]));
        uint64_t mantissa;
        uint16_t sign_exp;
        std::memcpy(&mantissa, &v, 8);
        std::memcpy(&sign_exp, reinterpret_cast<const char*>(&v) + 8, 2);
        EXPECT_EQ(sign_exp, std::stoul(r.f[3], nullptr, 16)) << where(r);
        EXPECT_EQ(mantissa, std::stoull(r.f[4], nullptr, 16)) << where(r);
    }
}

} // namespace
