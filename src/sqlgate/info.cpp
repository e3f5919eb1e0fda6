// Driver information; see info.h.
#include "sqlgate/info.h"

#include "basekit/unicode.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/odbc_text.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/info";
constexpr const char* kDbmsVersionScript = "user(11)+','+user(10)";

enum InfoKind : uint8_t {
    kText,       // a constant text
    kU16,        // a 16-bit value
    kU32,        // a 32-bit value
    kDsn,        // the connection's data-source name
    kDatabase,   // the engine context's database short name
    kUser,       // the engine context's user name
    kDbmsVersion // the engine's version text
};

struct InfoEntry {
    uint16_t type;
    InfoKind kind;
    uint32_t value;
    const char* text;
};

#define TXT(t, s) {t, kText, 0, s}
#define U16(t, v) {t, kU16, v, nullptr}
#define U32(t, v) {t, kU32, v, nullptr}

// Every answer, by information type.  A type that is not here is refused.
const InfoEntry kInfoTable[] = {
    // Texts of the connection.
    {2, kDsn, 0, nullptr},        // SQL_DATA_SOURCE_NAME
    {13, kDsn, 0, nullptr},       // SQL_SERVER_NAME
    {16, kDatabase, 0, nullptr},  // SQL_DATABASE_NAME
    {47, kUser, 0, nullptr},      // SQL_USER_NAME
    {18, kDbmsVersion, 0, nullptr}, // SQL_DBMS_VER
    // Constant texts.  The driver's file name on this system.
    TXT(6, "libsqlgate.so"), TXT(7, "120.37.20.32"), TXT(17, "ZorvaBASE"), TXT(77, "03.52"),
    TXT(14, "|"), TXT(29, "\""), TXT(39, "owner"), TXT(41, "."), TXT(45, "TABLE"),
    TXT(21, "Y"), TXT(25, "Y"), TXT(38, "Y"), TXT(87, "Y"), TXT(90, "Y"), TXT(103, "Y"),
    TXT(113, "Y"), TXT(10003, "Y"),
    TXT(11, "N"), TXT(19, "N"), TXT(20, "N"), TXT(27, "N"), TXT(36, "N"), TXT(37, "N"),
    TXT(73, "N"), TXT(111, "N"), TXT(10002, "N"),
    TXT(40, ""), TXT(42, ""), TXT(89, ""), TXT(94, ""), TXT(10000, ""), TXT(10004, ""),
    // 16-bit values.
    U16(0, 0), U16(1, 0), U16(12, 0), U16(15, 0), U16(22, 0), U16(31, 0), U16(32, 0), U16(34, 0),
    U16(46, 0), U16(84, 0), U16(97, 0), U16(98, 0), U16(99, 0), U16(106, 0), U16(116, 0),
    U16(148, 0),
    U16(9, 1), U16(28, 1), U16(75, 1), U16(88, 1), U16(93, 1), U16(114, 1),
    U16(23, 2), U16(24, 2), U16(74, 2), U16(85, 2),
    U16(35, 8), U16(10005, 8),
    U16(30, 9),
    U16(107, 10),
    U16(33, 50),
    U16(100, 248),
    U16(101, 256),
    // 32-bit values.
    U32(51, 0), U32(53, 0), U32(54, 0), U32(55, 0), U32(58, 0), U32(60, 0), U32(62, 0),
    U32(63, 0), U32(64, 0), U32(65, 0), U32(67, 0), U32(68, 0), U32(69, 0), U32(71, 0),
    U32(122, 0), U32(123, 0), U32(124, 0), U32(125, 0), U32(126, 0),
    U32(78, 0), U32(79, 0), U32(80, 0), U32(82, 0), U32(83, 0), U32(86, 0), U32(109, 0),
    U32(110, 0), U32(112, 0), U32(117, 0), U32(119, 0), U32(120, 0), U32(121, 0),
    U32(127, 0), U32(128, 0), U32(129, 0), U32(130, 0), U32(131, 0), U32(132, 0), U32(133, 0),
    U32(134, 0),
    U32(136, 0), U32(137, 0), U32(138, 0), U32(139, 0), U32(140, 0), U32(141, 0), U32(142, 0),
    U32(143, 0),
    U32(144, 0), U32(145, 0), U32(149, 0), U32(150, 0), U32(151, 0), U32(156, 0), U32(157, 0),
    U32(158, 0), U32(162, 0), U32(163, 0), U32(165, 0), U32(166, 0), U32(167, 0), U32(168, 0),
    U32(170, 0), U32(172, 0), U32(10021, 0), U32(10022, 0),
    U32(8, 1), U32(43, 1), U32(44, 1), U32(48, 1), U32(118, 1), U32(146, 1), U32(152, 1),
    U32(10001, 1),
    U32(72, 2), U32(153, 2),
    U32(96, 3), U32(154, 3), U32(155, 3),
    U32(26, 4),
    U32(91, 5), U32(92, 5),
    U32(115, 7),
    U32(81, 11),
    U32(95, 22),
    U32(159, 62),
    U32(169, 64),
    U32(164, 232),
    U32(102, 255), U32(108, 255),
    U32(161, 474),
    U32(105, 1000),
    U32(104, 1020),
    U32(147, 0x1000),
    U32(160, 0x1F07),
    U32(56, 0x18188), U32(57, 0x18188), U32(59, 0x18188), U32(61, 0x18188), U32(66, 0x18188),
    U32(70, 0x18188),
    U32(52, 0x161F26),
    U32(49, 0x402220),
    U32(50, 0xF01C7D),
};

