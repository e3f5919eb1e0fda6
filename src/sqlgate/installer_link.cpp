// The installer binding; see installer_link.h.
#include "sqlgate/installer_link.h"

#include "basekit/unicode.h"
#include "sqlgate/driver_frame.h"

#include <dlfcn.h>
#include <string.h>

#include <atomic>

namespace {

enum Function {
    kValidDsn,
    kGetProfileString,
    kPostError,
    kRemoveDsn,
    kWriteProfileString,
    kWriteDsn,
    kFunctionCount
};

constexpr const char* kNames[kFunctionCount] = {
    "SQLValidDSN",         "SQLGetPrivateProfileString",   "SQLPostInstallerError",
    "SQLRemoveDSNFromIni", "SQLWritePrivateProfileString", "SQLWriteDSNToIni"};

// Plain words: the library stays loaded to the end of the process, the addresses with it.
void* g_library = nullptr;
std::atomic<void*> g_functions[kFunctionCount];
std::atomic<bool> g_resolved[kFunctionCount];

void* function(Function f) {
    if (g_resolved[f].load(std::memory_order_acquire))
        return g_functions[f].load(std::memory_order_relaxed);
    InstallerLinkLock();
    if (!g_resolved[f].load(std::memory_order_relaxed)) {
        if (!g_library)
            g_library = dlopen(kInstallerLibrary, RTLD_NOW | RTLD_LOCAL);
        g_functions[f].store(g_library ? dlsym(g_library, kNames[f]) : nullptr,
                             std::memory_order_relaxed);
        // A library that could not be loaded is tried again at the next call.
        if (g_library)
            g_resolved[f].store(true, std::memory_order_release);
    }
    void* address = g_functions[f].load(std::memory_order_relaxed);
    InstallerLinkUnlock();
    return address;
}

// An EX_MAZOVIA text as UTF-8 in a block of the private heap (null for null); *failed when
// memory ran out.
class Utf8Copy {
  public:
    explicit Utf8Copy(const char* text) {
        if (!text)
            return;
        const int32_t n = static_cast<int32_t>(strlen(text));
        const int32_t size = EX_MAZOVIA_To_UTF8(nullptr, text, n);
        text_ = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(size) + 1));
        if (!text_) {
            failed_ = true;
            return;
        }
        EX_MAZOVIA_To_UTF8(text_, text, n);
        text_[size] = 0;
    }
    ~Utf8Copy() { OdbcHeapFree(text_); }
    Utf8Copy(const Utf8Copy&) = delete;
    Utf8Copy& operator=(const Utf8Copy&) = delete;
    const char* get() const { return text_; }
    bool failed() const { return failed_; }

  private:
    char* text_ = nullptr;
    bool failed_ = false;
};

} // namespace

int InstallerValidDsn(const char* dsn) noexcept {
    using Fn = int (*)(const char*);
    auto fn = reinterpret_cast<Fn>(function(kValidDsn));
    Utf8Copy name(dsn);
    if (!fn || name.failed())
        return 0;
    return fn(name.get());
}

int InstallerGetProfileString(const char* section, const char* entry, const char* fallback,
                              char* out, int size, const char* file) noexcept {
    using Fn = int (*)(const char*, const char*, const char*, char*, int, const char*);
    auto fn = reinterpret_cast<Fn>(function(kGetProfileString));
    Utf8Copy s(section), e(entry), d(fallback), f(file);
    if (!fn || !out || size < 1 || s.failed() || e.failed() || d.failed() || f.failed())
        return 0;
    // The value arrives as UTF-8 and goes out as EX_MAZOVIA, cut before a character whose
    // EX_MAZOVIA form does not fit (it may take a byte more than its UTF-8 form).
    char* raw = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(size)));
    if (!raw)
        return 0;
    const int got = fn(s.get(), e.get(), d.get(), raw, size, f.get());
    int written = 0;
    if (got > 0) {
        const int32_t n = static_cast<int32_t>(strnlen(raw, static_cast<size_t>(size)));
        int32_t consumed = 0;
        written = AD_UTF8_To_EX_MAZOVIA(out, size - 1, raw, n, &consumed);
    }
    out[written] = 0;
    OdbcHeapFree(raw);
    return got > 0 ? written : got;
}

int InstallerPostError(uint32_t code, const char* message) noexcept {
    using Fn = int16_t (*)(uint32_t, const char*);
    auto fn = reinterpret_cast<Fn>(function(kPostError));
    Utf8Copy text(message);
    if (!fn || text.failed())
        return -1;
    return fn(code, text.get());
}

int InstallerRemoveDsn(const char* dsn) noexcept {
    using Fn = int (*)(const char*);
    auto fn = reinterpret_cast<Fn>(function(kRemoveDsn));
    Utf8Copy name(dsn);
    if (!fn || name.failed())
        return 0;
    return fn(name.get());
}

int InstallerWriteProfileString(const char* section, const char* entry, const char* value,
                                const char* file) noexcept {
    using Fn = int (*)(const char*, const char*, const char*, const char*);
    auto fn = reinterpret_cast<Fn>(function(kWriteProfileString));
    Utf8Copy s(section), e(entry), v(value), f(file);
    if (!fn || s.failed() || e.failed() || v.failed() || f.failed())
        return 0;
    return fn(s.get(), e.get(), v.get(), f.get());
}

int InstallerWriteDsn(const char* dsn, const char* driver) noexcept {
    using Fn = int (*)(const char*, const char*);
    auto fn = reinterpret_cast<Fn>(function(kWriteDsn));
    Utf8Copy d(dsn), v(driver);
    if (!fn || d.failed() || v.failed())
        return 0;
    return fn(d.get(), v.get());
}
