// Preparing statements and the small statement functions, with the engine double.
#include "sqlgate/connect.h"
#include "sqlgate/diag_api.h"
#include "sqlgate/diag_testing.h"
#include "sqlgate/execute.h"
#include "sqlgate/handles.h"
#include "sqlgate/param_spool.h"

#include <gtest/gtest.h>

#include <future>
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
    EXPECT_EQ(SQLCancelBody(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTranBody(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTranBody(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLRowCountBody(dbc, &count), SQL_INVALID_HANDLE);
    // Only a live handle of the named kind is answered.
    EXPECT_EQ(SQLCancelBody(nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLCancelBody(dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLEndTranBody(SQL_HANDLE_ENV, dbc, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLEndTranBody(SQL_HANDLE_STMT, stmt, SQL_COMMIT), SQL_INVALID_HANDLE);
}

TEST_F(Execute, CancelAnswersWhileAnotherThreadHoldsTheStatement) {
    StmtRecord* held = record(); // locked by this thread until the cancel has answered
    auto cancel = std::async(std::launch::async, [this] { return SQLCancelBody(stmt); });
    EXPECT_EQ(cancel.get(), SQL_SUCCESS);
    HandleUnlock(held->header.slot_number);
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

#include "sqlgate/binding.h"

namespace {

TEST_F(Execute, BindingColumns) {
    char a[8], c[8];
    SQLLEN ind_a = 0, ind_c = 0;
    auto ard = [&](auto check) {
        StmtRecord* s = record();
        check(s->ard);
        HandleUnlock(s->header.slot_number);
    };
    ASSERT_EQ(SQLBindColBody(stmt, 1, SQL_C_CHAR, a, sizeof a, &ind_a), SQL_SUCCESS);
    ASSERT_EQ(SQLBindColBody(stmt, 3, SQL_C_LONG, c, sizeof c, &ind_c), SQL_SUCCESS);
    ard([&](AppDesc& d) {
        EXPECT_EQ(d.record_count, 3);
        EXPECT_EQ(d.records[3].data_ptr, c);
        EXPECT_EQ(d.records[3].octet_length, 8);
        EXPECT_EQ(d.records[3].indicator_ptr, &ind_c);
        EXPECT_EQ(d.records[3].octet_length_ptr, &ind_c);
    });
    // An unknown C type on column 3: HY092, the count stays 3, column 1 intact.
    EXPECT_EQ(SQLBindColBody(stmt, 3, 12345, c, sizeof c, &ind_c), SQL_ERROR);
    EXPECT_EQ(state(), "HY092");
    // On a new column above the count the raised count is put back.
    EXPECT_EQ(SQLBindColBody(stmt, 5, 12345, c, sizeof c, &ind_c), SQL_ERROR);
    ard([&](AppDesc& d) {
        EXPECT_EQ(d.record_count, 3);
        EXPECT_EQ(d.records[1].data_ptr, a);
        EXPECT_EQ(d.records[1].c_type, SQL_C_CHAR);
    });
    // Unbinding the highest column lowers the count; another one only clears its pointer.
    EXPECT_EQ(SQLBindColBody(stmt, 3, SQL_C_LONG, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLBindColBody(stmt, 1, SQL_C_CHAR, nullptr, 0, nullptr), SQL_SUCCESS);
    ard([&](AppDesc& d) {
        EXPECT_EQ(d.record_count, 2);
        EXPECT_EQ(d.records[1].data_ptr, nullptr);
    });
    EXPECT_EQ(SQLBindColBody(stmt, 257, SQL_C_CHAR, a, 8, nullptr), SQL_ERROR);
    EXPECT_EQ(state(), "07009");
    EXPECT_EQ(SQLBindColBody(stmt, 1, SQL_C_CHAR, a, (SQLLEN)1 << 40, nullptr), SQL_ERROR);
    EXPECT_EQ(state(), "HY000");
    EXPECT_EQ(SQLBindColBody(stmt, 2, SQL_C_NUMERIC, a, 8, nullptr), SQL_SUCCESS);
    ard([&](AppDesc& d) { EXPECT_EQ(d.records[2].precision, 16); });
    EXPECT_EQ(SQLBindColBody(dbc, 1, SQL_C_CHAR, a, 8, nullptr), SQL_INVALID_HANDLE);
}

} // namespace
