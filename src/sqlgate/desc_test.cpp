// Descriptor fields and records over the three forms, through the handles a statement gives
// out for its implicit descriptors.
#include "sqlgate/binding.h"
#include "sqlgate/connect.h"
#include "sqlgate/desc_fields.h"
#include "sqlgate/diag_api.h"
#include "sqlgate/diag_testing.h"
#include "sqlgate/env_stmt_attrs.h"
#include "sqlgate/execute.h"
#include "sqlgate/handles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kQuery = "SELECT * FROM K";

class DescFields : public zt::TempDirTest {
  protected:
    void SetUp() override {
        const std::string path = tmp.write("scenario.txt", "prepare " + std::string(kQuery) +
                                                               " => KOD 6 0; NAZWAKOLUM 30 0\n");
        setenv("SQLGATE_DOUBLE_SCENARIO", path.c_str(), 1);
        EngineLinkDllMain(nullptr, 1);
        HandleRegistryInit();
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLDriverConnectBody(dbc, nullptr, (SQLCHAR*)"UID=u;PWD=p;AS=1;ASNAME=a", SQL_NTS,
                                       nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
        ard = desc(SQL_ATTR_APP_ROW_DESC);
        apd = desc(SQL_ATTR_APP_PARAM_DESC);
        ird = desc(SQL_ATTR_IMP_ROW_DESC);
        ipd = desc(SQL_ATTR_IMP_PARAM_DESC);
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
    SQLHDESC desc(SQLINTEGER attribute) {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttrBody(stmt, attribute, &d, 0, nullptr), SQL_SUCCESS);
        return d;
    }
    std::string state(SQLHDESC d, std::string* message = nullptr) {
        SQLCHAR s[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[600] = {};
        SQLSMALLINT length = 0;
        if (SQLGetDiagRecBody(SQL_HANDLE_DESC, d, 1, s, &native, text, sizeof text, &length) !=
            SQL_SUCCESS)
            return "";
        if (message)
            *message = reinterpret_cast<char*>(text);
        return reinterpret_cast<char*>(s);
    }
    int64_t get(SQLHDESC d, SQLSMALLINT record, SQLSMALLINT field, SQLRETURN want = SQL_SUCCESS,
                SQLINTEGER* length = nullptr) {
        int64_t v = 0;
        EXPECT_EQ(SQLGetDescFieldBody(d, record, field, &v, 0, length), want)
            << "field " << field << " record " << record << " " << state(d);
        return v;
    }
    SQLRETURN set(SQLHDESC d, SQLSMALLINT record, SQLSMALLINT field, intptr_t value) {
        return SQLSetDescFieldBody(d, record, field, reinterpret_cast<SQLPOINTER>(value), 0);
    }
    SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr;
    SQLHDESC ard = nullptr, apd = nullptr, ird = nullptr, ipd = nullptr;
};

TEST_F(DescFields, CountsAndRecordNumbers) {
    // An IRD of a statement never prepared has nothing to tell.
    get(ird, 0, SQL_DESC_COUNT, SQL_ERROR);
    EXPECT_EQ(state(ird), "HY007");
    ASSERT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(static_cast<int16_t>(get(ird, 0, SQL_DESC_COUNT)), 2);
    // Beyond the count: SQL_NO_DATA without a word; a negative record 07009.
    char buf[8];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindColBody(stmt, 2, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
    get(ard, 3, SQL_DESC_DATA_PTR, SQL_NO_DATA);
    EXPECT_EQ(state(ard), "");
    get(ard, -1, SQL_DESC_DATA_PTR, SQL_ERROR);
    EXPECT_EQ(state(ard), "07009");
    // Writing beyond the count raises it first, also for a field then refused.
    EXPECT_EQ(set(ard, 5, SQL_DESC_LABEL, 0), SQL_ERROR);
    EXPECT_EQ(state(ard), "HY091");
    EXPECT_EQ(static_cast<int16_t>(get(ard, 0, SQL_DESC_COUNT)), 5);
    // A negative count is refused and the records stay.
    EXPECT_EQ(set(ard, 0, SQL_DESC_COUNT, 40000), SQL_ERROR);
    EXPECT_EQ(state(ard), "07009");
    EXPECT_EQ(static_cast<int16_t>(get(ard, 0, SQL_DESC_COUNT)), 5);
    EXPECT_EQ(reinterpret_cast<char*>(get(ard, 2, SQL_DESC_DATA_PTR)), buf);
    // A descriptor whose records were never made answers SQL_NO_DATA; writing makes them.
    get(apd, 0, SQL_DESC_PRECISION, SQL_NO_DATA);
    EXPECT_EQ(set(apd, 0, SQL_DESC_PRECISION, 7), SQL_SUCCESS);
    EXPECT_EQ(static_cast<int16_t>(get(apd, 0, SQL_DESC_PRECISION)), 7);
}

TEST_F(DescFields, HeaderFieldsAndRangeChecks) {
    EXPECT_EQ(set(ard, 0, SQL_DESC_ARRAY_SIZE, (intptr_t)((1LL << 32) + 1)), SQL_SUCCESS);
    EXPECT_EQ(get(ard, 0, SQL_DESC_ARRAY_SIZE), 1);
    EXPECT_EQ(set(ard, 0, SQL_DESC_BIND_TYPE, (intptr_t)(1LL << 31)), SQL_ERROR);
    EXPECT_EQ(state(ard), "HY000");
    SQLINTEGER length = 0;
    EXPECT_EQ(static_cast<uint32_t>(get(ard, 0, SQL_DESC_BIND_TYPE, SQL_SUCCESS, &length)),
              0x80000000u);
    EXPECT_EQ(length, 4);
    std::string message;
    EXPECT_EQ(set(ard, 1, 19, 0), SQL_ERROR);
    EXPECT_EQ(state(ard, &message), "HY000");
    EXPECT_NE(message.find("0x13"), std::string::npos) << message;
    get(ard, 1, 19, SQL_ERROR);
    EXPECT_EQ(state(ard), "HY091");
    EXPECT_EQ(static_cast<int16_t>(get(ard, 0, SQL_DESC_ALLOC_TYPE, SQL_SUCCESS, &length)),
              SQL_DESC_ALLOC_AUTO);
    EXPECT_EQ(length, 2);
    get(ird, 0, SQL_DESC_ARRAY_SIZE, SQL_ERROR);
    EXPECT_EQ(state(ird), "HY091");
    get(ard, 0, SQL_DESC_ROWS_PROCESSED_PTR, SQL_ERROR);
    EXPECT_EQ(state(ard), "HY091");
    SQLULEN processed = 0;
    EXPECT_EQ(set(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, (intptr_t)&processed), SQL_SUCCESS);
    EXPECT_EQ(reinterpret_cast<SQLULEN*>(get(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR)), &processed);
}

TEST_F(DescFields, TypesNamesAndParameterFields) {
    // An application record's timestamp, an IPD record's ODBC 2 time type.
    EXPECT_EQ(set(ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_TYPE_TIMESTAMP), SQL_SUCCESS);
    EXPECT_EQ(static_cast<int16_t>(get(ard, 1, SQL_DESC_TYPE)), SQL_DATETIME);
    EXPECT_EQ(static_cast<int16_t>(get(ard, 1, SQL_DESC_DATETIME_INTERVAL_CODE)), 3);
    EXPECT_EQ(set(ipd, 1, SQL_DESC_TYPE, SQL_TIME), SQL_SUCCESS);
    EXPECT_EQ(static_cast<int16_t>(get(ipd, 1, SQL_DESC_CONCISE_TYPE)), SQL_TYPE_TIME);
    EXPECT_EQ(static_cast<int16_t>(get(ipd, 1, SQL_DESC_TYPE)), SQL_DATETIME);
    EXPECT_EQ(static_cast<int16_t>(get(ipd, 1, SQL_DESC_DATETIME_INTERVAL_CODE)), 2);
    EXPECT_EQ(set(ipd, 1, SQL_DESC_DATETIME_INTERVAL_CODE, 2), SQL_ERROR);
    EXPECT_EQ(state(ipd), "HY092");
    // Names of an IPD record.
    char name[16] = "x";
    SQLINTEGER length = -1;
    EXPECT_EQ(SQLGetDescFieldBody(ipd, 1, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(set(ipd, 1, SQL_DESC_NAME, (intptr_t) "Rabat"), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescFieldBody(ipd, 1, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "Rabat");
    EXPECT_EQ(static_cast<int16_t>(get(ipd, 1, SQL_DESC_UNNAMED)), SQL_UNNAMED);
    std::u16string wide = u"Łódź";
    EXPECT_EQ(SQLSetDescFieldWBody(ipd, 1, SQL_DESC_NAME, wide.data(), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescFieldBody(ipd, 1, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "Łódź");
    EXPECT_EQ(set(ipd, 1, SQL_DESC_NAME, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescFieldBody(ipd, 1, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 0) << "a null name removes it";
    EXPECT_EQ(set(ipd, 1, SQL_DESC_PARAMETER_TYPE, 3), SQL_ERROR);
    EXPECT_EQ(state(ipd), "HY105");
    EXPECT_EQ(set(ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT), SQL_SUCCESS);
    EXPECT_EQ(static_cast<int16_t>(get(ipd, 1, SQL_DESC_PARAMETER_TYPE)), SQL_PARAM_OUTPUT);
    // Unsigned of an IPD record of a type never set is refused.
    EXPECT_EQ(static_cast<int16_t>(get(ipd, 1, SQL_DESC_UNSIGNED)), 0);
    get(ipd, 2, SQL_DESC_UNSIGNED, SQL_NO_DATA);
    EXPECT_EQ(set(ipd, 2, SQL_DESC_PRECISION, 3), SQL_SUCCESS);
    get(ipd, 2, SQL_DESC_UNSIGNED, SQL_ERROR);
    EXPECT_EQ(state(ipd), "HY092");
    // Lengths checked for their range, the cut value kept.
    EXPECT_EQ(set(ard, 1, SQL_DESC_LENGTH, (intptr_t)(1LL << 33) + 5), SQL_ERROR);
    EXPECT_EQ(state(ard), "HY000");
    EXPECT_EQ(get(ard, 1, SQL_DESC_LENGTH), 5);
    // The IRD refuses every record field.
    ASSERT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(set(ird, 1, SQL_DESC_PRECISION, 3), SQL_ERROR);
    EXPECT_EQ(state(ird), "HY091");
    // An IRD name longer than the buffer.
    EXPECT_EQ(SQLGetDescFieldBody(ird, 2, SQL_DESC_NAME, name, 5, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "NAZW");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(state(ird), "01004");
    EXPECT_EQ(static_cast<int16_t>(get(ird, 2, SQL_DESC_CONCISE_TYPE)), SQL_VARCHAR);
    EXPECT_EQ(get(ird, 2, SQL_DESC_LENGTH), 30);
}

TEST_F(DescFields, Records) {
    char name[8] = "x";
    SQLSMALLINT length = -1, type = 0, subtype = -1, precision = -1, scale = -1, nullable = -1;
    SQLLEN octets = -1;
    SQLINTEGER n = 0;
    ASSERT_EQ(SQLBindColBody(stmt, 2, SQL_C_LONG, &n, 4, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmtBody(stmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescRecBody(ard, 0, (SQLCHAR*)name, sizeof name, &length, &type, &subtype,
                                &octets, &precision, &scale, &nullable),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(type, SQL_C_DEFAULT);
    EXPECT_EQ(subtype, 0);
    EXPECT_EQ(octets, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    EXPECT_EQ(SQLGetDescRecBody(ard, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(state(ard), "07009");
    // The IRD's name by the string rule.
    ASSERT_EQ(SQLPrepareBody(stmt, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDescRecBody(ird, 2, (SQLCHAR*)name, 4, &length, &type, nullptr, &octets,
                                nullptr, nullptr, &nullable),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "NAZ");
    EXPECT_EQ(length, 10);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(state(ird), "01004");
    SQLWCHAR wname[4];
    EXPECT_EQ(SQLGetDescRecWBody(ird, 1, wname, 4, &length, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(wname[0], u'K');
    EXPECT_EQ(SQLSetDescRecBody(ird, 1, SQL_CHAR, 0, 1, 0, 0, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(state(ird), "HY016");
    // Writing records: a datetime by its code, a length beyond 32 bits refused before the
    // pointers are taken.
    SQLLEN ind = 0;
    EXPECT_EQ(SQLSetDescRecBody(apd, 3, SQL_DATETIME, 3, 16, 0, 0, name, &ind, &ind), SQL_SUCCESS);
    EXPECT_EQ(static_cast<int16_t>(get(apd, 3, SQL_DESC_CONCISE_TYPE)), SQL_C_TYPE_TIMESTAMP);
    EXPECT_EQ(static_cast<int16_t>(get(apd, 0, SQL_DESC_COUNT)), 3);
    EXPECT_EQ(
        SQLSetDescRecBody(apd, 3, SQL_C_CHAR, 0, (SQLLEN)1 << 31, 0, 0, nullptr, nullptr, nullptr),
        SQL_ERROR);
    EXPECT_EQ(state(apd), "HY000");
    EXPECT_EQ(reinterpret_cast<char*>(get(apd, 3, SQL_DESC_DATA_PTR)), name);
    EXPECT_EQ(reinterpret_cast<SQLLEN*>(get(apd, 3, SQL_DESC_INDICATOR_PTR)), &ind);
    EXPECT_EQ(SQLSetDescRecBody(ipd, 1, SQL_TYPE_TIME, 0, 0, 0, 0, nullptr, nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(state(ipd), "HY092");
    EXPECT_EQ(SQLSetDescRecBody(ipd, 1, SQL_TIME, 0, 0, 0, 0, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(static_cast<int16_t>(get(ipd, 1, SQL_DESC_CONCISE_TYPE)), SQL_TYPE_TIME);
    EXPECT_EQ(SQLGetDescRecBody(nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr),
              SQL_INVALID_HANDLE);
}

} // namespace
