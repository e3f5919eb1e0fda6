// Connection attributes; see conn_attrs.h.
#include "sqlgate/conn_attrs.h"

#include "basekit/diag_log.h"
#include "basekit/mazovia.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/odbc_text.h"
#include "sqlgate/records.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/conn_attrs";

HandleValue value_of(SQLHDBC h) { return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h)); }

void post(DbcRecord* dbc, int32_t state, int line) {
    PostDiag(dbc, state, 0, nullptr, -1, -1, line, kSource);
}

SQLRETURN finish(DbcRecord* dbc) {
    const int32_t rc = DiagReturnCode(dbc);
    return rc < 0 ? SQL_ERROR : rc > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The current catalog into name[9]: the engine's database short name, empty before connecting;
// false after posting.
bool current_catalog(HandleValue v, DbcRecord* dbc, char* name) {
    memset(name, 0, 9);
    if (!dbc->engine)
        return true;
    if (EngineContextDbName(v, dbc->engine, name) != 0) {
        if (DiagReturnCode(dbc) >= 0)
            post(dbc, 36, __LINE__);
        return false;
    }
    name[8] = 0;
    const int32_t valid = ExMazStrLen(name, nullptr);
    if (name[valid]) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %s", valid, name);
        name[valid] = 0;
    }
    return true;
}

template <bool Wide>
SQLRETURN get_attr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                   SQLINTEGER* string_length) {
    const HandleValue v = value_of(handle);
    auto* dbc = static_cast<DbcRecord*>(HandleLock(v, HANDLE_TYPE_DBC, 0));
    if (!dbc)
        return SQL_INVALID_HANDLE;
    ClearDiags(dbc);
    auto put32 = [&](uint32_t n) {
        if (value)
            *static_cast<uint32_t*>(value) = n;
        if (string_length)
            *string_length = 4;
    };
    switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
        if (value)
            *static_cast<uint64_t*>(value) = SQL_ASYNC_ENABLE_OFF;
        if (string_length)
            *string_length = 8;
        break;
    case SQL_ATTR_ACCESS_MODE:
        put32(SQL_MODE_READ_ONLY);
        break;
    case SQL_ATTR_AUTOCOMMIT:
        put32(SQL_AUTOCOMMIT_ON);
        break;
    case SQL_ATTR_TXN_ISOLATION:
        put32(SQL_TXN_REPEATABLE_READ);
        break;
    case SQL_ATTR_AUTO_IPD:
        put32(SQL_FALSE);
        break;
    case SQL_ATTR_METADATA_ID:
        put32((dbc->flags & DBC_METADATA_ID) ? 1 : 0);
        break;
    case SQL_ATTR_CONNECTION_DEAD:
        // Waits for the engine like any evaluation, with the connection held.
        put32(!dbc->engine || EnginePing(dbc->engine) != 0 ? SQL_CD_TRUE : SQL_CD_FALSE);
        break;
    case SQL_ATTR_CURRENT_CATALOG: {
        char name[9];
        if (!current_catalog(v, dbc, name))
            break;
        int32_t full = 0;
        const bool cut =
            Wide ? StringResultW(name, static_cast<uint16_t*>(value), buffer_length, &full)
                 : StringResult(name, (dbc->flags & DBC_UTF8) != 0, static_cast<char*>(value),
                                buffer_length, &full);
        if (string_length)
            *string_length = full;
        if (cut)
            post(dbc, 4, __LINE__);
        break;
    }
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_CONNECTION_TIMEOUT:
        post(dbc, 76, __LINE__);
        break;
    default: // SQL_ATTR_ANSI_APP among them
        post(dbc, 72, __LINE__);
        break;
    }
    const SQLRETURN rc = finish(dbc);
    HandleUnlock(dbc->header.slot_number);
    return rc;
}

// Whether `given` (`length` characters) is the start of the current catalog; a character
// outside ASCII never matches.
template <typename Char> bool confirms(const Char* given, int64_t length, const char* name) {
    for (int64_t i = 0; i < length; ++i) {
        const uint32_t c = static_cast<uint32_t>(given[i]);
        if (c >= 0x80 || i >= 8 || c != static_cast<unsigned char>(name[i]))
            return false;
    }
    return true;
}

