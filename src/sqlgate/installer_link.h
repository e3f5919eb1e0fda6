// The binding of the ODBC installer library: loaded by name at the first use of any of these
// functions and kept until the process ends, each function's address resolved once, all under
// the frame's installer-binding lock.  Texts are EX_MAZOVIA on this side and UTF-8 in the
// installer's files.  A missing library or function gives the result named for each.
#pragma once

#include <stdint.h>

// 0 (invalid) when missing.
int InstallerValidDsn(const char* dsn) noexcept;
// Characters written into `out` (EX_MAZOVIA, terminated); 0 when missing.
int InstallerGetProfileString(const char* section, const char* entry, const char* fallback,
                              char* out, int size, const char* file) noexcept;
// SQL_ERROR (-1) when missing.
int InstallerPostError(uint32_t code, const char* message) noexcept;
// 0 (failure) when missing.
int InstallerRemoveDsn(const char* dsn) noexcept;
int InstallerWriteProfileString(const char* section, const char* entry, const char* value,
                                const char* file) noexcept;
int InstallerWriteDsn(const char* dsn, const char* driver) noexcept;

// The installer library's name on this system.
constexpr const char* kInstallerLibrary = "libodbcinst.so.2";
