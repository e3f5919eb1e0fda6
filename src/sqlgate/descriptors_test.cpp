// Descriptors: record counts and their limits, resets, type setting and decoding, the engine
// type of a parameter, the association of explicit descriptors and the description of a
// prepared result through the engine double.
#include "sqlgate/descriptors.h"
#include "sqlgate/diag_api.h"
#include "sqlgate/diag_testing.h"
#include "sqlgate/handles.h"

namespace {

int32_t some_converter(ConvRequest*) { return 0; }

HandleValue value_of(SQLHANDLE h) {
    return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h));
}

class Descriptors : public zt::TempDirTest {
  protected:
    void SetUp() override {
        zt::TempDirTest::SetUp();
        const std::string path = tmp.write(
            "scenario.txt", "prepare SELECT 4 => NAME 30 0; REFERENC -2 40; BORN -8 0\n"
                            "prepare SELECT FILL => A -5 0; F0000001 10 0; F0000002 10 0\n"
                            "prepare SELECT LONG => ABCDEFGHIJKLMNOPQRSTUVWXYZABCD 10 0\n");
        setenv("SQLGATE_DOUBLE_SCENARIO", path.c_str(), 1);
        EngineLinkDllMain(nullptr, 1);
        HandleRegistryInit();
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        st = static_cast<StmtRecord*>(HandleLock(value_of(stmt), HANDLE_TYPE_STMT, 0));
        sv = value_of(stmt);
    }
    void TearDown() override {
        OdbcHeapFailAt(0);
        HandleUnlock(st->header.slot_number);
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        HandleRegistryDone();
        EngineLinkDllMain(nullptr, 0);
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
        zt::TempDirTest::TearDown();
    }
    // The SQLSTATE of the statement's (or a descriptor's) last posted record, then cleared.
    std::string last_state(void* record) {
        auto* h = static_cast<HandleHeader*>(record);
        std::string s;
        for (DiagRecord* d = h->diags; d; d = d->next)
            s = DiagStateEntry(static_cast<uint32_t>(d->state))->sqlstate;
        ClearDiags(record);
        return s;
    }
    void prepare(const char* text) {
        ASSERT_EQ(QueryPrepare(st->query, text, static_cast<int32_t>(strlen(text)), nullptr), 0);
        StmtIrdReset(st);
        st->ird.state_flags |= IRD_PREPARED;
    }
    IrdRec* ird(int i) { return &static_cast<IrdRec*>(st->ird.records)[i]; }
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    StmtRecord* st = nullptr;
    HandleValue sv = 0;
};

TEST_F(Descriptors, ApplicationRecordCounts) {
    AppDesc& ard = st->ard;
    EXPECT_EQ(AppDescSetRecordCount(&ard, 256, sv), 0);
    EXPECT_EQ(ard.allocated, 260);
    EXPECT_EQ(ard.record_count, 256);
    EXPECT_EQ(ard.records[259].c_type, kSqlCDefault);
    EXPECT_EQ(AppDescSetRecordCount(&ard, 257, sv), SQL_ERROR);
    EXPECT_EQ(last_state(st), "07009");
    EXPECT_EQ(ard.record_count, 256);
    EXPECT_EQ(AppDescSetRecordCount(&ard, -1, sv), SQL_ERROR);
    EXPECT_EQ(last_state(st), "07009");
    AppDesc& apd = st->apd;
    ASSERT_EQ(AppDescSetRecordCount(&apd, 5, sv), 0);
    EXPECT_EQ(apd.allocated, 8);
    for (int i = 0; i <= 5; ++i)
        apd.records[i].c_type = SQL_C_LONG;
    EXPECT_EQ(AppDescSetRecordCount(&apd, 2, sv), 0);
    EXPECT_EQ(apd.record_count, 2);
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(apd.records[i].c_type, i <= 2 ? SQL_C_LONG : kSqlCDefault) << i;
}

TEST_F(Descriptors, ImplementationRecordCounts) {
    ASSERT_EQ(DescSetRecordCount(&st->ird, 5, sv), 0);
    EXPECT_EQ(st->ird.allocated, 8);
    EXPECT_EQ(ird(5)->engine_type, -1);
    EXPECT_EQ(ird(5)->query_column, -1);
    EXPECT_EQ(ird(5)->nullable, SQL_NULLABLE_UNKNOWN);
    strcpy(ird(4)->name, "KEPT");
    EXPECT_EQ(DescSetRecordCount(&st->ird, 2, sv), 0);
    EXPECT_EQ(st->ird.record_count, 2);
    EXPECT_EQ(DescSetRecordCount(&st->ird, 5, sv), 0);
    EXPECT_STREQ(ird(4)->name, "KEPT") << "records above a lowered count keep their contents";
    EXPECT_EQ(DescSetRecordCount(&st->ird, -2, sv), SQL_ERROR);
    EXPECT_EQ(last_state(st), "07009");
    // The IPD releases what lies above a lowered count.
    ASSERT_EQ(IpdSetRecordCount(&st->ipd, 4, sv), 0);
    auto* ipd = static_cast<IpdRec*>(st->ipd.records);
    EXPECT_EQ(ipd[4].parameter_type, SQL_PARAM_INPUT);
    ipd[4].name = static_cast<char*>(OdbcHeapAlloc(4));
    strcpy(ipd[4].name, "P4");
    ipd[4].sql_type = SQL_INTEGER;
    EXPECT_EQ(IpdSetRecordCount(&st->ipd, 1, sv), 0);
    EXPECT_EQ(ipd[4].name, nullptr);
    EXPECT_EQ(ipd[4].sql_type, 0);
}

