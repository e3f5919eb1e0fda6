// Query results from the engine simulator: rows of every engine type, continuation reads,
// the null bitmap, long texts, blobs through a real temporary file, the column and parameter
// questions, and row texts whose numbers and lengths do not hold.
#include "basekit/int_text.h"
#include "sqlgate/engine/engine_session.h"
#include "sqlgate/query/query_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Results : public QueryInEngine {
  protected:
    // Prepares and runs a statement answered with `r`.
    void run(ResultSet r) {
        enginesim::sim().set_responder([r](const Call&) { return Answer::rows(r); });
        ASSERT_EQ(QueryPrepare(query, "select NAZWA from KONTRAH", 25, nullptr), 0) << states();
        ASSERT_EQ(QueryExecute(query, &params.source, 0), 0) << states();
    }
    // Fetches a row: "end", or nothing for a row (ASSERTs on failure).
    bool fetch() {
        int32_t end = -1;
        EXPECT_EQ(QueryFetch(query, &end), 0) << states();
        return end == 1;
    }
    const char* value(int32_t column) {
        ResultColumn* c = nullptr;
        EXPECT_EQ(QueryColumn(query, column, &c), 0);
        return c != nullptr ? c->value : nullptr;
    }
    static int32_t packed_value(const char* v) {
        return static_cast<int32_t>(DecodeInt32AsMTxt(&v));
    }
    std::vector<std::string> reads() {
        std::vector<std::string> out;
        for (const std::string& s : sent())
            if (s.find("readfstr") != std::string::npos)
                out.push_back(s.substr(s.find("readfstr")));
        return out;
    }
};

TEST_F(Results, EveryEngineTypeInOneRow) {
    enginesim::sim().model().fillers = false;
    ResultSet r;
    r.columns = {{"T", 20},  {"S", -4},  {"I", -5},  {"R", -6},  {"D", -8},  {"TM", -9},
                 {"B", -10}, {"M", -11}, {"IT", -12}, {"IA", -13}, {"IP", -14}};
    r.rows = {{Value::text_of("abc"), Value::number(5), Value::number(-7), Value::real("2.5"),
               Value::date(2020, 1, 2), Value::time(12, 30, 0), Value::blob("k01"),
               Value::memo(77), Value::text_of("202001021230000"),
               Value::text_of("ADD000000000001"), Value::text_of("PUT000000000002")}};
    run(r);
    ASSERT_FALSE(fetch());
    EXPECT_STREQ(value(1), "abc");
    EXPECT_EQ(packed_value(value(2)), 5);
    EXPECT_EQ(packed_value(value(3)), -7);
    EXPECT_STREQ(value(4), "2.5");
    const char* d = value(5);
    EXPECT_EQ(static_cast<int32_t>(DecodeInt32AsMTxt(&d)), 2020);
    EXPECT_EQ(static_cast<int32_t>(DecodeInt32AsMTxt(&d)), 1);
    EXPECT_EQ(static_cast<int32_t>(DecodeInt32AsMTxt(&d)), 2);
    const char* t = value(6);
    EXPECT_EQ(static_cast<int32_t>(DecodeInt32AsMTxt(&t)), 12);
    const auto* blob = reinterpret_cast<const BlobTransfer*>(value(7));
    ASSERT_NE(blob, nullptr);
    EXPECT_STREQ(blob->key, "k01");
    EXPECT_EQ(blob->size_high, -1);
    int32_t memo = 0;
    memcpy(&memo, value(8), sizeof memo);
    EXPECT_EQ(memo, 77);
    EXPECT_STREQ(value(9), "202001021230000");
    EXPECT_STREQ(value(10), "ADD000000000001");
    EXPECT_STREQ(value(11), "PUT000000000002");
    // No row is left, and the end is reported again.
    EXPECT_TRUE(fetch());
    EXPECT_TRUE(fetch());
}

TEST_F(Results, NullBitmapOfAResultWithFillers) {
    ResultSet r;
    r.columns = {{"T", 20}, {"U", 20}, {"I", -5}, {"J", -5}, {"R", -6},
                 {"TM", -9}, {"D", -8}, {"M", -11}, {"IT", -12}};
    r.rows = {{Value::null(), Value::text_of("x"), Value::null(), Value::number(0), Value::null(),
               Value::null(), Value::null(), Value::null(), Value::null()},
              {Value::text_of(""), Value::text_of("y"), Value::number(5), Value::null(),
               Value::real("0"), Value::time(0, 0, 0), Value::date(2021, 5, 6), Value::memo(3),
               Value::text_of("202101010000000")}};
    run(r);
    EXPECT_NE(query->flags & QUERY_FILLERS, 0);
    ASSERT_FALSE(fetch());
    EXPECT_EQ(value(1), nullptr);   // empty text with its bit
    EXPECT_STREQ(value(2), "x");
    EXPECT_EQ(value(3), nullptr);   // INTEGER 0 with its bit
    ASSERT_NE(value(4), nullptr);   // INTEGER 0 without it
    EXPECT_EQ(packed_value(value(4)), 0);
    EXPECT_EQ(value(5), nullptr);   // REAL "0"
    EXPECT_EQ(value(6), nullptr);   // TIME 0:0:0
    EXPECT_EQ(value(7), nullptr);   // DATE 0,0,0 is NULL by itself
    EXPECT_EQ(value(8), nullptr);   // memo 0
    EXPECT_EQ(value(9), nullptr);   // IDTIME of "!"
    ASSERT_FALSE(fetch());
    // Without their bits the zeros of a real row stay values.
    EXPECT_STREQ(value(1), "");
    EXPECT_EQ(packed_value(value(3)), 5);
    EXPECT_EQ(value(4), nullptr);
    EXPECT_STREQ(value(5), "0");
    EXPECT_NE(value(6), nullptr);
    EXPECT_NE(value(7), nullptr);
    EXPECT_NE(value(8), nullptr);
    EXPECT_STREQ(value(9), "202101010000000");
    EXPECT_TRUE(fetch());
}

