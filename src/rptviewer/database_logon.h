// Logging a report's table on through the ODBC driver manager with the suite's driver, which
// completes the connection and asks the user, in its own login dialog, for what is missing.
// Every successful logon is kept for the process's life by data source and user, with its
// connection left open.
#pragma once

#include <string>

namespace rptviewer {

enum LogonResult { kLogonFailed = -1, kLogonNotOurs = 0, kLogonDone = 1 };

struct LogonCacheEntry {
    std::string DataSource;
    std::string User;
    std::string ConnectionString;
    LogonCacheEntry* Next = nullptr;
};

// `user` NULL for none.  With kLogonDone, `*completed` points at the kept connection string.
int LogonByDsn(void* window, const std::string& dsn, const std::string* user,
               const std::string** completed);
int LogonByFileDsn(void* window, const std::string& path, const std::string* user,
                   const std::string** completed);

// The file name the data source's driver entry must hold to be the suite's driver, and the
// registered name a file data source must give.
inline constexpr char kOwnDriverFile[] = "libsqlgate.so";
inline constexpr char kOwnDriverName[] = "ZorvaBASE";

} // namespace rptviewer
