// The rights question of a procedure call and the driver setting it may name.  The setting is
// read only from the system's driver registry (odbcinst.ini), never from a connection string
// or a user's data-source entry, so no application can name its own user privileged.
#include "sqlgate/procs/proc_access.h"

#include "basekit/format.h"
#include "basekit/unicode.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/procs/engine_scripts.inc"
#include "sqlgate/procs/proc_access_internal.h"

#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr const char* kInstaller = "libodbcinst.so.2";
constexpr const char* kSettingKey = "ProcPrivilegedUser";
constexpr int32_t kSettingSize = 128;
constexpr int32_t kListSize = 8192;

std::mutex g_setting_lock;
bool g_setting_read = false;
char g_setting[kSettingSize];

using GetInstalledDrivers = int (*)(char*, unsigned short, unsigned short*);
using GetProfileString = int (*)(const char*, const char*, const char*, char*, int,
                                 const char*);

// The file this code was loaded from, resolved.
bool own_file(char* out) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ProcAccessCheck), &info) == 0 ||
        info.dli_fname == nullptr)
        return false;
    return realpath(info.dli_fname, out) != nullptr;
}

} // namespace

char* ScriptEscape(char* destination, const char* text) noexcept {
    char* d = destination;
    for (const char* s = text; *s != 0; ++s) {
        if (*s == '\'' || *s == '\\' || *s == '"')
            *d++ = '\\';
        *d++ = *s;
    }
    *d = 0;
    return destination;
}

int32_t ScriptEscapedLength(const char* text) noexcept {
    int32_t n = 0;
    for (const char* s = text; *s != 0; ++s)
        n += *s == '\'' || *s == '\\' ? 2 : 1;
    return n;
}

int32_t ProcPrivilegedUserRead(char* out, int32_t size) noexcept {
    out[0] = 0;
    char self[PATH_MAX];
    if (size < 1 || !own_file(self))
        return 0;
    // The installer library stays loaded, as the driver's own binding keeps it.
    void* library = dlopen(kInstaller, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return 0;
    auto drivers = reinterpret_cast<GetInstalledDrivers>(dlsym(library, "SQLGetInstalledDrivers"));
    auto profile =
        reinterpret_cast<GetProfileString>(dlsym(library, "SQLGetPrivateProfileString"));
    if (drivers == nullptr || profile == nullptr)
        return 0;
    auto* list = static_cast<char*>(OdbcHeapCalloc(1, kListSize));
    if (list == nullptr)
        return 0;
    unsigned short used = 0;
    int32_t length = 0;
    if (drivers(list, kListSize - 1, &used)) {
        for (const char* name = list; *name != 0 && name < list + kListSize;
             name += strlen(name) + 1) {
            char path[PATH_MAX];
            char resolved[PATH_MAX];
            if (profile(name, "Driver", "", path, sizeof path, "odbcinst.ini") <= 0 ||
                realpath(path, resolved) == nullptr || strcmp(resolved, self) != 0)
                continue;
            char value[kSettingSize];
            value[0] = 0;
            const int got = profile(name, kSettingKey, "", value, sizeof value, "odbcinst.ini");
            if (got > 0) {
                const int32_t n = static_cast<int32_t>(strnlen(value, sizeof value - 1));
                int32_t consumed = 0;
                length = AD_UTF8_To_EX_MAZOVIA(out, size - 1, value, n, &consumed);
                out[length] = 0;
            }
            break;
        }
    }
    OdbcHeapFree(list);
    return length;
}

void ProcPrivilegedUserOverride(const char* value) noexcept {
    std::lock_guard<std::mutex> lock(g_setting_lock);
    g_setting_read = value != nullptr;
    g_setting[0] = 0;
    if (value != nullptr)
        zsnprintf(g_setting, sizeof g_setting, "%s", value);
}

const char* ProcPrivilegedUser() noexcept {
    std::lock_guard<std::mutex> lock(g_setting_lock);
    if (!g_setting_read) {
        ProcPrivilegedUserRead(g_setting, kSettingSize);
        g_setting_read = true;
    }
    return g_setting;
}

int32_t ProcAccessCheck(EngineContext* context, HandleValue handle, const ProcRecord* record,
                        int32_t* allowed) noexcept {
    char name[kProcKeySize];
    const int32_t n = record->key_length < kProcKeySize ? record->key_length : kProcKeySize - 1;
    memcpy(name, record->key, static_cast<size_t>(n));
    name[n] = 0;
    char key[kProcKeySize];
    if (ProcNameToKey(key, name, 0, handle) != 0)
        return -1;
    char escaped_key[2 * kProcKeySize + 1];
    ScriptEscape(escaped_key, key);
    const char* privileged = ProcPrivilegedUser();
    char escaped_user[2 * kSettingSize + 1];
    ScriptEscape(escaped_user, privileged);
    char script[kProcRightsPrivilegedScriptLength + sizeof escaped_key + sizeof escaped_user];
    if (privileged[0] != 0)
        zsnprintf(script, sizeof script, kProcRightsPrivilegedScript, escaped_key, escaped_user);
    else
        zsnprintf(script, sizeof script, kProcRightsScript, escaped_key);
    char answer[kProcRightsAnswer + 1];
    answer[0] = 0;
    const int32_t status = EngineEvalText(context, answer, kProcRightsAnswer, script);
    if (status != 0) {
        PostEngineError(handle, context, status);
        return -1;
    }
    if (allowed != nullptr)
        *allowed = answer[0] == '1' ? 1 : 0;
    return 0;
}
