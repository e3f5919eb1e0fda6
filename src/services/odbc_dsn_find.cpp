// The lookup of the suite driver's registered name.  The driver manager's calls are bound by
// name into one process-wide table; the two remembered answers and the table are guarded by
// one lock around OdbcDsnFind.
#include "services/odbc_dsn_find.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "platform/file_version.h"
#include "services/odbc_dsn_find_internal.h"
#include "services/suite_files.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <type_traits>

static_assert(sizeof(SQLWCHAR) == 2, "the driver manager's wide texts are UTF-16 here");
static_assert(
    std::is_same_v<decltype(OdbcFunctionTable::SQLAllocHandle), decltype(&::SQLAllocHandle)>);
static_assert(
    std::is_same_v<decltype(OdbcFunctionTable::SQLSetEnvAttr), decltype(&::SQLSetEnvAttr)>);
static_assert(
    std::is_same_v<decltype(OdbcFunctionTable::SQLFreeHandle), decltype(&::SQLFreeHandle)>);
static_assert(
    std::is_same_v<decltype(OdbcFunctionTable::SQLGetDiagRec), decltype(&::SQLGetDiagRec)>);
static_assert(std::is_same_v<decltype(OdbcFunctionTable::SQLDriversW), decltype(&::SQLDriversW)>);
static_assert(std::is_same_v<decltype(OdbcFunctionTable::SQLGetPrivateProfileStringW),
                             decltype(&::SQLGetPrivateProfileStringW)>);

namespace odbc_dsn {
namespace {
std::int64_t system_clock() { return static_cast<std::int64_t>(std::time(nullptr)); }
} // namespace
std::atomic<Clock> clock{&system_clock};
std::atomic<const char*> manager_library{SUITE_ODBC_MANAGER_LIBRARY};
std::atomic<const char*> installer_library{SUITE_ODBC_INSTALLER_LIBRARY};
std::atomic<std::int32_t> initial_units{0};
std::atomic<std::uint32_t> lookups{0};
std::atomic<std::uint32_t> restarts{0};
} // namespace odbc_dsn

namespace {

constexpr char kSource[] = "t/sqlgatedsn";
constexpr int kMemorySeconds = 5;
// An EX_MAZOVIA character takes at most three bytes.
constexpr int kMazBytesPerUnit = 3;

std::mutex g_lock;
OdbcDsnCacheSlot g_slots[2];
OdbcFunctionTable* g_table = nullptr;

const char16_t kDriverKey[] = u"DRIVER";
const char16_t kEmpty[] = u"";
const char16_t kInstIni[] = u"odbcinst.ini";

const SQLWCHAR* wide(const char16_t* s) { return reinterpret_cast<const SQLWCHAR*>(s); }

// A copy of `text` from the suite heap, or NULL.
char* heap_copy(const char* text) {
    std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Amalloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// The EX_MAZOVIA form of `units` UTF-16 units into `out` (room for kMazBytesPerUnit each).
void to_maz(char* out, std::int32_t out_size, const uint16_t* src, std::int32_t units) {
    std::int32_t consumed = 0;
    std::int32_t n = AD_UTF16_To_EX_MAZOVIA(out, out_size - 1, src, units, &consumed);
    out[n < 0 ? 0 : n] = '\0';
}

std::int32_t units_of(const uint16_t* s, std::int32_t max) {
    std::int32_t n = 0;
    while (n < max && s[n])
        ++n;
    return n;
}

template <class F> bool bind(void* module, const char* name, F& member) {
    if (member)
        return true;
    void* p = dlsym(module, name);
    if (!p)
        return false;
    std::memcpy(&member, &p, sizeof p);
    return true;
}

// Owns the description buffer of a scan.
struct WideBuffer {
    uint16_t* p = nullptr;
    std::int32_t units = 0;
    ~WideBuffer() { Afree(p); }
};

// Whether the EX_MAZOVIA driver value ends in the file name, ASCII case ignored.
bool ends_in(const char* value, const char* file) {
    std::size_t v = std::strlen(value), f = std::strlen(file);
    return v >= f && AsciiStrNICmp(value + (v - f), file, static_cast<int32_t>(f)) == 0;
}

} // namespace

void odbc_dsn::forget() {
    std::lock_guard<std::mutex> hold(g_lock);
    for (OdbcDsnCacheSlot& s : g_slots) {
        Afree(s.name);
        s = OdbcDsnCacheSlot{};
    }
}

extern "C" int32_t OdbcDsnNotFound(int32_t code) noexcept { return code >= 1 && code <= 3; }

extern "C" int32_t OdbcDriverFileVersion(const uint16_t* path, const char* logName, int32_t* major,
                                         int32_t* minor) noexcept {
    const char* shown = logName ? logName : "";
    std::int32_t units = path ? units_of(path, ODBC_DSN_PATH_UNITS) : 0;
    if (!path || units >= ODBC_DSN_PATH_UNITS) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %s", static_cast<int>(units), shown);
        return ODBC_DSN_ODBC_FAILED;
    }
    // The platform's file names are UTF-8.
    char native[ODBC_DSN_PATH_UNITS * 3 + 1];
    std::int32_t n = UTF16_To_UTF8(native, path, units);
    native[n < 0 ? 0 : n] = '\0';
    zplat::FileVersion v;
    if (!zplat::read_file_version(native, v)) {
        zplat::WinError error = zplat::last_error();
        if (error == zplat::kErrorResourceDataNotFound)
            return ODBC_DSN_NO_VERSION;
        if (error == zplat::kErrorAccessDenied)
            return ODBC_DSN_ACCESS_DENIED;
        SaveToLogFFrm(0, kSource, __LINE__, "%d %s", static_cast<int>(error), shown);
        return error == zplat::kErrorNotEnoughMemory ? ODBC_DSN_NO_MEMORY : ODBC_DSN_VERSION_FAILED;
    }
    if (major)
        *major = v.major;
    if (minor)
        *minor = v.minor;
    return ODBC_DSN_FOUND;
}