TEST_F(Descriptors, ApplicationTypes) {
    AppDescRec r;
    AppDescRecReset(&r);
    struct Case {
        int which; // 0 concise, 1 verbose, 2 interval code
        int16_t value;
        bool ok;
        int16_t c_type, precision;
    } cases[] = {
        {0, SQL_C_TYPE_TIMESTAMP, true, 93, 6},
        {0, SQL_C_NUMERIC, true, 2, 16},
        {0, SQL_C_CHAR, true, 1, 0},
        {0, 104, true, 104, 0},
        {0, -6, false, 104, 0}, // SQL_C_TINYINT
        {0, 3, false, 104, 0},
        {0, 9, false, 104, 0},
        {1, SQL_INTERVAL, true, 10, 0},
        {2, 2, true, 92, 0}, // interval code 2 on an SQL_INTERVAL record: time
        {1, SQL_DATETIME, true, 9, 0},
        {2, 2, true, 92, 0},
        {2, 5, true, 105, 0},
        {2, 14, false, 105, 0},
        {1, 93, false, 105, 0},
    };
    for (const Case& c : cases) {
        if (c.which == 0)
            AppSetConciseType(&r, c.value, sv);
        else if (c.which == 1)
            AppSetType(&r, c.value, sv);
        else
            AppSetIntervalCode(&r, c.value, sv);
        EXPECT_EQ(last_state(st), c.ok ? "" : "HY092") << c.which << " " << c.value;
        EXPECT_EQ(r.c_type, c.c_type) << c.which << " " << c.value;
        if (c.ok && c.which == 0) {
            EXPECT_EQ(r.precision, c.precision) << c.value;
        }
    }
    int16_t verbose = 0, code = 0;
    struct Decode {
        int16_t type;
        bool ipd;
        int16_t verbose, code;
    } decodes[] = {{91, false, 9, 1}, {92, true, 9, 2}, {93, false, 9, 3},   {9, false, 9, 0},
                   {9, true, 9, 1},   {11, true, 9, 3}, {105, false, 10, 5}, {4, true, 4, 0}};
    for (const Decode& d : decodes) {
        (d.ipd ? SqlTypeDecode : AppTypeDecode)(d.type, &verbose, &code);
        EXPECT_EQ(verbose, d.verbose) << d.type;
        EXPECT_EQ(code, d.code) << d.type;
    }
    AppTypeDecode(91, nullptr, nullptr); // either output may be absent
}

TEST_F(Descriptors, ParameterTypesAndTheirEngineTypes) {
    IpdRec r;
    IpdRecInit(&r);
    int16_t c_type = 0;
    struct Concise {
        int16_t sql;
        bool ok;
        int16_t stored, c_type;
    } concise[] = {
        {SQL_VARCHAR, true, 12, 1},    {SQL_WLONGVARCHAR, true, -10, -8}, {SQL_DATE, true, 91, 91},
        {SQL_TIMESTAMP, true, 93, 93}, {SQL_LONGVARBINARY, true, -4, -2}, {SQL_INTEGER, true, 4, 4},
        {SQL_SMALLINT, false, 4, 4},   {SQL_NUMERIC, false, 4, 4},        {103, false, 4, 4},
    };
    for (const Concise& c : concise) {
        r.converter = &some_converter;
        IpdSetConciseType(&r, c.sql, &c_type, sv);
        EXPECT_EQ(last_state(st), c.ok ? "" : "HYC00") << c.sql;
        EXPECT_EQ(r.sql_type, c.stored) << c.sql;
        if (c.ok) {
            EXPECT_EQ(c_type, c.c_type) << c.sql;
            EXPECT_EQ(r.converter, nullptr) << "a change drops the converter";
        }
    }
    IpdSetType(&r, SQL_SMALLINT, sv);
    EXPECT_EQ(last_state(st), "");
    EXPECT_EQ(r.sql_type, SQL_SMALLINT) << "stored by IpdSetType";
    IpdSetType(&r, SQL_TIME, sv);
    EXPECT_EQ(r.sql_type, 92);
    IpdSetType(&r, 92, sv);
    EXPECT_EQ(last_state(st), "HY092");
    IpdSetIntervalCode(&r, 1, sv);
    EXPECT_EQ(last_state(st), "HY092");
    struct Engine {
        int16_t sql;
        uint32_t length;
        int16_t engine;
    } engines[] = {{SQL_CHAR, 20, 20},  {SQL_WVARCHAR, 7, 7}, {SQL_INTEGER, 0, -5},
                   {SQL_DOUBLE, 0, -6}, {SQL_DATE, 0, -8},    {93, 0, -8},
                   {SQL_TIME, 0, -9},   {-10, 0, -11},        {SQL_LONGVARBINARY, 0, -10}};
    for (const Engine& e : engines) {
        r.sql_type = e.sql;
        r.length = e.length;
        int16_t got = 0;
        EXPECT_EQ(IpdEngineType(&r, &got, sv), 0) << e.sql;
        EXPECT_EQ(got, e.engine) << e.sql;
    }
    r.sql_type = SQL_SMALLINT;
    int16_t got = 0;
    EXPECT_EQ(IpdEngineType(&r, &got, sv), -1);
    EXPECT_EQ(last_state(st), "HY000");
}