template <bool Wide>
SQLRETURN set_attr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value,
                   SQLINTEGER string_length) {
    const HandleValue v = value_of(handle);
    auto* dbc = static_cast<DbcRecord*>(HandleLock(v, HANDLE_TYPE_DBC, 0));
    if (!dbc) {
        SaveToLogFFrm(0, kSource, __LINE__, "SQLSetConnectAttr(0x%x) = SQL_INVALID_HANDLE\n",
                      static_cast<unsigned>(v));
        return SQL_INVALID_HANDLE;
    }
    ClearDiags(dbc);
    const intptr_t n = reinterpret_cast<intptr_t>(value);
    switch (attribute) {
    case SQL_ATTR_ACCESS_MODE:
        if (n == SQL_MODE_READ_WRITE)
            post(dbc, 76, __LINE__); // a warning here: the connection stays read-only
        else if (n != SQL_MODE_READ_ONLY)
            post(dbc, 68, __LINE__);
        break;
    case SQL_ATTR_AUTOCOMMIT:
        if (n != SQL_AUTOCOMMIT_ON)
            post(dbc, 76, __LINE__);
        break;
    case SQL_ATTR_LOGIN_TIMEOUT:
        if (n != 0)
            post(dbc, 7, __LINE__);
        break;
    case SQL_ATTR_ANSI_APP:
        if (n != 0)
            dbc->flags &= static_cast<uint16_t>(~DBC_NOT_ANSI_APP);
        else
            dbc->flags |= DBC_NOT_ANSI_APP;
        break;
    case SQL_ATTR_METADATA_ID:
        if (n == SQL_TRUE)
            dbc->flags |= DBC_METADATA_ID;
        else if (n == SQL_FALSE)
            dbc->flags &= static_cast<uint16_t>(~DBC_METADATA_ID);
        else
            post(dbc, 68, __LINE__);
        break;
    case SQL_ATTR_CURRENT_CATALOG: {
        char name[9];
        if (!current_catalog(v, dbc, name))
            break;
        if (!value) {
            post(dbc, 76, __LINE__);
            break;
        }
        bool same;
        if (Wide) {
            const auto* text = static_cast<const uint16_t*>(value);
            int64_t units = string_length;
            if (string_length == SQL_NTS)
                for (units = 0; text[units];)
                    ++units;
            else
                units = string_length / 2;
            same = units >= 0 && confirms(text, units, name);
        } else {
            const auto* text = static_cast<const unsigned char*>(value);
            const int64_t length = string_length == SQL_NTS
                                       ? static_cast<int64_t>(strlen(static_cast<const char*>(value)))
                                       : string_length;
            same = length >= 0 && confirms(text, length, name);
        }
        if (!same)
            post(dbc, 76, __LINE__);
        break;
    }
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_TXN_ISOLATION:
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_CONNECTION_TIMEOUT:
    case SQL_ATTR_AUTO_IPD:
        post(dbc, 76, __LINE__);
        break;
    default: // SQL_ATTR_CONNECTION_DEAD among them
        post(dbc, 72, __LINE__);
        break;
    }
    SQLRETURN rc = finish(dbc);
    // Read-write access asked for: a warning, the connection stays read-only.
    if (attribute == SQL_ATTR_ACCESS_MODE && n == SQL_MODE_READ_WRITE)
        rc = SQL_SUCCESS_WITH_INFO;
    HandleUnlock(dbc->header.slot_number);
    return rc;
}

} // namespace

SQLRETURN SQLGetConnectAttrBody(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER buffer_length, SQLINTEGER* string_length) noexcept {
    return get_attr<false>(dbc, attribute, value, buffer_length, string_length);
}
SQLRETURN SQLGetConnectAttrWBody(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER buffer_length, SQLINTEGER* string_length) noexcept {
    return get_attr<true>(dbc, attribute, value, buffer_length, string_length);
}
SQLRETURN SQLSetConnectAttrBody(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER string_length) noexcept {
    return set_attr<false>(dbc, attribute, value, string_length);
}
SQLRETURN SQLSetConnectAttrWBody(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER string_length) noexcept {
    return set_attr<true>(dbc, attribute, value, string_length);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER buffer_length, SQLINTEGER* string_length) {
    return SQLGetConnectAttrBody(dbc, attribute, value, buffer_length, string_length);
}
SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER buffer_length, SQLINTEGER* string_length) {
    return SQLGetConnectAttrWBody(dbc, attribute, value, buffer_length, string_length);
}
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER string_length) {
    return SQLSetConnectAttrBody(dbc, attribute, value, string_length);
}
SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER string_length) {
    return SQLSetConnectAttrWBody(dbc, attribute, value, string_length);
}
