// Driver information, environment, statement and connection attributes through the entry
// points, on a connection made with the engine double.
#include "sqlgate/conn_attrs.h"
#include "sqlgate/connect.h"
#include "sqlgate/diag_api.h"
#include "sqlgate/diag_testing.h"
#include "sqlgate/env_stmt_attrs.h"
#include "sqlgate/handles.h"
#include "sqlgate/info.h"
#include "testing/sqlgate_double/engine_double.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string state_of(SQLSMALLINT type, SQLHANDLE h, int record = 1) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[600] = {};
    SQLSMALLINT length = 0;
    if (SQLGetDiagRecBody(type, h, static_cast<SQLSMALLINT>(record), state, &native, message,
                          sizeof message, &length) != SQL_SUCCESS)
        return "";
    return reinterpret_cast<char*>(state);
}

std::string message_of(SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[600] = {};
    SQLSMALLINT length = 0;
    SQLGetDiagRecBody(type, h, 1, state, &native, message, sizeof message, &length);
    return reinterpret_cast<char*>(message);
}

class Attrs : public zt::TempDirTest {
  protected:
    void SetUp() override { start("dbname salesapp\neval user(11)+','+user(10) => 7.3,anna\n"); }
    void start(const std::string& scenario) {
        record = tmp.file("record.txt");
        const std::string path = tmp.write("scenario.txt", "record " + record + "\n" + scenario);
        setenv("SQLGATE_DOUBLE_SCENARIO", path.c_str(), 1);
        EngineLinkDllMain(nullptr, 1);
        HandleRegistryInit();
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    void TearDown() override {
        SQLDisconnectBody(dbc);
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        HandleRegistryDone();
        EngineLinkDllMain(nullptr, 0);
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
    }
    void connect(const char* keys = "DSN=sales;UID=anna;PWD=p;AS=1;ASNAME=salesapp_long") {
        ASSERT_EQ(SQLDriverConnectBody(dbc, nullptr, (SQLCHAR*)keys, SQL_NTS, nullptr, 0, nullptr,
                                       SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS)
            << message_of(SQL_HANDLE_DBC, dbc);
    }
    SQLHANDLE stmt() {
        SQLHANDLE s = nullptr;
        EXPECT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
        return s;
    }
    std::string record;
    SQLHANDLE env = nullptr, dbc = nullptr;
};

// ---- SQLGetInfo --------------------------------------------------------------------------

TEST_F(Attrs, EveryConstantAnswerMatchesTheExpectedTable) {
    std::ifstream in(std::string(SQLGATE_EXPORT_LISTS) + "/testdata/get_info_expected.txt");
    ASSERT_TRUE(in) << "expected table missing";
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        unsigned type = 0;
        std::string kind;
        f >> type >> kind;
        ++rows;
        SQLSMALLINT length = -1;
        if (kind == "text") {
            const std::string want = line.substr(line.find('|') + 1,
                                                 line.rfind('|') - line.find('|') - 1);
            char narrow[64] = {};
            EXPECT_EQ(SQLGetInfoBody(dbc, static_cast<SQLUSMALLINT>(type), narrow, sizeof narrow,
                                     &length),
                      SQL_SUCCESS)
                << type;
            EXPECT_EQ(std::string(narrow), want) << type;
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(want.size())) << type;
            char16_t wide[64] = {};
            EXPECT_EQ(SQLGetInfoWBody(dbc, static_cast<SQLUSMALLINT>(type), wide, sizeof wide,
                                      &length),
                      SQL_SUCCESS);
            EXPECT_EQ(std::u16string(wide), std::u16string(want.begin(), want.end())) << type;
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(2 * want.size())) << type;
        } else {
            uint64_t value = 0;
            const uint64_t want = std::stoull(line.substr(line.rfind('\t') + 1));
            EXPECT_EQ(SQLGetInfoBody(dbc, static_cast<SQLUSMALLINT>(type), &value, 8, &length),
                      SQL_SUCCESS)
                << type;
            EXPECT_EQ(value, want) << type;
            EXPECT_EQ(length, kind == "u16" ? 2 : 4) << type;
        }
    }
    EXPECT_EQ(rows, 169);
    // Outside the table, among them the handles, the ODBC version and the manager's version.
    for (unsigned type : {3u, 4u, 5u, 10u, 76u, 135u, 171u, 173u, 5000u, 9999u, 10006u, 10020u,
                          10023u, 65535u}) {
        SQLUINTEGER v = 0;
        EXPECT_EQ(SQLGetInfoBody(dbc, static_cast<SQLUSMALLINT>(type), &v, 4, nullptr), SQL_ERROR)
            << type;
        EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc), "HYC00") << type;
    }
}

