// Preparing statements and the small statement functions, with the engine double.
#include "sqlgate/connect.h"
#include "sqlgate/diag_api.h"
#include "sqlgate/diag_testing.h"
#include "sqlgate/execute.h"
#include "sqlgate/handles.h"
#include "sqlgate/param_spool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Execute : public zt::TempDirTest {
  protected:
    void SetUp() override {
        const std::string path = tmp.write(
            "scenario.txt", "record " + tmp.file("record.txt") +
                                "\nprepare " + diag_test::exmaz("SELECT * FROM Ł") +
                                " => A 10 0; B -5 0\n");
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
        SQLCHAR message[600];
        SQLSMALLINT length = 0;
        if (SQLGetDiagRecBody(SQL_HANDLE_STMT, stmt, 1, s, &native, message, sizeof message,
                              &length) != SQL_SUCCESS)
            return "";
        return reinterpret_cast<char*>(s);
    }
    StmtRecord* record() {
        return static_cast<StmtRecord*>(
            HandleLock(reinterpret_cast<uintptr_t>(stmt), HANDLE_TYPE_STMT, 0));
    }
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
};

TEST_F(Execute, PrepareInEveryForm) {
    EXPECT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)"SELECT * FROM Ł", SQL_NTS), SQL_SUCCESS);
    StmtRecord* s = record();
    EXPECT_EQ(s->ird.state_flags & (IRD_PREPARED | IRD_DESCRIBED), IRD_PREPARED);
    HandleUnlock(s->header.slot_number);
    std::u16string wide = u"SELECT * FROM Ł";
    EXPECT_EQ(SQLPrepareWBody(stmt, reinterpret_cast<SQLWCHAR*>(wide.data()), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)"SELECT * FROM Ł and more", 16), SQL_SUCCESS);
    EXPECT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(), "42000");
    EXPECT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)"SELECT \xC3", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(state(), "HY090");
    EXPECT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)"x", -9), SQL_ERROR);
    EXPECT_EQ(state(), "HY090");
    EXPECT_EQ(SQLPrepareBody(dbc, (SQLCHAR*)"x", SQL_NTS), SQL_INVALID_HANDLE);
}

TEST_F(Execute, TheFunctionsWithNothingToDo) {
    SQLLEN count = 5;
    EXPECT_EQ(SQLRowCountBody(stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(SQLMoreResultsBody(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLCloseCursorBody(stmt), SQL_ERROR);
    EXPECT_EQ(state(), "24000");
    EXPECT_EQ(SQLCancelBody(nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTranBody(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCountBody(dbc, &count), SQL_INVALID_HANDLE);
}

TEST_F(Execute, PutDataGoesToTheSpoolFileAndAFailedPieceEndsIt) {
    EXPECT_EQ(SQLPutDataBody(stmt, (SQLPOINTER) "abc", 3), SQL_ERROR);
    EXPECT_EQ(state(), "HY010");
    StmtRecord* s = record();
    s->spool = ParamSpoolCreate(s);
    ASSERT_NE(s->spool, nullptr);
    s->spool->state = 1;
    const std::string path = s->spool->native_path;
    HandleUnlock(s->header.slot_number);
    EXPECT_EQ(SQLPutDataBody(stmt, (SQLPOINTER) "abc", 3), SQL_SUCCESS);
    EXPECT_EQ(SQLPutDataBody(stmt, (SQLPOINTER) "abc", SQL_DEFAULT_PARAM), SQL_ERROR);
    EXPECT_EQ(state(), "07S01");
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the spool file stays after a failed piece";
    EXPECT_EQ(SQLPutDataBody(stmt, (SQLPOINTER) "abc", 3), SQL_ERROR);
    EXPECT_EQ(state(), "HY010");
    // A statement freed with its spool file gives the file back.
    s = record();
    s->spool = ParamSpoolCreate(s);
    const std::string second = s->spool->native_path;
    HandleUnlock(s->header.slot_number);
    EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    EXPECT_NE(access(second.c_str(), F_OK), 0);
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
}

} // namespace