TEST_F(Descriptors, AssociatingApplicationDescriptors) {
    SQLHANDLE other = nullptr, desc = nullptr;
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DESC, dbc, &desc), SQL_SUCCESS);
    EXPECT_EQ(StmtSetArd(st, value_of(desc), sv), 0);
    EXPECT_EQ(st->explicit_ard, value_of(desc));
    AppDesc* in_use = StmtArd(st);
    ASSERT_NE(in_use, nullptr);
    EXPECT_NE(in_use, &st->ard);
    HandleUnlock(in_use->header.slot_number);
    EXPECT_EQ(StmtSetArd(st, HandleWithType(sv, HANDLE_TYPE_ARD), sv), 0) << "its own ARD";
    EXPECT_EQ(st->explicit_ard, 0u);
    EXPECT_EQ(StmtSetArd(st, HandleWithType(value_of(other), HANDLE_TYPE_ARD), sv), SQL_ERROR);
    EXPECT_EQ(last_state(st), "HY017");
    EXPECT_EQ(StmtSetApd(st, HandleWithType(sv, HANDLE_TYPE_ARD), sv), SQL_ERROR)
        << "the ARD value is no APD";
    EXPECT_EQ(last_state(st), "HY017");
    EXPECT_EQ(StmtSetApd(st, value_of(dbc), sv), SQL_ERROR);
    EXPECT_EQ(last_state(st), "HY017");
    EXPECT_EQ(StmtSetApd(st, value_of(desc), sv), 0);
    auto* d = static_cast<DescRecord*>(HandleLock(value_of(desc), HANDLE_TYPE_DESC, 0));
    EXPECT_EQ(d->use_count, 1) << "the ARD's use ended, the APD's began";
    HandleUnlock(d->desc.header.slot_number);
    EXPECT_EQ(StmtSetApd(st, 0, sv), 0);
    EXPECT_EQ(StmtSetApd(nullptr, 0, DIAG_HANDLE_LOG), SQL_ERROR);
}

TEST_F(Descriptors, DescribingAPreparedResult) {
    EXPECT_EQ(IrdDescribe(sv), SQL_ERROR) << "not prepared";
    EXPECT_EQ(last_state(st), "HY007");
    prepare("SELECT 4");
    ASSERT_EQ(IrdDescribe(sv), SQL_SUCCESS);
    EXPECT_EQ(st->ird.record_count, 3);
    EXPECT_STREQ(ird(1)->name, "NAME");
    EXPECT_EQ(ird(1)->engine_type, 30);
    EXPECT_STREQ(ird(2)->name, "REFERENCE");
    EXPECT_EQ(ird(2)->engine_type, 40) << "-2 is a text of its length";
    EXPECT_EQ(ird(3)->engine_type, -8);
    EXPECT_EQ(ird(3)->nullable, SQL_NULLABLE) << "dates may be null";
    EXPECT_EQ(ird(1)->nullable, SQL_NULLABLE_UNKNOWN);
    EXPECT_EQ(ird(0)->engine_type, -5) << "the row identifier is the bookmark record";
    EXPECT_EQ(ird(3)->query_column, 3);
    strcpy(ird(1)->name, "CHANGED");
    EXPECT_EQ(IrdDescribe(sv), SQL_SUCCESS);
    EXPECT_STREQ(ird(1)->name, "CHANGED") << "described once per preparation";
    prepare("SELECT FILL");
    EXPECT_EQ(st->ird.record_count, 0) << "a new preparation empties it";
    ASSERT_EQ(IrdDescribe(sv), SQL_SUCCESS);
    EXPECT_EQ(st->ird.record_count, 1) << "trailing fillers are not counted";
    prepare("SELECT LONG");
    EXPECT_EQ(IrdDescribe(sv), SQL_ERROR) << "a name longer than 27 bytes";
    EXPECT_EQ(last_state(st), "HY000");
    EXPECT_EQ(IrdDescribe(0x300000 | 999), SQL_INVALID_HANDLE);
}

} // namespace
