// Allocating and freeing handles through the entry points, with real threads where the Part's
// lock order matters: statements freed while their connection is busy, waiters on a freed
// statement, explicit descriptors shared by statements, implicit descriptors that cannot be
// freed, and running out of memory at every allocation.
#include "sqlgate/descriptors.h"
#include "sqlgate/diag_api.h"
#include "sqlgate/diag_testing.h"
#include "sqlgate/handle_registry_internal.h"
#include "sqlgate/handles.h"

#include <future>
#include <thread>

namespace {

using diag_test::as_handle;

HandleValue value_of(SQLHANDLE h) {
    return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h));
}

class Handles : public zt::TempDirTest {
  protected:
    void SetUp() override {
        zt::TempDirTest::SetUp();
        const std::string path =
            tmp.write("scenario.txt", "record " + tmp.file("record.txt") +
                                          "\nprepare SELECT * FROM T => A 10 0; B -5 0; C -8 0\n");
        setenv("SQLGATE_DOUBLE_SCENARIO", path.c_str(), 1);
        EngineLinkDllMain(nullptr, 1);
        HandleRegistryInit();
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    void TearDown() override {
        OdbcHeapFailAt(0);
        if (dbc) {
            EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        HandleRegistryDone();
        EngineLinkDllMain(nullptr, 0);
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
        zt::TempDirTest::TearDown();
    }
    SQLHANDLE stmt() {
        SQLHANDLE s = nullptr;
        EXPECT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &s), SQL_SUCCESS);
        return s;
    }
    static bool live(SQLHANDLE h) {
        void* r = HandleLock(value_of(h), 0, 0);
        if (r)
            HandleUnlock(static_cast<HandleHeader*>(r)->slot_number);
        return r != nullptr;
    }
    template <class R> static R* lock(SQLHANDLE h, int type = 0) {
        return static_cast<R*>(HandleLock(value_of(h), type, 0));
    }
    static void unlock(void* r) { HandleUnlock(static_cast<HandleHeader*>(r)->slot_number); }
    std::string record() { return zt::TempDir::read(tmp.file("record.txt")); }
    SQLHANDLE env = nullptr, dbc = nullptr;
};

TEST_F(Handles, AllocationFillsTheRecordsAndTheLists) {
    auto* e = lock<EnvRecord>(env);
    e->flags = DBC_ODBC2 | DBC_UTF8X3 | 0x20;
    unlock(e);
    SQLHANDLE c2 = nullptr;
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DBC, env, &c2), SQL_SUCCESS);
    auto* d = lock<DbcRecord>(c2);
    EXPECT_EQ(d->flags, DBC_ODBC2 | DBC_UTF8X3);
    EXPECT_EQ(d->env, value_of(env));
    d->flags |= DBC_UTF8 | DBC_METADATA_ID;
    unlock(d);
    e = lock<EnvRecord>(env);
    EXPECT_EQ(e->connection_count, 2);
    unlock(e);
    // A statement on a connection that is not connected: the query has no engine context.
    SQLHANDLE s1 = nullptr, s2 = nullptr, desc = nullptr;
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, c2, &s1), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, c2, &s2), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DESC, c2, &desc), SQL_SUCCESS);
    EXPECT_NE(record().find("QueryCreate ctx=0 handle=" + std::to_string(value_of(s1))),
              std::string::npos);
    auto* st = lock<StmtRecord>(s2);
    EXPECT_EQ(st->text_flags, DBC_ODBC2 | DBC_UTF8 | DBC_UTF8X3) << "flags & 0xF";
    EXPECT_EQ(st->parent, value_of(c2));
    EXPECT_EQ(st->own, value_of(s2));
    EXPECT_EQ(st->rowset_size, 1);
    EXPECT_EQ(st->diag_row, -1);
    EXPECT_EQ(st->ard.text_flags, st->text_flags & 7);
    EXPECT_EQ(st->ird.text_flags, st->text_flags & 3);
    EXPECT_EQ(st->ard.array_size, 1u);
    EXPECT_EQ(st->ard.header.slot_number, st->header.slot_number);
    unlock(st);
    d = lock<DbcRecord>(c2);
    EXPECT_EQ(d->stmt_head->own, value_of(s2)) << "new statements go to the head";
    EXPECT_EQ(d->stmt_tail->own, value_of(s1));
    EXPECT_EQ(d->desc_head->own, value_of(desc));
    EXPECT_EQ(d->desc_head->desc.text_flags, (d->flags & 7));
    unlock(d);
    // Handle type 9, and the null output pointer.
    EXPECT_EQ(SQLAllocHandleBody(9, c2, &s1), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandleBody(9, c2), SQL_SUCCESS);
    EXPECT_TRUE(live(c2));
    EXPECT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, c2, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, env, &s1), SQL_INVALID_HANDLE) << "wrong parent";
    // Freeing the connection frees its three statements and the descriptor.
    EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DBC, c2), SQL_SUCCESS);
    for (SQLHANDLE h : {c2, s2, desc})
        EXPECT_FALSE(live(h));
    e = lock<EnvRecord>(env);
    EXPECT_EQ(e->connection_count, 1);
    unlock(e);
}

