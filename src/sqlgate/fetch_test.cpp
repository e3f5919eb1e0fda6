// Describing and fetching inside the process, for what the driver manager would stop before it
// reaches the driver (a statement never prepared) or would not show (bindings after a refusal).
#include "sqlgate/binding.h"
#include "sqlgate/conn_attrs.h"
#include "sqlgate/connect.h"
#include "sqlgate/describe.h"
#include "sqlgate/diag_api.h"
#include "sqlgate/diag_testing.h"
#include "sqlgate/env_stmt_attrs.h"
#include "sqlgate/execute.h"
#include "sqlgate/fetch.h"
#include "sqlgate/handles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kQuery = "SELECT * FROM K";

class Fetch : public zt::TempDirTest {
  protected:
    void SetUp() override {
        const std::string path = tmp.write("scenario.txt", "prepare " + std::string(kQuery) +
                                                               " => NAZWA 10 0; ILOSC -5 0\nrow " +
                                                               kQuery + " => abc|7\n");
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
    std::string state() {
        SQLCHAR s[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[600];
        SQLSMALLINT length = 0;
        if (SQLGetDiagRecBody(SQL_HANDLE_STMT, stmt, 1, s, &native, text, sizeof text, &length) !=
            SQL_SUCCESS)
            return "";
        return reinterpret_cast<char*>(s);
    }
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
};

TEST_F(Fetch, DescribingBeforeAndAfterPreparing) {
    SQLSMALLINT count = -1, type = 0;
    SQLLEN number = -1;
    EXPECT_EQ(SQLDescribeColBody(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(state(), "HY007");
    EXPECT_EQ(SQLNumResultColsBody(stmt, &count), SQL_ERROR);
    EXPECT_EQ(state(), "HY007");
    ASSERT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLNumResultColsBody(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    // Column 0 is the row identifier; 3 is beyond the result.
    EXPECT_EQ(SQLDescribeColBody(stmt, 0, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
    EXPECT_EQ(SQLDescribeColBody(stmt, 3, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(state(), "07009");
    struct Field {
        SQLUSMALLINT id;
        SQLRETURN rc;
        const char* state;
    } fields[] = {{SQL_COLUMN_NULLABLE, SQL_ERROR, "HY091"},
                  {SQL_DESC_NULLABLE, SQL_SUCCESS, ""},
                  {19, SQL_ERROR, "HY091"},
                  {1004, SQL_ERROR, "HY091"},
                  {SQL_DESC_COUNT, SQL_SUCCESS, ""}};
    for (const Field& f : fields) {
        EXPECT_EQ(SQLColAttributeBody(stmt, 1, f.id, nullptr, 0, nullptr, &number), f.rc) << f.id;
        EXPECT_EQ(state(), f.state) << f.id;
    }
    EXPECT_EQ(number, 2) << "SQL_DESC_COUNT";
    char name[8];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLColAttributeBody(stmt, 1, SQL_DESC_LABEL, name, 4, &length, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "NAZ");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(state(), "01004");
}

TEST_F(Fetch, AWideApplicationSeesWideTextTypes) {
    ASSERT_EQ(SQLSetConnectAttrBody(dbc, SQL_ATTR_ANSI_APP, (SQLPOINTER)SQL_AA_FALSE, 0),
              SQL_SUCCESS);
    SQLHANDLE wide = nullptr;
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &wide), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepareBody(wide, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLDescribeColBody(wide, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_WVARCHAR);
    // A statement of before keeps what it had.
    ASSERT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLDescribeColBody(stmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_STMT, wide), SQL_SUCCESS);
}

TEST_F(Fetch, GetDataRefusalsLeaveTheBindings) {
    char a[16] = {};
    SQLLEN a_len = 0, len = 0;
    SQLINTEGER n = 0;
    ASSERT_EQ(SQLExecDirectBody(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDataBody(stmt, 2, SQL_C_SLONG, &n, 0, &len), SQL_ERROR);
    EXPECT_EQ(state(), "24000") << "no current row yet";
    ASSERT_EQ(SQLBindColBody(stmt, 1, SQL_C_CHAR, a, sizeof a, &a_len), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchBody(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDataBody(stmt, 2, SQL_C_SLONG, &n, (SQLLEN)1 << 32, &len), SQL_ERROR);
    EXPECT_EQ(state(), "HY000");
    EXPECT_EQ(SQLGetDataBody(stmt, 3, SQL_C_SLONG, &n, 0, &len), SQL_ERROR);
    EXPECT_EQ(state(), "07009");
    EXPECT_EQ(SQLGetDataBody(stmt, 2, SQL_ARD_TYPE, &n, 0, &len), SQL_ERROR);
    EXPECT_EQ(state(), "07009") << "SQL_ARD_TYPE beyond the bound columns";
    EXPECT_EQ(SQLGetDataBody(stmt, 2, SQL_C_SLONG, &n, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(len, 4);
    auto* s = static_cast<StmtRecord*>(
        HandleLock(reinterpret_cast<uintptr_t>(stmt), HANDLE_TYPE_STMT, 0));
    EXPECT_EQ(s->ard.record_count, 1);
    EXPECT_EQ(s->ard.records[1].data_ptr, a);
    EXPECT_EQ(s->ard.records[2].data_ptr, nullptr);
    s->ard.array_size = 2;
    HandleUnlock(s->header.slot_number);
    EXPECT_EQ(SQLGetDataBody(stmt, 1, SQL_C_CHAR, a, sizeof a, &len), SQL_ERROR);
    EXPECT_EQ(state(), "07009") << "a row array";
    EXPECT_EQ(SQLExtendedFetchBody(stmt, SQL_FETCH_PRIOR, 0, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(state(), "HYC00");
}

} // namespace