extern "C" int32_t OdbcDsnScan(OdbcDsnCacheSlot* slot, void* env, const char* driverFile,
                               OdbcFunctionTable* table) noexcept {
    SQLRETURN r = table->SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                       reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (r != SQL_SUCCESS) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(r));
        return ODBC_DSN_ODBC_FAILED;
    }
    WideBuffer description;
    if (std::int32_t first = odbc_dsn::initial_units.load(); first > 0) {
        description.p = static_cast<uint16_t*>(Amalloc(sizeof(uint16_t) * first));
        if (!description.p) {
            SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(first));
            return ODBC_DSN_NO_MEMORY;
        }
        description.units = first;
    }
    std::int32_t remembered = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT length = 0;
        r = table->SQLDriversW(env, direction, description.p,
                               static_cast<SQLSMALLINT>(description.units), &length, nullptr, 0,
                               nullptr);
        if (r == SQL_NO_DATA)
            break;
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO) {
            SQLCHAR state[6] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT text_length = 0;
            table->SQLGetDiagRec(SQL_HANDLE_ENV, env, 1, state, &native, nullptr, 0, &text_length);
            SaveToLogFFrm(0, kSource, __LINE__, "%s", reinterpret_cast<const char*>(state));
            return ODBC_DSN_ODBC_FAILED;
        }
        if (length >= description.units) {
            // The description did not fit: a larger buffer, and the list from its start.
            std::int32_t units = length + 1;
            auto* grown = static_cast<uint16_t*>(Amalloc(sizeof(uint16_t) * units));
            if (!grown) {
                SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(units));
                return ODBC_DSN_NO_MEMORY;
            }
            Afree(description.p);
            description.p = grown;
            description.units = units;
            direction = SQL_FETCH_FIRST;
            odbc_dsn::restarts.fetch_add(1);
            continue;
        }
        direction = SQL_FETCH_NEXT;

        uint16_t value[ODBC_DSN_PATH_UNITS];
        value[0] = 0;
        table->SQLGetPrivateProfileStringW(description.p, wide(kDriverKey), wide(kEmpty), value,
                                           ODBC_DSN_PATH_UNITS, wide(kInstIni));
        value[ODBC_DSN_PATH_UNITS - 1] = 0;
        char value_maz[ODBC_DSN_PATH_UNITS * kMazBytesPerUnit + 1];
        to_maz(value_maz, sizeof value_maz, value, units_of(value, ODBC_DSN_PATH_UNITS));
        if (!ends_in(value_maz, driverFile))
            continue;

        std::int32_t major = 0, minor = 0;
        std::int32_t code = OdbcDriverFileVersion(value, value_maz, &major, &minor);
        if (code == ODBC_DSN_NO_VERSION || code == ODBC_DSN_ACCESS_DENIED) {
            remembered = code;
            continue;
        }
        if (code != 0)
            return code;
        if (major != 120 || minor != 37)
            continue;

        std::int32_t units = units_of(description.p, description.units);
        std::int32_t bytes = units * kMazBytesPerUnit + 1;
        auto* name = static_cast<char*>(Amalloc(static_cast<std::uint64_t>(bytes)));
        if (!name) {
            SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(bytes));
            return ODBC_DSN_NO_MEMORY;
        }
        to_maz(name, bytes, description.p, units);
        Afree(slot->name);
        slot->name = name;
        return ODBC_DSN_FOUND;
    }
    return slot->name ? ODBC_DSN_FOUND : remembered;
}