TEST_F(Attrs, InfoTextEdgeCases) {
    char narrow[16];
    SQLSMALLINT length = 0;
    // SQL_DBMS_NAME into 6 bytes: 5 characters, length 9, 01004; in both forms.
    EXPECT_EQ(SQLGetInfoBody(dbc, SQL_DBMS_NAME, narrow, 6, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(narrow, "Zorva");
    EXPECT_EQ(length, 9);
    EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc), "01004");
    char16_t wide[64];
    EXPECT_EQ(SQLGetInfoWBody(dbc, SQL_DBMS_NAME, wide, 12, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wide), u"Zorva");
    EXPECT_EQ(length, 18);
    // SQL_DRIVER_VER wide into 100 bytes: length 24.
    EXPECT_EQ(SQLGetInfoWBody(dbc, SQL_DRIVER_VER, wide, 100, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 24);
    // A null value pointer, a buffer length below 1: only the length, 01004.
    EXPECT_EQ(SQLGetInfoBody(dbc, SQL_DRIVER_NAME, nullptr, 0, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(length, 13);
    narrow[0] = 'x';
    EXPECT_EQ(SQLGetInfoBody(dbc, SQL_DRIVER_NAME, narrow, 0, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(narrow[0], 'x');
    // Numbers with a null value pointer store nothing and succeed.
    EXPECT_EQ(SQLGetInfoBody(dbc, SQL_MAX_IDENTIFIER_LEN, nullptr, 0, &length), SQL_SUCCESS);
    SQLUSMALLINT sixteen = 0;
    EXPECT_EQ(SQLGetInfoBody(dbc, SQL_MAX_IDENTIFIER_LEN, &sixteen, 2, &length), SQL_SUCCESS);
    EXPECT_EQ(sixteen, 8);
    EXPECT_EQ(length, 2);
    // A statement handle is not a connection.
    SQLHANDLE s = nullptr;
    connect();
    s = stmt();
    EXPECT_EQ(SQLGetInfoBody(s, SQL_DBMS_NAME, narrow, 16, &length), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetInfoWBody(s, SQL_DBMS_NAME, narrow, 16, &length), SQL_INVALID_HANDLE);
}

TEST_F(Attrs, ConnectionTextsComeFromTheConnection) {
    char text[64];
    SQLSMALLINT length = 0;
    // Before connecting: no name, and the engine's answers fail with HY000.
    EXPECT_EQ(SQLGetInfoBody(dbc, SQL_DATA_SOURCE_NAME, text, 64, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    for (SQLUSMALLINT type : {SQL_DATABASE_NAME, SQL_USER_NAME, SQL_DBMS_VER}) {
        EXPECT_EQ(SQLGetInfoBody(dbc, type, text, 64, &length), SQL_ERROR) << type;
        EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc), "HY000") << type;
    }
    connect("DSN=sales;UID=Łucja;PWD=p;AS=1;ASNAME=salesapp_long");
    const struct {
        SQLUSMALLINT type;
        const char* narrow;
        const char16_t* wide;
    } cases[] = {
        {SQL_DATA_SOURCE_NAME, "sales", u"sales"},
        {SQL_SERVER_NAME, "sales", u"sales"},
        {SQL_DATABASE_NAME, "salesapp", u"salesapp"},
        {SQL_USER_NAME, "Łucja", u"Łucja"},
        {SQL_DBMS_VER, "7.3,anna", u"7.3,anna"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SQLGetInfoBody(dbc, c.type, text, 64, &length), SQL_SUCCESS) << c.type;
        EXPECT_STREQ(text, c.narrow) << c.type;
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(c.narrow)));
        char16_t wide[64];
        EXPECT_EQ(SQLGetInfoWBody(dbc, c.type, wide, sizeof wide, &length), SQL_SUCCESS);
        EXPECT_EQ(std::u16string(wide), c.wide) << c.type;
    }
    // The user name cut inside a two-byte character: whole characters only.
    EXPECT_EQ(SQLGetInfoBody(dbc, SQL_USER_NAME, text, 2, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 6);
}

TEST_F(Attrs, AFailedVersionEvaluationGivesAnEmptyText) {
    TearDown();
    start("evalstatus user(11)+','+user(10) => 338\n");
    connect();
    char text[64] = "x";
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfoBody(dbc, SQL_DBMS_VER, text, 64, &length), SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0);
}

// ---- Environment attributes ----------------------------------------------------------------

TEST_F(Attrs, EnvironmentAttributes) {
    SQLINTEGER v = -1;
    EXPECT_EQ(SQLSetEnvAttrBody(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLGetEnvAttrBody(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, SQL_OV_ODBC3);
    // Connections allocated afterwards start as ODBC 2 with tripled sizes; the old one not.
    SQLHANDLE later = nullptr;
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DBC, env, &later), SQL_SUCCESS);
    auto flags = [](SQLHANDLE h) {
        auto* d = static_cast<DbcRecord*>(HandleLock(reinterpret_cast<uintptr_t>(h), 2, 0));
        const uint16_t f = d->flags;
        HandleUnlock(d->header.slot_number);
        return f;
    };
    EXPECT_EQ(flags(later) & 0x9, 0x9);
    EXPECT_EQ(flags(dbc) & 0x9, 0);
    EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DBC, later), SQL_SUCCESS);
    const struct {
        SQLINTEGER attribute;
        intptr_t value;
        SQLRETURN rc;
        const char* state;
    } sets[] = {
        {SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3, SQL_SUCCESS, ""},
        {SQL_ATTR_ODBC_VERSION, 380, SQL_SUCCESS, ""},
        {SQL_ATTR_CONNECTION_POOLING, 0, SQL_SUCCESS, ""},
        {SQL_ATTR_CONNECTION_POOLING, 1, SQL_ERROR, "HY000"},
        {SQL_ATTR_CP_MATCH, 0, SQL_ERROR, "HY000"},
        {SQL_ATTR_OUTPUT_NTS, 1, SQL_SUCCESS, ""},
        {SQL_ATTR_OUTPUT_NTS, 0, SQL_ERROR, "HYC00"},
        {3, 0, SQL_ERROR, "HY090"},
    };
    for (const auto& c : sets) {
        EXPECT_EQ(SQLSetEnvAttrBody(env, c.attribute, (SQLPOINTER)c.value, 0), c.rc) << c.attribute;
        EXPECT_EQ(state_of(SQL_HANDLE_ENV, env), c.state) << c.attribute;
    }
    const struct {
        SQLINTEGER attribute;
        SQLINTEGER value;
    } gets[] = {{SQL_ATTR_CONNECTION_POOLING, 0}, {SQL_ATTR_CP_MATCH, 0}, {SQL_ATTR_OUTPUT_NTS, 1}};
    for (const auto& c : gets) {
        v = -1;
        EXPECT_EQ(SQLGetEnvAttrBody(env, c.attribute, &v, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(SQLGetEnvAttrBody(env, 3, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_ENV, env), "HY090");
    EXPECT_NE(message_of(SQL_HANDLE_ENV, env).find("0x3"), std::string::npos);
    EXPECT_EQ(SQLGetEnvAttrBody(dbc, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_INVALID_HANDLE);
}

// ---- Statement attributes ------------------------------------------------------------------

TEST_F(Attrs, StatementAttributesSetAndRead) {
    connect();
    SQLHANDLE s = stmt();
    const HandleValue sv = reinterpret_cast<uintptr_t>(s);
    auto with_type = [&](int type) {
        return static_cast<uint64_t>((sv & ~(0xFull << 20)) | (static_cast<uint64_t>(type) << 20));
    };
    int marker = 0;
    void* p = &marker;
    const struct {
        SQLINTEGER attribute;
        intptr_t set;       // value given
        SQLRETURN set_rc;
        const char* set_state;
        uint64_t read;      // the answer afterwards
        SQLINTEGER width;   // its string length
    } cases[] = {
        {SQL_ATTR_ASYNC_ENABLE, 0, SQL_SUCCESS, "", 0, 8},
        {SQL_ATTR_ASYNC_ENABLE, 1, SQL_ERROR, "HYC00", 0, 8},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS_WITH_INFO, "01S02", 0, 8},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, "01S02", 1, 8},
        {SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON, SQL_SUCCESS, "", 1, 8},
        {SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_SUCCESS_WITH_INFO, "01S02", 1, 8},
        {SQL_ATTR_ROW_BIND_TYPE, 24, SQL_SUCCESS, "", 24, 8},
        {SQL_ROWSET_SIZE, 7, SQL_SUCCESS, "", 7, 4},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, (intptr_t)p, SQL_SUCCESS, "", (uintptr_t)p, 8},
        {SQL_ATTR_PARAM_BIND_TYPE, 16, SQL_SUCCESS, "", 16, 8},
        {SQL_ATTR_PARAM_OPERATION_PTR, (intptr_t)p + 1, SQL_SUCCESS, "", (uintptr_t)p + 1, 8},
        {SQL_ATTR_PARAM_STATUS_PTR, (intptr_t)p + 2, SQL_SUCCESS, "", (uintptr_t)p + 2, 8},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, (intptr_t)p + 3, SQL_SUCCESS, "", (uintptr_t)p + 3, 8},
        {SQL_ATTR_PARAMSET_SIZE, 5, SQL_ERROR, "HYC00", 1, 8},
        {SQL_ATTR_PARAMSET_SIZE, 1, SQL_SUCCESS, "", 1, 8},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, (intptr_t)p + 4, SQL_SUCCESS, "", (uintptr_t)p + 4, 8},
        {SQL_ATTR_ROW_OPERATION_PTR, (intptr_t)p + 5, SQL_SUCCESS, "", (uintptr_t)p + 5, 8},
        {SQL_ATTR_ROW_STATUS_PTR, (intptr_t)p + 6, SQL_SUCCESS, "", (uintptr_t)p + 6, 8},
        {SQL_ATTR_ROWS_FETCHED_PTR, (intptr_t)p + 7, SQL_SUCCESS, "", (uintptr_t)p + 7, 8},
        {SQL_ATTR_ROW_ARRAY_SIZE, 3, SQL_SUCCESS, "", 3, 8},
        {SQL_ATTR_ROW_ARRAY_SIZE, (intptr_t)0x100000005, SQL_SUCCESS_WITH_INFO, "", 5, 8},
        {SQL_ATTR_METADATA_ID, 1, SQL_SUCCESS, "", 1, 8},
        {SQL_ATTR_METADATA_ID, 2, SQL_ERROR, "HY000", 1, 8},
        {SQL_ATTR_METADATA_ID, 0, SQL_SUCCESS, "", 0, 8},
        {kStmtAttrExtendedCatalog, 1, SQL_SUCCESS, "", 1, 4},
        {kStmtAttrExtendedCatalog, 7, SQL_SUCCESS, "", 1, 4},
        {kStmtAttrExtendedCatalog, 0, SQL_SUCCESS, "", 0, 4},
        // Stored before the range check.
        {SQL_ROWSET_SIZE, (intptr_t)0x100000002, SQL_ERROR, "HY000", 2, 4},
        {SQL_ATTR_ROW_BIND_TYPE, (intptr_t)0x100000009, SQL_ERROR, "HY000", 9, 8},
        {SQL_ATTR_IMP_ROW_DESC, 0, SQL_ERROR, "HY092", with_type(HANDLE_TYPE_IRD), 8},
        {SQL_ATTR_IMP_PARAM_DESC, 0, SQL_ERROR, "HY092", with_type(HANDLE_TYPE_IPD), 8},
        {SQL_ATTR_APP_ROW_DESC, 0, SQL_SUCCESS, "", with_type(HANDLE_TYPE_ARD), 8},
        {SQL_ATTR_APP_PARAM_DESC, 0, SQL_SUCCESS, "", with_type(HANDLE_TYPE_APD), 8},
        {SQL_ATTR_CURSOR_SCROLLABLE, 0, SQL_ERROR, "HY092", 0, 8},
        {SQL_ATTR_CURSOR_SENSITIVITY, 0, SQL_ERROR, "HY092", 1, 8},
    };
    for (int wide = 0; wide < 2; ++wide) {
        for (const auto& c : cases) {
            const SQLRETURN rc = wide ? SQLSetStmtAttrWBody(s, c.attribute, (SQLPOINTER)c.set, 0)
                                      : SQLSetStmtAttrBody(s, c.attribute, (SQLPOINTER)c.set, 0);
            EXPECT_EQ(rc, c.set_rc) << c.attribute << " = " << c.set;
            EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), c.set_state) << c.attribute;
            uint64_t value = 0xDEADDEADDEADDEADull;
            SQLINTEGER length = 0;
            const SQLRETURN get = wide ? SQLGetStmtAttrWBody(s, c.attribute, &value, 8, &length)
                                       : SQLGetStmtAttrBody(s, c.attribute, &value, 8, &length);
            EXPECT_EQ(get, SQL_SUCCESS) << c.attribute;
            if (c.width == 4)
                value &= 0xFFFFFFFFull; // four bytes written, the rest left as it was
            EXPECT_EQ(value, c.read) << c.attribute;
            EXPECT_EQ(length, c.width) << c.attribute;
        }
    }
    // The refused attributes, in both directions.
    for (SQLINTEGER a : {SQL_ATTR_QUERY_TIMEOUT, SQL_ATTR_MAX_ROWS, SQL_ATTR_NOSCAN,
                         SQL_ATTR_MAX_LENGTH, SQL_ATTR_KEYSET_SIZE, SQL_ATTR_SIMULATE_CURSOR,
                         SQL_ATTR_USE_BOOKMARKS, SQL_ATTR_ENABLE_AUTO_IPD,
                         SQL_ATTR_FETCH_BOOKMARK_PTR}) {
        uint64_t value = 0;
        EXPECT_EQ(SQLSetStmtAttrBody(s, a, (SQLPOINTER)30, 0), SQL_ERROR) << a;
        EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HYC00") << a;
        EXPECT_EQ(SQLGetStmtAttrBody(s, a, &value, 8, nullptr), SQL_ERROR) << a;
        EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HYC00") << a;
    }
    EXPECT_EQ(SQLSetStmtAttrBody(s, SQL_ATTR_ROW_NUMBER, (SQLPOINTER)1, 0), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HYC00");
    uint64_t value = 0;
    EXPECT_EQ(SQLGetStmtAttrBody(s, 12345, &value, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY092");
    EXPECT_EQ(SQLGetStmtAttrBody(s, SQL_ATTR_CURSOR_TYPE, nullptr, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY000");
    EXPECT_EQ(SQLGetStmtAttrBody(dbc, SQL_ATTR_CURSOR_TYPE, &value, 8, nullptr),
              SQL_INVALID_HANDLE);

    // An explicit ARD: read back as its own value, its fields the ones set; 0 goes back to the
    // implicit one, whose fields were kept.
    SQLHANDLE desc = nullptr;
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttrBody(s, SQL_ATTR_APP_ROW_DESC, desc, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtAttrBody(s, SQL_ATTR_APP_ROW_DESC, &value, 8, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, reinterpret_cast<uintptr_t>(desc));
    EXPECT_EQ(SQLGetStmtAttrBody(s, SQL_ATTR_ROW_ARRAY_SIZE, &value, 8, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(SQLSetStmtAttrBody(s, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)4, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttrBody(s, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtAttrBody(s, SQL_ATTR_APP_ROW_DESC, &value, 8, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, with_type(HANDLE_TYPE_ARD));
    EXPECT_EQ(SQLGetStmtAttrBody(s, SQL_ATTR_ROW_ARRAY_SIZE, &value, 8, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 5u);
    // Another statement's implicit descriptor is refused (HY017).
    SQLHANDLE other = stmt();
    EXPECT_EQ(SQLSetStmtAttrBody(s, SQL_ATTR_APP_PARAM_DESC,
                                 (SQLPOINTER)((reinterpret_cast<uintptr_t>(other) & ~(0xFull << 20)) |
                                              (6ull << 20)),
                                 0),
              SQL_ERROR);
    EXPECT_EQ(state_of(SQL_HANDLE_STMT, s), "HY017");
}

// ---- Connection attributes -----------------------------------------------------------------

TEST_F(Attrs, ConnectionAttributes) {
    const struct {
        SQLINTEGER attribute;
        SQLRETURN get_rc;
        const char* get_state;
        uint64_t value;
        SQLINTEGER width;
    } gets[] = {
        {SQL_ATTR_ASYNC_ENABLE, SQL_SUCCESS, "", 0, 8},
        {SQL_ATTR_ACCESS_MODE, SQL_SUCCESS, "", SQL_MODE_READ_ONLY, 4},
        {SQL_ATTR_AUTOCOMMIT, SQL_SUCCESS, "", 1, 4},
        {SQL_ATTR_LOGIN_TIMEOUT, SQL_ERROR, "HYC00", 0, 0},
        {SQL_ATTR_TRANSLATE_LIB, SQL_ERROR, "HYC00", 0, 0},
        {SQL_ATTR_TRANSLATE_OPTION, SQL_ERROR, "HYC00", 0, 0},
        {SQL_ATTR_TXN_ISOLATION, SQL_SUCCESS, "", SQL_TXN_REPEATABLE_READ, 4},
        {SQL_ATTR_QUIET_MODE, SQL_ERROR, "HYC00", 0, 0},
        {SQL_ATTR_PACKET_SIZE, SQL_ERROR, "HYC00", 0, 0},
        {SQL_ATTR_CONNECTION_TIMEOUT, SQL_ERROR, "HYC00", 0, 0},
        {SQL_ATTR_ANSI_APP, SQL_ERROR, "HY092", 0, 0},
        {SQL_ATTR_CONNECTION_DEAD, SQL_SUCCESS, "", SQL_CD_TRUE, 4},
        {SQL_ATTR_AUTO_IPD, SQL_SUCCESS, "", 0, 4},
        {SQL_ATTR_METADATA_ID, SQL_SUCCESS, "", 0, 4},
        {SQL_ATTR_TRACE, SQL_ERROR, "HY092", 0, 0},
        {SQL_ATTR_TRACEFILE, SQL_ERROR, "HY092", 0, 0},
        {SQL_ATTR_ODBC_CURSORS, SQL_ERROR, "HY092", 0, 0},
        {1207, SQL_ERROR, "HY092", 0, 0},
    };
    for (int wide = 0; wide < 2; ++wide)
        for (const auto& c : gets) {
            uint64_t value = 0;
            SQLINTEGER length = 0;
            const SQLRETURN rc = wide
                                     ? SQLGetConnectAttrWBody(dbc, c.attribute, &value, 8, &length)
                                     : SQLGetConnectAttrBody(dbc, c.attribute, &value, 8, &length);
            EXPECT_EQ(rc, c.get_rc) << c.attribute;
            EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc), c.get_state) << c.attribute;
            if (rc == SQL_SUCCESS) {
                EXPECT_EQ(value, c.value) << c.attribute;
                EXPECT_EQ(length, c.width) << c.attribute;
            }
        }
    const struct {
        SQLINTEGER attribute;
        intptr_t value;
        SQLRETURN rc;
        const char* state;
    } sets[] = {
        {SQL_ATTR_ASYNC_ENABLE, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_SUCCESS, ""},
        {SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE, SQL_SUCCESS_WITH_INFO, "HYC00"},
        {SQL_ATTR_ACCESS_MODE, 2, SQL_ERROR, "HY024"},
        {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, SQL_SUCCESS, ""},
        {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, SQL_ERROR, "HYC00"},
        {SQL_ATTR_LOGIN_TIMEOUT, 0, SQL_SUCCESS, ""},
        {SQL_ATTR_LOGIN_TIMEOUT, 15, SQL_SUCCESS_WITH_INFO, "01S02"},
        {SQL_ATTR_TRANSLATE_LIB, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_TRANSLATE_OPTION, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ, SQL_ERROR, "HYC00"},
        {SQL_ATTR_QUIET_MODE, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_PACKET_SIZE, 4096, SQL_ERROR, "HYC00"},
        {SQL_ATTR_CONNECTION_TIMEOUT, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_CONNECTION_DEAD, 0, SQL_ERROR, "HY092"},
        {SQL_ATTR_AUTO_IPD, 0, SQL_ERROR, "HYC00"},
        {SQL_ATTR_METADATA_ID, 2, SQL_ERROR, "HY024"},
        {SQL_ATTR_TRACE, 0, SQL_ERROR, "HY092"},
        {116, 0, SQL_ERROR, "HY092"},
    };
    for (int wide = 0; wide < 2; ++wide)
        for (const auto& c : sets) {
            const SQLRETURN rc =
                wide ? SQLSetConnectAttrWBody(dbc, c.attribute, (SQLPOINTER)c.value, 0)
                     : SQLSetConnectAttrBody(dbc, c.attribute, (SQLPOINTER)c.value, 0);
            EXPECT_EQ(rc, c.rc) << c.attribute << " = " << c.value;
            EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc), c.state) << c.attribute;
        }
    EXPECT_EQ(SQLSetConnectAttrBody(env, SQL_ATTR_TRANSLATE_LIB, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetConnectAttrBody(env, SQL_ATTR_AUTOCOMMIT, nullptr, 0, nullptr),
              SQL_INVALID_HANDLE);

    // The two flags.
    auto flags = [&] {
        auto* d = static_cast<DbcRecord*>(HandleLock(reinterpret_cast<uintptr_t>(dbc), 2, 0));
        const uint16_t f = d->flags;
        HandleUnlock(d->header.slot_number);
        return f;
    };
    EXPECT_EQ(SQLSetConnectAttrBody(dbc, SQL_ATTR_ANSI_APP, (SQLPOINTER)SQL_AA_FALSE, 0),
              SQL_SUCCESS);
    EXPECT_EQ(flags() & DBC_NOT_ANSI_APP, DBC_NOT_ANSI_APP);
    EXPECT_EQ(SQLSetConnectAttrBody(dbc, SQL_ATTR_ANSI_APP, (SQLPOINTER)SQL_AA_TRUE, 0),
              SQL_SUCCESS);
    EXPECT_EQ(flags() & DBC_NOT_ANSI_APP, 0);
    EXPECT_EQ(SQLSetConnectAttrBody(dbc, SQL_ATTR_METADATA_ID, (SQLPOINTER)SQL_TRUE, 0),
              SQL_SUCCESS);
    uint32_t on = 0;
    EXPECT_EQ(SQLGetConnectAttrBody(dbc, SQL_ATTR_METADATA_ID, &on, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(on, 1u);
    // A statement allocated after SQL_AA_FALSE carries the flag; the metadata id is not copied.
    EXPECT_EQ(SQLSetConnectAttrBody(dbc, SQL_ATTR_ANSI_APP, (SQLPOINTER)SQL_AA_FALSE, 0),
              SQL_SUCCESS);
    connect();
    EXPECT_EQ(flags() & DBC_NOT_ANSI_APP, 0); // the narrow connect declares an ANSI application
    EXPECT_EQ(SQLSetConnectAttrBody(dbc, SQL_ATTR_ANSI_APP, (SQLPOINTER)SQL_AA_FALSE, 0),
              SQL_SUCCESS);
    SQLHANDLE s = stmt();
    auto* st = static_cast<StmtRecord*>(HandleLock(reinterpret_cast<uintptr_t>(s), 3, 0));
    EXPECT_EQ(st->text_flags & (DBC_NOT_ANSI_APP | DBC_METADATA_ID), DBC_NOT_ANSI_APP);
    HandleUnlock(st->header.slot_number);
}

TEST_F(Attrs, CurrentCatalog) {
    char text[16] = "x";
    SQLINTEGER length = -1;
    // Before connecting: empty.
    EXPECT_EQ(SQLGetConnectAttrBody(dbc, SQL_ATTR_CURRENT_CATALOG, text, 16, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0);
    connect(); // the double's database short name: "salesapp" (of a 14-character application)
    EXPECT_EQ(SQLGetConnectAttrBody(dbc, SQL_ATTR_CURRENT_CATALOG, text, 16, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(text, "salesapp");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(SQLGetConnectAttrBody(dbc, SQL_ATTR_CURRENT_CATALOG, text, 4, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(text, "sal");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc), "01004");
    char16_t wide[16];
    EXPECT_EQ(SQLGetConnectAttrWBody(dbc, SQL_ATTR_CURRENT_CATALOG, wide, 8, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(wide), u"sal");
    EXPECT_EQ(length, 16);
    EXPECT_EQ(SQLGetConnectAttrWBody(dbc, SQL_ATTR_CURRENT_CATALOG, wide, 1, &length),
              SQL_SUCCESS_WITH_INFO);
    // Setting it only confirms it.
    const struct {
        const char* text;
        SQLINTEGER length;
        SQLRETURN rc;
    } sets[] = {
        {"salesapp", SQL_NTS, SQL_SUCCESS}, {"salesXXX", 5, SQL_SUCCESS},
        {"sales", SQL_NTS, SQL_SUCCESS},    {"salesapq", SQL_NTS, SQL_ERROR},
        {"SALESAPP", SQL_NTS, SQL_ERROR},   {"salesapp2", SQL_NTS, SQL_ERROR},
        {nullptr, SQL_NTS, SQL_ERROR},
    };
    for (const auto& c : sets) {
        EXPECT_EQ(SQLSetConnectAttrBody(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)c.text,
                                        c.length),
                  c.rc)
            << (c.text ? c.text : "null");
        if (c.rc == SQL_ERROR) {
            EXPECT_EQ(state_of(SQL_HANDLE_DBC, dbc), "HYC00");
        }
    }
    std::u16string w = u"salesapp", bad = u"salesąpp";
    EXPECT_EQ(SQLSetConnectAttrWBody(dbc, SQL_ATTR_CURRENT_CATALOG, w.data(), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttrWBody(dbc, SQL_ATTR_CURRENT_CATALOG, w.data(), 10), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttrWBody(dbc, SQL_ATTR_CURRENT_CATALOG, bad.data(), SQL_NTS),
              SQL_ERROR);
}

TEST_F(Attrs, ConnectionDeadWaitsForThePingWithTheConnectionHeld) {
    TearDown();
    start("ping 0\nping 945\npinghold 2\n");
    connect();
    uint32_t dead = 7;
    EXPECT_EQ(SQLGetConnectAttrBody(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<uint32_t>(SQL_CD_FALSE));
    // The next ping waits until it is released; meanwhile the connection is held.
    std::thread asker([&] {
        uint32_t d = 7;
        EXPECT_EQ(SQLGetConnectAttrBody(dbc, SQL_ATTR_CONNECTION_DEAD, &d, 4, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(d, static_cast<uint32_t>(SQL_CD_TRUE));
    });
    EngineDoubleAwaitPing();
    const HandleValue v = reinterpret_cast<uintptr_t>(dbc);
    EXPECT_EQ(HandleLock(v, HANDLE_TYPE_DBC, 1), nullptr) << "the connection was not held";
    EngineDoubleReleasePing();
    asker.join();
    EXPECT_EQ(SQLDisconnectBody(dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectAttrBody(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<uint32_t>(SQL_CD_TRUE));
}

} // namespace
