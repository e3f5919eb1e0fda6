// Binding parameters and executing statements with them, over the engine double, which records
// the parameter texts the engine would receive.
#include "sqlgate/binding.h"
#include "sqlgate/connect.h"
#include "sqlgate/diag_api.h"
#include "sqlgate/diag_testing.h"
#include "sqlgate/execute.h"
#include "sqlgate/handles.h"
#include "sqlgate/param_spool.h"
#include "sqlgate/records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kSelect = "SELECT * FROM T WHERE A=? AND B=? AND C=?";
constexpr const char* kCall = "CALL P(?,?,?)";
constexpr const char* kLong = "INSERT INTO L VALUES(?,?)";
constexpr const char* kDefault = "CALL D(?,?)";

class Params : public zt::TempDirTest {
  protected:
    void SetUp() override {
        record_path = tmp.file("record.txt");
        const std::string path = tmp.write(
            "scenario.txt",
            "record " + record_path + "\n" + "prepare " + std::string(kSelect) +
                " => A 10 0; B -5 0\n" + "markers " + kSelect +
                " => 10 in Klient -; -5 in - -; -6 in - -\n" + "prepare " + kCall + " => \n" +
                "markers " + kCall + " => 10 in A -; 10 out B -; -5 out C -\n" +
                "outvalue 1 => ABCDEFGH\n" + "outvalue 2 => 42\n" + "prepare " + kLong + " => \n" +
                "markers " + kLong + " => -10 in Obraz -; 20 in Opis -\n" + "prepare " + kDefault +
                " => \n" + "markers " + kDefault + " => 10 in Rabat 'zero'; 10 in Kod -\n");
        setenv("SQLGATE_DOUBLE_SCENARIO", path.c_str(), 1);
        EngineLinkDllMain(nullptr, 1);
        HandleRegistryInit();
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLDriverConnectBody(dbc, nullptr, (SQLCHAR*)"UID=u;PWD=p;AS=1;ASNAME=a", SQL_NTS,
                                       nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }
    void TearDown() override {
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
        SQLDisconnectBody(dbc);
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        HandleRegistryDone();
        EngineLinkDllMain(nullptr, 0);
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
    }
    std::string state(std::string* message = nullptr) {
        SQLCHAR s[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[600] = {};
        SQLSMALLINT length = 0;
        if (SQLGetDiagRecBody(SQL_HANDLE_STMT, stmt, 1, s, &native, text, sizeof text, &length) !=
            SQL_SUCCESS)
            return "";
        if (message)
            *message = reinterpret_cast<char*>(text);
        return reinterpret_cast<char*>(s);
    }
    // The record's lines of the parameter traffic since the last call.
    std::vector<std::string> traffic() {
        std::vector<std::string> out;
        std::ifstream in(record_path);
        size_t n = 0;
        for (std::string l; std::getline(in, l); ++n)
            if (n >= seen && (l.rfind("Param ", 0) == 0 || l.rfind("Output ", 0) == 0 ||
                              l.rfind("QueryExecute", 0) == 0))
                out.push_back(l);
        seen = n;
        return out;
    }
    SQLRETURN exec(const char* text) {
        traffic();
        return SQLExecDirectBody(stmt, (SQLCHAR*)text, SQL_NTS);
    }
    template <class F> void with_stmt(F f) {
        auto* s = static_cast<StmtRecord*>(
            HandleLock(reinterpret_cast<uintptr_t>(stmt), HANDLE_TYPE_STMT, 0));
        f(s);
        HandleUnlock(s->header.slot_number);
    }
    static uint32_t word_of(const std::string& line) {
        const auto at = line.find("word=");
        return at == std::string::npos
                   ? 0
                   : static_cast<uint32_t>(strtoul(line.c_str() + at + 5, nullptr, 16));
    }
    std::string record_path;
    size_t seen = 0;
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
};

TEST_F(Params, BindingRulesAndRefusals) {
    char buf[16] = "x";
    SQLLEN ind = SQL_NTS;
    struct Case {
        SQLUSMALLINT number;
        SQLSMALLINT io, c_type, sql_type;
        SQLULEN size;
        const char* state;
    } cases[] = {
        {1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 10, "HYC00"},
        {2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, "HY104"},
        {3, 3, SQL_C_CHAR, SQL_VARCHAR, 10, "HY105"},
        {0, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, "07009"},
        {4, SQL_PARAM_INPUT, 12345, SQL_VARCHAR, 10, "HY092"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQLBindParameterBody(stmt, c.number, c.io, c.c_type, c.sql_type, c.size, 0, buf,
                                       sizeof buf, &ind),
                  SQL_ERROR)
            << c.state;
        EXPECT_EQ(state(), c.state);
        // A refused binding leaves no record behind.
        with_stmt([](StmtRecord* s) {
            EXPECT_EQ(s->apd.record_count, 0);
            EXPECT_EQ(s->ipd.record_count, 0);
        });
    }
    EXPECT_EQ(SQLBindParameterBody(stmt, 2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_WLONGVARCHAR, 100,
                                   0, buf, sizeof buf, &ind),
              SQL_SUCCESS);
    EXPECT_EQ(SQLBindParameterBody(stmt, 1, SQL_PARAM_INPUT_OUTPUT, SQL_C_DEFAULT, SQL_TIMESTAMP, 0,
                                   3, buf, sizeof buf, &ind),
              SQL_SUCCESS);
    with_stmt([&](StmtRecord* s) {
        EXPECT_EQ(s->apd.record_count, 2);
        EXPECT_EQ(s->ipd.record_count, 3);
        EXPECT_EQ(s->apd.records[2].c_type, SQL_C_WCHAR);
        EXPECT_EQ(s->apd.records[2].data_ptr, buf);
        EXPECT_EQ(s->apd.records[2].octet_length, 16);
        EXPECT_EQ(s->apd.records[2].indicator_ptr, &ind);
        auto* ipd = static_cast<IpdRec*>(s->ipd.records);
        EXPECT_EQ(ipd[2].sql_type, SQL_WLONGVARCHAR);
        EXPECT_EQ(ipd[2].length, 100u);
        EXPECT_EQ(ipd[1].sql_type, SQL_TYPE_TIMESTAMP);
        EXPECT_EQ(ipd[1].scale, 3);
        EXPECT_EQ(ipd[1].parameter_type, SQL_PARAM_INPUT_OUTPUT);
        EXPECT_EQ(s->apd.records[1].c_type, SQL_C_TYPE_TIMESTAMP);
    });
    // A refusal on a record below the counts keeps them and the other bindings.
    EXPECT_EQ(SQLBindParameterBody(stmt, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 1, 0, buf,
                                   (SQLLEN)1 << 40, &ind),
              SQL_ERROR);
    EXPECT_EQ(state(), "HY000");
    with_stmt([&](StmtRecord* s) {
        EXPECT_EQ(s->apd.record_count, 2);
        EXPECT_EQ(s->ipd.record_count, 3);
    });
    EXPECT_EQ(
        SQLBindParameterBody(dbc, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 1, 0, buf, 1, &ind),
        SQL_INVALID_HANDLE);
}

TEST_F(Params, InputValuesReachTheEngineAsTexts) {
    char name[] = "O'Brien";
    SQLINTEGER number = -17;
    double real = 2.5;
    SQLLEN nts = SQL_NTS, null = SQL_NULL_DATA;
    ASSERT_EQ(SQLBindParameterBody(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name,
                                   0, &nts),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameterBody(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number,
                                   0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameterBody(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real,
                                   0, nullptr),
              SQL_SUCCESS);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)kSelect, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLNumParamsBody(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 3);
    traffic();
    EXPECT_EQ(SQLExecuteBody(stmt), SQL_SUCCESS);
    EXPECT_EQ(traffic(), (std::vector<std::string>{
                             "QueryExecute query=1 resume=0",
                             "Param 0 type=10 word=0x40000008 text='O\\'Brien'",
                             "Param 1 type=-5 word=0x3 text=-17",
                             "Param 2 type=-6 word=0x4 text=2.50",
                             "QueryExecute query=1 resume=0 -> 0",
                         }));
    // The result is open now: another execution is refused until it is closed.
    EXPECT_EQ(exec(kSelect), SQL_ERROR);
    EXPECT_EQ(state(), "24000");
    EXPECT_EQ(SQLCloseCursorBody(stmt), SQL_SUCCESS);
    // NULL through the indicator.
    ASSERT_EQ(SQLBindParameterBody(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name,
                                   0, &null),
              SQL_SUCCESS);
    EXPECT_EQ(exec(kSelect), SQL_SUCCESS);
    EXPECT_EQ(traffic()[1], "Param 0 type=10 word=0x40000000 text=''");
    EXPECT_EQ(SQLCloseCursorBody(stmt), SQL_SUCCESS);
    // A marker left unbound, and a parameter array.
    ASSERT_EQ(SQLFreeStmtBody(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(exec(kSelect), SQL_ERROR);
    EXPECT_EQ(state(), "07002");
    ASSERT_EQ(SQLBindParameterBody(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real,
                                   0, nullptr),
              SQL_SUCCESS);
    // (the statement attribute refuses arrays; the descriptor's own field is what would set it)
    with_stmt([](StmtRecord* s) { s->apd.array_size = 2; });
    EXPECT_EQ(exec(kSelect), SQL_ERROR);
    EXPECT_EQ(state(), "HYC00");
}

TEST_F(Params, OutputValuesComeBackCutToTheirColumnSize) {
    char in[] = "wejscie";
    char inout[16] = "abc";
    SQLINTEGER out = 0;
    SQLLEN in_len = SQL_NTS, inout_len = SQL_NTS, out_len = 0;
    ASSERT_EQ(SQLBindParameterBody(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, in, 0,
                                   &in_len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameterBody(stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0,
                                   inout, sizeof inout, &inout_len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameterBody(stmt, 3, SQL_PARAM_OUTPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &out,
                                   0, &out_len),
              SQL_SUCCESS);
    EXPECT_EQ(exec(kCall), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(state(), "01004");
    const auto lines = traffic();
    ASSERT_EQ(lines.size(), 7u);
    // The output-only marker asks for its default; the input texts are the engine's encoding.
    EXPECT_EQ(lines[1], "Param 0 type=10 word=0x40000007 text='wejscie'");
    EXPECT_EQ(lines[2], "Param 1 type=10 word=0x40000003 text='abc'");
    EXPECT_EQ(lines[3], "Param 2 type=-5 word=0x20000000 text=~~");
    EXPECT_EQ(lines[4], "Output 1 ABCDEFGH -> 0x0");
    EXPECT_EQ(lines[5], "Output 2 42 -> 0x0");
    EXPECT_STREQ(inout, "ABCDE");
    EXPECT_EQ(inout_len, 5);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(out_len, 4);
    with_stmt([](StmtRecord* s) { EXPECT_EQ(s->state_flags & 1, 0); });
}

TEST_F(Params, DefaultsAndTheirAbsence) {
    char a[] = "x";
    SQLLEN use_default = SQL_DEFAULT_PARAM;
    ASSERT_EQ(SQLBindParameterBody(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, a, 0,
                                   &use_default),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameterBody(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, a, 0,
                                   &use_default),
              SQL_SUCCESS);
    std::string message;
    EXPECT_EQ(exec(kDefault), SQL_ERROR);
    EXPECT_EQ(state(&message), "07S01");
    EXPECT_NE(message.find("Parametr Kod nie ma zdefiniowanej wartości domyślnej"),
              std::string::npos)
        << message;
    const auto lines = traffic();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Param 0 type=10 word=0x20000000 text='zero'");
}

TEST_F(Params, LongValuesTravelAsFilesNamedInTheScript) {
    std::string blob(10000, '\0');
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<char>(i * 7);
    SQLLEN blob_len = static_cast<SQLLEN>(blob.size()), null = SQL_NULL_DATA;
    char text[] = "opis";
    SQLLEN text_len = SQL_NTS;
    ASSERT_EQ(SQLBindParameterBody(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                   100000, 0, blob.data(), 0, &blob_len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameterBody(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text,
                                   0, &text_len),
              SQL_SUCCESS);
    EXPECT_EQ(exec(kLong), SQL_SUCCESS);
    auto lines = traffic();
    ASSERT_EQ(lines.size(), 4u);
    // The path is the system's form with every backslash doubled, and the file holds the bytes.
    std::string fnv;
    {
        uint64_t h = 1469598103934665603ull;
        for (unsigned char c : blob) {
            h ^= c;
            h *= 1099511628211ull;
        }
        char hex[24];
        snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        fnv = hex;
    }
    EXPECT_NE(lines[1].find("path=C:\\\\"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(".tmp bytes=10000 fnv=" + fnv), std::string::npos) << lines[1];
    EXPECT_EQ(word_of(lines[1]) & 0x44000000u, 0u) << "neither quoted nor NULL";
    // A NULL long value is an empty file marked as NULL.
    ASSERT_EQ(SQLBindParameterBody(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                   100000, 0, blob.data(), 0, &null),
              SQL_SUCCESS);
    EXPECT_EQ(exec(kLong), SQL_SUCCESS);
    lines = traffic();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(word_of(lines[1]) & 0x44000000u, 0x04000000u) << lines[1];
    EXPECT_NE(lines[1].find("bytes=0 "), std::string::npos) << lines[1];
}

TEST_F(Params, DataAtExecutionInPieces) {
    std::string token1 = "first", token2 = "second";
    SQLLEN at_exec = SQL_DATA_AT_EXEC, len_at_exec = SQL_LEN_DATA_AT_EXEC(0);
    SQLINTEGER n = 0;
    ASSERT_EQ(SQLBindParameterBody(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0,
                                   token1.data(), 0, &at_exec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameterBody(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0,
                                   nullptr),
              SQL_SUCCESS);
    double real = 1;
    ASSERT_EQ(SQLBindParameterBody(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0,
                                   token2.data(), 0, &len_at_exec),
              SQL_SUCCESS);
    (void)real;
    EXPECT_EQ(exec(kSelect), SQL_NEED_DATA);
    // Data before SQLParamData named the parameter ends the data at execution.
    EXPECT_EQ(SQLPutDataBody(stmt, (SQLPOINTER) "ab", 2), SQL_ERROR);
    EXPECT_EQ(state(), "HY000");
    SQLPOINTER token = nullptr;
    EXPECT_EQ(SQLParamDataBody(stmt, &token), SQL_ERROR);
    EXPECT_EQ(state(), "HY010");

    EXPECT_EQ(exec(kSelect), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamDataBody(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, token1.data());
    EXPECT_EQ(SQLPutDataBody(stmt, (SQLPOINTER) "Ala ", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLPutDataBody(stmt, (SQLPOINTER) "ma kota", 7), SQL_SUCCESS);
    ASSERT_EQ(SQLParamDataBody(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, token2.data());
    // Text for a REAL marker goes in unquoted, so it must be a number.
    EXPECT_EQ(SQLPutDataBody(stmt, (SQLPOINTER) "-7.5", 4), SQL_SUCCESS);
    EXPECT_EQ(SQLParamDataBody(stmt, &token), SQL_SUCCESS);
    const auto lines = traffic();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "QueryExecute query=1 resume=0",
                         "Param 0 type=10 word=0x8000000",
                         "QueryExecute query=1 resume=0 -> 1 at=0",
                         "QueryExecute query=1 resume=1",
                         // Cut to the marker's text kind of 10 characters.
                         "Param 0 type=10 word=0x4000000a text='Ala ma kot'",
                         "Param 1 type=-5 word=0x1 text=0",
                         "Param 2 type=-6 word=0x8000000",
                         "QueryExecute query=1 resume=1 -> 1 at=2",
                         "QueryExecute query=1 resume=1",
                         "Param 2 type=-6 word=0x4 text=-7.5",
                         "QueryExecute query=1 resume=1 -> 0",
                     }));
    with_stmt([](StmtRecord* s) { EXPECT_EQ(s->spool, nullptr); });
}

TEST_F(Params, DataAtExecutionRefusals) {
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    char token[4];
    SQLINTEGER n = 0;
    double real = 0;
    ASSERT_EQ(SQLBindParameterBody(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, token,
                                   0, &at_exec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameterBody(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0,
                                   nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameterBody(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &real,
                                   0, nullptr),
              SQL_SUCCESS);
    SQLPOINTER got = nullptr;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, SQLLEN>> pieces;
        SQLRETURN put_rc;
        const char* state;
    } cases[] = {
        {"a default", {{"", SQL_DEFAULT_PARAM}}, SQL_ERROR, "07S01"},
        {"length -7", {{"", -7}}, SQL_ERROR, "HY090"},
        // More than the script can carry is refused, not cut without a word.
        {"7001 bytes", {{std::string(7001, 'a'), 7001}}, SQL_SUCCESS, "22001"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(exec(kSelect), SQL_NEED_DATA) << c.what;
        ASSERT_EQ(SQLParamDataBody(stmt, &got), SQL_NEED_DATA) << c.what;
        for (const auto& [bytes, length] : c.pieces)
            EXPECT_EQ(SQLPutDataBody(stmt, (SQLPOINTER)bytes.data(), length), c.put_rc) << c.what;
        if (c.put_rc == SQL_ERROR) {
            EXPECT_EQ(state(), c.state) << c.what;
            EXPECT_EQ(SQLParamDataBody(stmt, &got), SQL_ERROR) << c.what;
            EXPECT_EQ(state(), "HY010") << c.what;
        } else {
            EXPECT_EQ(SQLParamDataBody(stmt, &got), SQL_ERROR) << c.what;
            EXPECT_EQ(state(), c.state) << c.what;
        }
        with_stmt([](StmtRecord* s) { EXPECT_EQ(s->spool, nullptr); });
    }
}

TEST_F(Params, DescribingParameters) {
    ASSERT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)kSelect, SQL_NTS), SQL_SUCCESS);
    const HandleValue v = reinterpret_cast<uintptr_t>(stmt);
    int16_t type = 0, output = 9, length = 0;
    int32_t size = 0;
    char name[32];
    EXPECT_EQ(OdbcDescribeParam(v, 1, &type, &size, &output, name, sizeof name, &length),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(output, 0);
    EXPECT_STREQ(name, "Klient");
    EXPECT_EQ(length, 6);
    EXPECT_EQ(OdbcDescribeParam(v, 1, &type, &size, &output, name, 4, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "Kli");
    EXPECT_EQ(length, 6);
    EXPECT_EQ(state(), "01004");
    EXPECT_EQ(OdbcDescribeParam(v, 2, &type, &size, &output, name, sizeof name, &length),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(OdbcDescribeParam(v, 4, &type, &size, &output, name, sizeof name, &length),
              SQL_ERROR);
    EXPECT_EQ(state(), "07009");
}

} // namespace
