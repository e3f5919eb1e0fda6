// Table logons through the ODBC driver manager (linked) and the installer library (loaded by
// name at first use; without it nothing is read).
#include "rptviewer/database_logon.h"

#include "basekit/diag_log.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <mutex>

namespace rptviewer {
namespace {

constexpr std::size_t kTextRoom = 1024;

LogonCacheEntry* g_dsn_cache = nullptr;
LogonCacheEntry* g_file_cache = nullptr;

using GetProfileFn = int (*)(const char*, const char*, const char*, char*, int, const char*);
using ReadFileDsnFn = int (*)(const char*, const char*, const char*, char*, unsigned short,
                              unsigned short*);

struct Installer {
    GetProfileFn get_profile = nullptr;
    ReadFileDsnFn read_file_dsn = nullptr;
};

const Installer& installer() {
    static const Installer inst = [] {
        Installer i;
        if (void* lib = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL)) {
            i.get_profile =
                reinterpret_cast<GetProfileFn>(::dlsym(lib, "SQLGetPrivateProfileString"));
            i.read_file_dsn = reinterpret_cast<ReadFileDsnFn>(::dlsym(lib, "SQLReadFileDSN"));
        }
        return i;
    }();
    return inst;
}

const LogonCacheEntry* find(LogonCacheEntry* head, const std::string& source,
                            const std::string* user) {
    for (const LogonCacheEntry* e = head; e; e = e->Next)
        if (e->DataSource == source && (!user || e->User == *user))
            return e;
    return nullptr;
}

void append(LogonCacheEntry*& head, LogonCacheEntry* entry) {
    LogonCacheEntry** at = &head;
    while (*at)
        at = &(*at)->Next;
    *at = entry;
}

// The connection text: KEY=source; and UID=user; cut to fit 1023 characters.  A source or user
// holding ";" would add keys of its own to the text: refused.
bool connection_text(const char* key, const std::string& source, const std::string* user,
                     std::string& out) {
    if (source.find(';') != std::string::npos || (user && user->find(';') != std::string::npos)) {
        SaveToLogFFrm(0, "rptviewer/database_logon", __LINE__,
                      "logon refused: a data source (%u bytes) or user (%u bytes) holds ';'",
                      static_cast<unsigned>(source.size()),
                      static_cast<unsigned>(user ? user->size() : 0));
        return false;
    }
    out = std::string(key) + source + ";";
    if (user)
        out += "UID=" + *user + ";";
    if (out.size() > kTextRoom - 1) {
        out.resize(kTextRoom - 2);
        out += ";";
    }
    return true;
}

int connect(void* window, const std::string& text, LogonCacheEntry*& cache,
            const std::string& source, const std::string* user, const std::string** completed) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS)
        return kLogonNotOurs;
    if (SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) !=
            SQL_SUCCESS ||
        SQLAllocConnect(env, &dbc) != SQL_SUCCESS) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return kLogonNotOurs;
    }
    std::string in = text;
    SQLCHAR answer[kTextRoom] = {0};
    SQLRETURN rc = SQLDriverConnect(
        dbc, static_cast<SQLHWND>(window), reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, answer,
        static_cast<SQLSMALLINT>(kTextRoom), nullptr, SQL_DRIVER_COMPLETE_REQUIRED);
    if (rc != SQL_SUCCESS) {
        // A failed or refused attempt keeps nothing; a half-made connection is closed.
        if (rc == SQL_SUCCESS_WITH_INFO)
            SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return kLogonFailed;
    }
    // The handles of a successful logon stay: its connection lasts as long as the process.
    auto* entry = new LogonCacheEntry{source, user ? *user : std::string(),
                                      reinterpret_cast<char*>(answer), nullptr};
    append(cache, entry);
    *completed = &entry->ConnectionString;
    return kLogonDone;
}

} // namespace

int LogonByDsn(void* window, const std::string& dsn, const std::string* user,
               const std::string** completed) {
    try {
        std::string text;
        if (!connection_text("DSN=", dsn, user, text))
            return kLogonNotOurs;
        if (const LogonCacheEntry* e = find(g_dsn_cache, dsn, user)) {
            *completed = &e->ConnectionString;
            return kLogonDone;
        }
        char driver[kTextRoom] = {0};
        if (installer().get_profile) {
            installer().get_profile(dsn.c_str(), "DRIVER", "", driver, sizeof driver, "odbc.ini");
            // The driver manager's data sources name their driver by its library or by the
            // name it is registered under; the registration gives the library.
            if (driver[0] && !std::strchr(driver, '/')) {
                char library[kTextRoom] = {0};
                installer().get_profile(driver, "Driver", "", library, sizeof library,
                                        "odbcinst.ini");
                std::memcpy(driver, library, sizeof driver);
            }
        }
        if (!std::strstr(driver, kOwnDriverFile))
            return kLogonNotOurs;
        return connect(window, text, g_dsn_cache, dsn, user, completed);
    } catch (...) {
        return kLogonNotOurs;
    }
}

int LogonByFileDsn(void* window, const std::string& path, const std::string* user,
                   const std::string** completed) {
    try {
        std::string text;
        if (!connection_text("FILEDSN=", path, user, text))
            return kLogonNotOurs;
        if (const LogonCacheEntry* e = find(g_file_cache, path, user)) {
            *completed = &e->ConnectionString;
            return kLogonDone;
        }
        char driver[kTextRoom] = {0};
        if (installer().read_file_dsn &&
            installer().read_file_dsn(path.c_str(), "ODBC", "DRIVER", driver, sizeof driver,
                                      nullptr) &&
            std::strcmp(driver, kOwnDriverName) != 0)
            return kLogonNotOurs;
        return connect(window, text, g_file_cache, path, user, completed);
    } catch (...) {
        return kLogonNotOurs;
    }
}

} // namespace rptviewer
