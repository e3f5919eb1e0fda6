// Runs the generated case table of the number and timestamp converters (testdata/
// conv_cases.txt, from tools/gen_conv_cases.py): the integer converters around every C type's
// boundaries, SQL_C_NUMERIC under several precisions and scales, and microseconds since 1970
// against Python's UTC calendar.
#include "sqlgate/convert/conv_datetime.h"
#include "sqlgate/convert/conv_numbers.h"
#include "sqlgate/convert/conv_testing.h"

#include <fstream>
#include <map>
#include <sstream>

namespace {

struct Row {
    int line;
    std::vector<std::string> f;
    std::string text;
};

std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<Row> rows(const std::string& kind) {
    std::vector<Row> out;
    std::ifstream in(SQLGATE_CONVERT_TESTDATA "/conv_cases.txt");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#')
            continue;
        Row row{n, {}, {}};
        const auto bar = line.find('|');
        row.text = decode(line.substr(bar + 1, line.rfind('|') - bar - 1));
        std::istringstream fields(line.substr(0, bar));
        for (std::string w; fields >> w;)
            row.f.push_back(w);
        if (row.f[0] == kind)
            out.push_back(row);
    }
    return out;
}

std::string where(const Row& r) { return "line " + std::to_string(r.line) + " |" + r.text + "|"; }

using conv_test::diag;

class ConverterCases : public conv_test::Converters {};

template <typename T> std::string le(const std::string& decimal) {
    if constexpr (std::is_signed_v<T>)
        return conv_test::bytes_of(static_cast<T>(std::stoll(decimal)));
    else
        return conv_test::bytes_of(static_cast<T>(std::stoull(decimal)));
}

TEST_F(ConverterCases, IntegerTypesAroundTheirRanges) {
    const std::map<std::string, std::pair<ConverterFn, std::string (*)(const std::string&)>>
        types = {
            {"tinyint", {TextToTinyInt, le<int8_t>}},   {"utinyint", {TextToUTinyInt, le<uint8_t>}},
            {"short", {TextToShort, le<int16_t>}},      {"ushort", {TextToUShort, le<uint16_t>}},
            {"long", {TextToLong, le<int32_t>}},        {"ulong", {TextToULong, le<uint32_t>}},
            {"sbigint", {TextToSBigInt, le<int64_t>}},  {"ubigint", {TextToUBigInt, le<uint64_t>}},
            {"bit", {TextToBit, le<uint8_t>}},
        };
    const auto all = rows("int");
    ASSERT_GT(all.size(), 1000u);
    for (const Row& r : all) {
        const auto& [fn, encode] = types.at(r.f[1]);
        const auto o = run(fn, r.text, 8, 0, 0, 0, 8);
        EXPECT_EQ(o.result, std::stoi(r.f[2])) << r.f[1] << " " << where(r);
        if (r.f[3] != "-") {
            EXPECT_EQ(o.bytes, encode(r.f[3])) << r.f[1] << " " << where(r);
        }
        EXPECT_EQ(o.diags, diag(std::stoi(r.f[4]))) << r.f[1] << " " << where(r);
    }
}

TEST_F(ConverterCases, NumericUnderPrecisionAndScale) {
    const auto all = rows("num");
    ASSERT_GT(all.size(), 500u);
    for (const Row& r : all) {
        const int prec = std::stoi(r.f[1]), scale = std::stoi(r.f[2]);
        const auto o = run(TextToNumeric, r.text, 19, 0, prec, scale, 19);
        EXPECT_EQ(o.result, std::stoi(r.f[3])) << prec << "," << scale << " " << where(r);
        if (r.f[4] != "-") {
            SQL_NUMERIC_STRUCT n;
            ASSERT_EQ(o.bytes.size(), sizeof n);
            memcpy(&n, o.bytes.data(), sizeof n);
            EXPECT_EQ(n.precision, prec & 0xFF);
            EXPECT_EQ(n.scale, static_cast<SQLSCHAR>(scale));
            EXPECT_EQ(n.sign, std::stoi(r.f[4])) << where(r);
            uint64_t mag = 0;
            for (int i = 7; i >= 0; --i)
                mag = mag << 8 | n.val[i];
            EXPECT_EQ(mag, std::stoull(r.f[5])) << prec << "," << scale << " " << where(r);
            for (int i = 8; i < 16; ++i)
                EXPECT_EQ(n.val[i], 0);
        }
        EXPECT_EQ(o.diags, diag(std::stoi(r.f[6]))) << where(r);
    }
}

TEST_F(ConverterCases, MicrosecondsAgainstTheUtcCalendar) {
    const auto all = rows("micros");
    ASSERT_GT(all.size(), 100u);
    for (const Row& r : all) {
        const auto o = run(MicrosToTimestamp, r.text, 16, 0, 0, 0, 16);
        EXPECT_EQ(o.result, std::stoi(r.f[1])) << where(r);
        if (r.f[2] != "-") {
            SQL_TIMESTAMP_STRUCT t;
            ASSERT_EQ(o.bytes.size(), sizeof t);
            memcpy(&t, o.bytes.data(), sizeof t);
            const std::string got = std::to_string(t.year) + " " + std::to_string(t.month) + " " +
                                    std::to_string(t.day) + " " + std::to_string(t.hour) + " " +
                                    std::to_string(t.minute) + " " + std::to_string(t.second) +
                                    " " + std::to_string(t.fraction);
            std::string want;
            for (int i = 2; i < 9; ++i)
                want += (i > 2 ? " " : "") + r.f[i];
            EXPECT_EQ(got, want) << where(r);
        }
        EXPECT_EQ(o.diags, diag(std::stoi(r.f[9]))) << where(r);
    }
}

} // namespace