TEST_F(Handles, AStatementFreedWhileAnotherThreadHoldsItsConnection) {
    SQLHANDLE s = stmt();
    std::promise<void> held, done;
    std::shared_future<void> release = done.get_future().share();
    std::thread holder([&] {
        void* r = HandleLock(value_of(dbc), HANDLE_TYPE_DBC, 0);
        held.set_value();
        release.wait();
        unlock(r);
    });
    held.get_future().wait();
    EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_STMT, s), SQL_SUCCESS);
    EXPECT_FALSE(live(s)) << "dead at once";
    EXPECT_EQ(SQLFreeStmtBody(s, SQL_CLOSE), SQL_INVALID_HANDLE);
    done.set_value();
    holder.join();
    auto* d = lock<DbcRecord>(dbc);
    ASSERT_NE(d->stmt_head, nullptr) << "the record waits for its connection";
    EXPECT_EQ(d->stmt_head->own, 0u);
    unlock(d);
    // Freeing the connection reclaims it (the leak check of the asan build shows the rest).
    EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    dbc = nullptr;
}

TEST_F(Handles, AThreadWaitingForAStatementThatIsFreedGetsInvalidHandle) {
    SQLHANDLE s = stmt();
    auto* st = lock<StmtRecord>(s, HANDLE_TYPE_STMT); // an entry point busy on it
    ASSERT_NE(st, nullptr);
    SQLRETURN got = 0;
    std::thread waiter([&] { got = SQLFreeStmtBody(s, SQL_CLOSE); });
    while (HandleQueuedWaiters(value_of(s)) < 1)
        std::this_thread::yield();
    EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_STMT, s), SQL_SUCCESS); // nests on the held lock
    waiter.join();
    EXPECT_EQ(got, SQL_INVALID_HANDLE);
}

TEST_F(Handles, ExplicitDescriptorsAreSharedAndFreedBackToTheImplicitOnes) {
    SQLHANDLE s1 = stmt(), s2 = stmt(), desc = nullptr;
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    // Usable at once from another thread.
    std::thread other([&] {
        auto* d = static_cast<DescRecord*>(HandleLock(value_of(desc), HANDLE_TYPE_DESC, 1));
        EXPECT_NE(d, nullptr);
        if (d)
            unlock(d);
    });
    other.join();
    for (SQLHANDLE s : {s1, s2}) {
        auto* st = lock<StmtRecord>(s);
        EXPECT_EQ(StmtSetArd(st, value_of(desc), value_of(s)), 0);
        unlock(st);
    }
    auto* d = lock<DescRecord>(desc, HANDLE_TYPE_DESC);
    EXPECT_EQ(d->use_count, 2);
    unlock(d);
    EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
    EXPECT_FALSE(live(desc));
    for (SQLHANDLE s : {s1, s2}) {
        auto* st = lock<StmtRecord>(s);
        EXPECT_EQ(st->explicit_ard, 0u) << "back on the implicit ARD";
        AppDesc* ard = StmtArd(st);
        EXPECT_EQ(ard, &st->ard);
        unlock(ard);
        unlock(st);
    }
    auto* c = lock<DbcRecord>(dbc);
    EXPECT_EQ(c->desc_head, nullptr);
    unlock(c);
}

TEST_F(Handles, AnImplicitDescriptorCannotBeFreedAndItsStatementStaysUsable) {
    SQLHANDLE s = stmt();
    const HandleValue ird = HandleWithType(value_of(s), HANDLE_TYPE_IRD);
    EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DESC, as_handle(ird)), SQL_INVALID_HANDLE);
    std::thread other([&] {
        void* r = HandleLock(value_of(s), HANDLE_TYPE_STMT, 1);
        EXPECT_NE(r, nullptr) << "left unlocked";
        if (r)
            unlock(r);
        EXPECT_EQ(SQLFreeStmtBody(s, SQL_CLOSE), SQL_SUCCESS);
    });
    other.join();
}