extern "C" int32_t OdbcDsnLookup(OdbcDsnCacheSlot* slot, const char* driverFile) noexcept {
    odbc_dsn::lookups.fetch_add(1);
    if (!g_table) {
        g_table = static_cast<OdbcFunctionTable*>(Acalloc(1, sizeof(OdbcFunctionTable)));
        if (!g_table)
            return ODBC_DSN_NO_MEMORY;
    }
    OdbcFunctionTable& t = *g_table;
    if (!t.odbc32)
        t.odbc32 = dlopen(odbc_dsn::manager_library.load(), RTLD_NOW | RTLD_LOCAL);
    if (!t.odbccp32)
        t.odbccp32 = dlopen(odbc_dsn::installer_library.load(), RTLD_NOW | RTLD_LOCAL);
    if (!t.odbc32 || !t.odbccp32)
        return ODBC_DSN_NO_LIBRARY;
    if (!bind(t.odbc32, "SQLGetDiagRec", t.SQLGetDiagRec) ||
        !bind(t.odbc32, "SQLAllocHandle", t.SQLAllocHandle) ||
        !bind(t.odbc32, "SQLSetEnvAttr", t.SQLSetEnvAttr) ||
        !bind(t.odbc32, "SQLFreeHandle", t.SQLFreeHandle) ||
        !bind(t.odbc32, "SQLDriversW", t.SQLDriversW) ||
        !bind(t.odbccp32, "SQLGetPrivateProfileStringW", t.SQLGetPrivateProfileStringW))
        return ODBC_DSN_NO_ENTRY;

    SQLHANDLE env = SQL_NULL_HANDLE;
    SQLRETURN r = t.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (r != SQL_SUCCESS) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(r));
        return ODBC_DSN_ODBC_FAILED;
    }
    std::int32_t code = OdbcDsnScan(slot, env, driverFile, g_table);
    r = t.SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (r != SQL_SUCCESS)
        SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(r));
    return code;
}

extern "C" char* OdbcDsnFind(int32_t* code, int32_t kind) noexcept {
    std::int32_t result = ODBC_DSN_NO_MEMORY;
    char* answer = nullptr;
    try {
        std::lock_guard<std::mutex> hold(g_lock);
        std::int64_t now = odbc_dsn::clock.load()();
        bool facade = (kind & ODBC_DSN_KIND_FACADE) != 0;
        OdbcDsnCacheSlot& slot = g_slots[facade ? 1 : 0];
        std::int64_t age = now - slot.lookupTime;
        if (slot.name && age >= 0 && age <= kMemorySeconds) {
            answer = heap_copy(slot.name);
            result = answer ? ODBC_DSN_FOUND : ODBC_DSN_NO_MEMORY;
        } else {
            Afree(slot.name);
            slot.name = nullptr;
            slot.lookupTime = now;
            result = OdbcDsnLookup(&slot, facade ? SUITE_ODBC_FACADE_FILE : SUITE_ODBC_DRIVER_FILE);
            if (result == ODBC_DSN_FOUND && slot.name) {
                answer = heap_copy(slot.name);
                if (!answer)
                    result = ODBC_DSN_NO_MEMORY;
            } else if (result == ODBC_DSN_FOUND) {
                result = facade ? ODBC_DSN_NO_FACADE : ODBC_DSN_NO_DRIVER;
            }
        }
    } catch (...) {
        result = ODBC_DSN_NO_MEMORY; // the lock could not be taken
    }
    if (code)
        *code = result;
    return answer;
}