#undef TXT
#undef U16
#undef U32

const InfoEntry* find_entry(uint16_t type) {
    for (const InfoEntry& e : kInfoTable)
        if (e.type == type)
            return &e;
    return nullptr;
}

HandleValue value_of(SQLHDBC h) { return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h)); }

void post(DbcRecord* dbc, int32_t state, int line) {
    PostDiag(dbc, state, 0, nullptr, -1, -1, line, kSource);
}

SQLRETURN finish(DbcRecord* dbc) {
    const int32_t rc = DiagReturnCode(dbc);
    return rc < 0 ? SQL_ERROR : rc > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The text an entry answers (EX_MAZOVIA) into `buffer`; false after posting.
bool entry_text(HandleValue v, DbcRecord* dbc, const InfoEntry& e, char* buffer, size_t size) {
    buffer[0] = 0;
    switch (e.kind) {
    case kText:
        strncpy(buffer, e.text, size - 1);
        buffer[size - 1] = 0;
        return true;
    case kDsn:
        if (dbc->dsn) {
            strncpy(buffer, dbc->dsn, size - 1);
            buffer[size - 1] = 0;
        }
        return true;
    case kDatabase: {
        char name[9] = {};
        if (!dbc->engine || EngineContextDbName(v, dbc->engine, name) != 0) {
            if (DiagReturnCode(dbc) >= 0)
                post(dbc, 36, __LINE__);
            return false;
        }
        strncpy(buffer, name, size - 1);
        return true;
    }
    case kUser: {
        const char* user = dbc->engine ? EngineContextUserName(v, dbc->engine) : nullptr;
        if (!user) {
            if (DiagReturnCode(dbc) >= 0)
                post(dbc, 36, __LINE__);
            return false;
        }
        strncpy(buffer, user, size - 1);
        buffer[size - 1] = 0;
        return true;
    }
    case kDbmsVersion:
        return GetInfoText(dbc, buffer) == 0;
    default:
        return false;
    }
}

template <bool Wide>
SQLRETURN get_info(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                   SQLSMALLINT* string_length) {
    const HandleValue v = value_of(handle);
    auto* dbc = static_cast<DbcRecord*>(HandleLock(v, HANDLE_TYPE_DBC, 0));
    if (!dbc)
        return SQL_INVALID_HANDLE;
    ClearDiags(dbc);
    const InfoEntry* e = find_entry(static_cast<uint16_t>(type));
    if (!e) {
        post(dbc, 76, __LINE__);
    } else if (e->kind == kU16) {
        if (value) {
            *static_cast<SQLUSMALLINT*>(value) = static_cast<SQLUSMALLINT>(e->value);
            if (string_length)
                *string_length = 2;
        }
    } else if (e->kind == kU32) {
        if (value) {
            *static_cast<SQLUINTEGER*>(value) = e->value;
            if (string_length)
                *string_length = 4;
        }
    } else {
        char text[512];
        if (entry_text(v, dbc, *e, text, sizeof text)) {
            int32_t full = 0;
            const bool cut =
                Wide ? StringResultW(text, static_cast<uint16_t*>(value), buffer_length, &full)
                     : StringResult(text, (dbc->flags & DBC_UTF8) != 0, static_cast<char*>(value),
                                    buffer_length, &full);
            if (string_length)
                *string_length = static_cast<SQLSMALLINT>(full);
            if (cut || !value)
                post(dbc, 4, __LINE__);
        }
    }
    const SQLRETURN rc = finish(dbc);
    HandleUnlock(dbc->header.slot_number);
    return rc;
}

} // namespace

int32_t GetInfoText(DbcRecord* dbc, char* out) noexcept {
    out[0] = 0;
    if (!dbc->engine) {
        post(dbc, 36, __LINE__);
        return -1;
    }
    char text[16] = {};
    if (EngineEvalText(dbc->engine, text, sizeof text, kDbmsVersionScript) != 0)
        text[0] = 0;
    memcpy(out, text, sizeof text);
    out[15] = 0;
    return 0;
}

int32_t GetInfoTextW(DbcRecord* dbc, uint16_t* out) noexcept {
    char text[16];
    out[0] = 0;
    if (GetInfoText(dbc, text) != 0)
        return -1;
    DeliverWideText(text, out, 16);
    return 0;
}

SQLRETURN SQLGetInfoBody(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                         SQLSMALLINT buffer_length, SQLSMALLINT* string_length) noexcept {
    return get_info<false>(dbc, type, value, buffer_length, string_length);
}

SQLRETURN SQLGetInfoWBody(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                          SQLSMALLINT buffer_length, SQLSMALLINT* string_length) noexcept {
    return get_info<true>(dbc, type, value, buffer_length, string_length);
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                             SQLSMALLINT buffer_length, SQLSMALLINT* string_length) {
    return SQLGetInfoBody(dbc, type, value, buffer_length, string_length);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                              SQLSMALLINT buffer_length, SQLSMALLINT* string_length) {
    return SQLGetInfoWBody(dbc, type, value, buffer_length, string_length);
}