TEST_F(Handles, FreeStmtOptions) {
    SQLHANDLE s = stmt();
    auto* st = lock<StmtRecord>(s);
    ASSERT_EQ(AppDescSetRecordCount(&st->ard, 3, value_of(s)), 0);
    int target = 0;
    st->ard.records[2].data_ptr = &target;
    ASSERT_EQ(AppDescSetRecordCount(&st->apd, 2, value_of(s)), 0);
    ASSERT_EQ(IpdSetRecordCount(&st->ipd, 2, value_of(s)), 0);
    unlock(st);
    EXPECT_EQ(SQLFreeStmtBody(s, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_NE(record().find("QueryCloseResult"), std::string::npos);
    EXPECT_EQ(SQLFreeStmtBody(s, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmtBody(s, SQL_RESET_PARAMS), SQL_SUCCESS);
    st = lock<StmtRecord>(s);
    EXPECT_EQ(st->ard.record_count, 0);
    EXPECT_EQ(st->ard.records[2].data_ptr, nullptr);
    EXPECT_EQ(st->apd.record_count, 0);
    EXPECT_EQ(st->ipd.record_count, 0);
    unlock(st);
    // Another option: HY000.  Options are 16-bit values.
    EXPECT_EQ(SQLFreeStmtBody(s, 7), SQL_ERROR);
    SQLCHAR state[6] = {};
    EXPECT_EQ(SQLGetDiagRecBody(SQL_HANDLE_STMT, s, 1, state, nullptr, nullptr, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HY000");
    EXPECT_EQ(SQLFreeStmtBody(s, static_cast<SQLUSMALLINT>(0x10000 | SQL_CLOSE)), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmtBody(s, SQL_DROP), SQL_SUCCESS);
    EXPECT_FALSE(live(s));
    EXPECT_NE(record().find("QueryDestroy"), std::string::npos);
}

TEST_F(Handles, OutOfMemoryAtEveryAllocation) {
    // The record of a handle: SQL_ERROR and nothing posted.
    OdbcHeapFailAt(1);
    SQLHANDLE s = nullptr;
    EXPECT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &s), SQL_ERROR);
    EXPECT_EQ(s, nullptr);
    SQLINTEGER count = -1;
    SQLGetDiagFieldBody(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
    EXPECT_EQ(count, 0);
    // The query: HY001 on the new statement, which stays allocated, listed and returned.
    OdbcHeapFailAt(2);
    EXPECT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &s), SQL_ERROR);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(live(s));
    SQLCHAR state[6] = {};
    EXPECT_EQ(SQLGetDiagRecBody(SQL_HANDLE_STMT, s, 1, state, nullptr, nullptr, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HY001");
    auto* d = lock<DbcRecord>(dbc);
    EXPECT_EQ(d->stmt_head->own, value_of(s));
    unlock(d);
    // A record array that cannot grow: HY001, the old array kept.
    SQLHANDLE s2 = stmt();
    auto* st = lock<StmtRecord>(s2);
    ASSERT_EQ(AppDescSetRecordCount(&st->ard, 2, value_of(s2)), 0);
    AppDescRec* before = st->ard.records;
    OdbcHeapFailAt(1);
    EXPECT_EQ(AppDescSetRecordCount(&st->ard, 10, value_of(s2)), SQL_ERROR);
    EXPECT_EQ(st->ard.records, before);
    EXPECT_EQ(st->ard.record_count, 2);
    OdbcHeapFailAt(1);
    EXPECT_EQ(DescSetRecordCount(&st->ird, 10, value_of(s2)), SQL_ERROR);
    OdbcHeapFailAt(1);
    EXPECT_EQ(IpdSetRecordCount(&st->ipd, 10, value_of(s2)), SQL_ERROR);
    unlock(st);
    SQLSMALLINT n = 0;
    SQLINTEGER records = 0;
    SQLGetDiagFieldBody(SQL_HANDLE_STMT, s2, 0, SQL_DIAG_NUMBER, &records, 0, &n);
    EXPECT_EQ(records, 3);
    // An environment or a connection that cannot be made.
    OdbcHeapFailAt(1);
    SQLHANDLE e2 = nullptr;
    EXPECT_EQ(SQLAllocHandleBody(SQL_HANDLE_ENV, nullptr, &e2), SQL_ERROR);
    OdbcHeapFailAt(1);
    SQLHANDLE c2 = nullptr;
    EXPECT_EQ(SQLAllocHandleBody(SQL_HANDLE_DBC, env, &c2), SQL_ERROR);
    auto* e = lock<EnvRecord>(env);
    EXPECT_EQ(e->connection_count, 1);
    unlock(e);
}

} // namespace