TEST_F(Results, TextsAcrossAnswersAreContinuedAtTheirOffset) {
    enginesim::sim().model().fillers = false;
    ResultSet r;
    r.columns = {{"A", 3000}, {"B", 100}, {"C", 63}, {"D", 64}};
    const std::string a(3050, 'a'), b(100, 'b'), c(63, 'c'), d(64, 'd');
    r.rows = {{Value::text_of(a), Value::text_of(b), Value::text_of(c), Value::text_of(d)},
              {Value::text_of(c), Value::text_of(d), Value::text_of(a), Value::text_of(b)}};
    run(r);
    sent();
    ASSERT_FALSE(fetch());
    EXPECT_EQ(std::string(value(1)), a);
    EXPECT_EQ(std::string(value(2)), b);
    EXPECT_EQ(std::string(value(3)), c);
    EXPECT_EQ(std::string(value(4)), d);
    const std::vector<std::string> first = reads();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "readfstr(3133,0,1,0)");
    // The 100-byte text started near the end of the first answer and went on where it stopped.
    EXPECT_EQ(first[1].rfind("readfstr(3133,2,0,", 0), 0u) << first[1];
    EXPECT_NE(first[1], "readfstr(3133,2,0,0)");
    ASSERT_FALSE(fetch());
    EXPECT_EQ(std::string(value(1)), c);
    EXPECT_EQ(std::string(value(3)), a);
    EXPECT_EQ(std::string(value(4)), b);
    EXPECT_TRUE(fetch());
}

TEST_F(Results, ColumnQuestions) {
    enginesim::sim().model().fillers = false;
    ResultSet r;
    r.columns = {{"REFERENC", 20}, {"KWOTA", -6}, {"F0000001", 5}, {"F0000002", 5}};
    enginesim::sim().set_responder([r](const Call&) { return Answer::rows(r); });
    ASSERT_EQ(QueryPrepare(query, "select NAZWA from KONTRAH", 25, nullptr), 0) << states();
    // Asked before any run, the questions describe the result first.
    int32_t count = 0;
    ASSERT_EQ(QueryColumnCount(query, &count), 0) << states();
    EXPECT_EQ(count, 3); // column 0, REFERENCE and KWOTA: the "F000000" names are dropped
    char name[10];
    ASSERT_EQ(QueryColumnName(query, 1, name, 10), 0);
    EXPECT_STREQ(name, "REFERENCE");
    EXPECT_EQ(QueryColumnName(query, 1, name, 9), -1);
    EXPECT_EQ(states(), "36 ");
    int16_t type = 0;
    ASSERT_EQ(QueryColumnType(query, 2, &type), 0);
    EXPECT_EQ(type, -6);
    int32_t length = -1;
    ASSERT_EQ(QueryColumnTextLength(query, 2, &length), 0);
    EXPECT_EQ(length, 0);
    ASSERT_EQ(QueryColumnTextLength(query, 1, &length), 0);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(QueryColumnType(query, 5, &type), -1);
    EXPECT_EQ(states(), "36 ");
    // The questions did not open a result.
    int32_t open = 1;
    ASSERT_EQ(QueryIsOpen(query, &open), 0);
    EXPECT_EQ(open, 0);
    EXPECT_EQ(QueryHasRow(query), -1);
    EXPECT_EQ(states(), "19 ");
}

