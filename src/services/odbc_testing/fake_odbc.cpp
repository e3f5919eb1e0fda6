// A stand-in for the driver manager whose calls fail on request: FAKE_ODBC_FAIL names the
// call that fails ("alloc", "setenv", "drivers").  Built without SQLDriversW as well, for a
// driver manager that lacks an entry point.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <cstring>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
bool fails(const char* call) {
    const char* f = std::getenv("FAKE_ODBC_FAIL");
    return f && std::strcmp(f, call) == 0;
}
int g_env;
} // namespace

FAKE_API SQLRETURN SQLAllocHandle(SQLSMALLINT, SQLHANDLE, SQLHANDLE* out) {
    if (fails("alloc"))
        return SQL_ERROR;
    *out = &g_env;
    return SQL_SUCCESS;
}

FAKE_API SQLRETURN SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) {
    return fails("setenv") ? SQL_ERROR : SQL_SUCCESS;
}

FAKE_API SQLRETURN SQLFreeHandle(SQLSMALLINT, SQLHANDLE) { return SQL_SUCCESS; }

FAKE_API SQLRETURN SQLGetDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR* state,
                                 SQLINTEGER* native, SQLCHAR*, SQLSMALLINT, SQLSMALLINT* length) {
    std::memcpy(state, "HY013", 6);
    *native = 0;
    if (length)
        *length = 0;
    return SQL_SUCCESS;
}

#ifndef FAKE_NO_DRIVERS
FAKE_API SQLRETURN SQLDriversW(SQLHENV, SQLUSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                               SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    return fails("drivers") ? SQL_ERROR : SQL_NO_DATA;
}
#endif