TEST_F(Results, ParameterQuestions) {
    const char* sql = "select NAZWA from KONTRAH where NIP = ? and MIASTO = ?";
    ASSERT_EQ(QueryPrepare(query, sql, static_cast<int32_t>(strlen(sql)), nullptr), 0) << states();
    query->markers[0].flags |= MARKER_OUTPUT;
    int32_t count = 0;
    ASSERT_EQ(QueryParamCount(query, &count), 0);
    EXPECT_EQ(count, 2);
    int32_t output = -1;
    ASSERT_EQ(QueryParamInfo(query, 0, nullptr, &output, nullptr), 0);
    EXPECT_EQ(output, 1);
    EXPECT_EQ(QueryParamInfo(query, 2, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(states(), "29 ");
}

TEST_F(Results, ResultSizeWithAndWithoutReports) {
    ResultSet r;
    r.columns = {{"A", 5}};
    r.rows = {{Value::text_of("1")}, {Value::text_of("2")}, {Value::text_of("3")}};
    run(r);
    EXPECT_EQ(QueryResultSize(query, 1), 3);
    QueryCloseResult(query);
    EXPECT_EQ(QueryResultSize(query, 0), -1);
    EXPECT_EQ(states(), "");
    EXPECT_EQ(QueryResultSize(query, 1), -1);
    EXPECT_EQ(states(), "19 ");
    EXPECT_EQ(QueryFetch(query, nullptr), -1);
    EXPECT_EQ(states(), "19 ");
}

TEST_F(Results, BlobsThroughOneTemporaryFile) {
    enginesim::sim().model().fillers = false;
    enginesim::sim().model().blobs["k01"] = "0123456789";
    enginesim::sim().model().blobs["k02"] = "abcdefghij";
    ResultSet r;
    r.columns = {{"B", -10}};
    r.rows = {{Value::blob("k01")}, {Value::blob("k02")}};
    run(r);
    ASSERT_FALSE(fetch());
    auto* blob = reinterpret_cast<BlobTransfer*>(const_cast<char*>(value(1)));
    ASSERT_NE(blob, nullptr);
    char buffer[8];
    std::string got;
    for (int32_t want : {10, 6, 2}) {
        EXPECT_EQ(QueryReadBlob(query, blob, buffer, 4), want) << states();
        got.append(buffer, static_cast<size_t>(want < 4 ? want : 4));
    }
    EXPECT_EQ(got, "0123456789");
    EXPECT_EQ(QueryReadBlob(query, blob, buffer, 4), 0);
    const int64_t handle = blob->handle;
    EXPECT_NE(handle, 0);
    ASSERT_FALSE(fetch());
    auto* next = reinterpret_cast<BlobTransfer*>(const_cast<char*>(value(1)));
    EXPECT_EQ(next->handle, handle); // the same temporary file serves the next row
    EXPECT_STREQ(next->key, "k02");
    EXPECT_EQ(QueryReadBlob(query, next, buffer, 8), 10);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
}

int32_t two_pieces(void* data, const char* piece, int32_t length) {
    auto* got = static_cast<std::vector<std::string>*>(data);
    got->emplace_back(piece, static_cast<size_t>(length));
    return got->size() < 2 ? 1 : 0;
}

TEST_F(Results, LongTextInPiecesUntilTheCallbackStops) {
    enginesim::sim().model().fillers = false;
    const std::string text(5000, 'm');
    enginesim::sim().model().memos[77] = text;
    ResultSet r;
    r.columns = {{"M", -11}};
    r.rows = {{Value::memo(77)}};
    run(r);
    ASSERT_FALSE(fetch());
    std::vector<std::string> got;
    ASSERT_EQ(QueryReadText(query, 77, 0, two_pieces, &got), 0) << states();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0] + got[1], text.substr(0, got[0].size() + got[1].size()));
}

// Row texts whose numbers and lengths do not hold, placed in the script buffer as the answer
// of a first read: each fails with index 36 and reads nothing past the answer.
TEST_F(Results, MalformedRowTexts) {
    enginesim::sim().model().fillers = false;
    ResultSet r;
    r.columns = {{"T", 20}, {"R", -6}, {"B", -10}};
    run(r);
    auto p = [](int32_t v) { return enginesim::packed(v); };
    const std::string ok_row = p(1) + p(1) + "x" + p(1) + "5" + p(2) + "k1";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"negative text length", p(1) + p(-1)},
        {"text longer than 3 x 16383", p(1) + p(3 * 16383 + 1)},
        {"text past the answer", p(1) + p(10) + "abc"},
        {"long text piece longer than its value", p(1) + p(70) + p(80) + std::string(80, 'a')},
        {"long text piece past the answer", p(1) + p(70) + p(70) + std::string(10, 'a')},
        {"REAL longer than 512", p(1) + p(1) + "x" + p(513) + std::string(513, '1')},
        {"blob key longer than 40", p(1) + p(1) + "x" + p(1) + "5" + p(41) + std::string(41, 'k')},
        {"bad lead byte", p(1) + "\x80"},
    };
    for (const Case& k : cases) {
        memcpy(query->script, k.text.c_str(), k.text.size() + 1);
        query->flags |= QUERY_ROW_TEXT;
        query->row_position = 0;
        EXPECT_EQ(QueryFetch(query, nullptr), -1) << k.what;
        EXPECT_EQ(states(), "36 ") << k.what;
    }
    // The well-formed row for comparison.
    memcpy(query->script, ok_row.c_str(), ok_row.size() + 1);
    query->row_position = 0;
    EXPECT_EQ(QueryFetch(query, nullptr), 0) << states();
    EXPECT_STREQ(value(1), "x");
    // A bitmap bit beyond the columns.
    query->flags |= QUERY_FILLERS;
    const std::string bitmap = ok_row + p(1 << 5);
    memcpy(query->script, bitmap.c_str(), bitmap.size() + 1);
    query->row_position = 0;
    EXPECT_EQ(QueryFetch(query, nullptr), -1);
    EXPECT_EQ(states(), "36 ");
}

} // namespace
