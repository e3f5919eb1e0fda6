// The built-in administrator record.  Texts are written within their fields and cut at whole
// characters; a text over its limit is written all the same (cut to the field) and leaves an
// internal-error record.
#include "schemakit/syssuser.h"

#include "basekit/diag_log.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "platform/path_map.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static_assert(offsetof(SysSUser, name) == 24);
static_assert(offsetof(SysSUser, description) == 55);
static_assert(offsetof(SysSUser, builtin) == 148);
static_assert(offsetof(SysSUser, rights) == 152);
static_assert(offsetof(SysSUser, credential) == 183);
static_assert(offsetof(SysSUser, options) == 304);

namespace {

constexpr const char* kSource = "t/syssuser_buf";
constexpr const char* kLogSource = "d/syssuser";
constexpr const char* kCredentialFile = "admin.credential";
constexpr const char* kDescriptionAcr = "TA_BUILTIN_ADMINISTRATOR_DESCRIPTION";
constexpr uint32_t kInternalError = 21;
constexpr int kCredentialChars = 40;

void internal_error(int line) {
    SaveToLogRegs();
    SaveToLogF(kInternalError, kSource, line);
}

// The text of a field that may lack its NUL.
std::size_t field_length(const char* field, std::size_t size) { return strnlen(field, size); }

// Writes `text` into a field of `size` bytes, zero-filled behind it and cut at a whole
// character; an internal-error record when it exceeds `max_bytes` or `max_chars`.
void put_text(char* field, std::size_t size, const char* text, int max_bytes, int max_chars,
              int line) {
    int32_t chars = 0;
    const int32_t bytes = ExMazStrLen(text, &chars);
    if (bytes > max_bytes || chars > max_chars || text[bytes] != '\0')
        internal_error(line);
    const int32_t fit = ExMazStrLenMaxBytes(text, static_cast<int32_t>(size - 1), nullptr);
    char copy[128];
    std::memcpy(copy, text, static_cast<std::size_t>(fit));
    std::memset(field, 0, size);
    std::memcpy(field, copy, static_cast<std::size_t>(fit));
}

// Characters of a field's text.
int32_t char_count(const char* field, std::size_t size) {
    char copy[128];
    const std::size_t n = field_length(field, size);
    std::memcpy(copy, field, n);
    copy[n] = '\0';
    int32_t chars = 0;
    ExMazStrLen(copy, &chars);
    return chars;
}

void reset_rights(SysSUser* u) {
    const std::size_t n = field_length(u->rights, sizeof u->rights);
    char r[sizeof u->rights + 2] = {};
    std::memcpy(r, u->rights, n);
    if (r[0] == '@' && std::memchr(r, 'H', n)) {
        put_text(u->rights, sizeof u->rights, r, 30, 10, __LINE__);
        return;
    }
    if (r[0] == '@' && char_count(u->rights, sizeof u->rights) <= 9 && n + 1 < sizeof u->rights) {
        r[n] = 'H';
        put_text(u->rights, sizeof u->rights, r, 30, 10, __LINE__);
        return;
    }
    put_text(u->rights, sizeof u->rights, "@H", 30, 10, __LINE__);
}

void reset_options(SysSUser* u) {
    constexpr std::size_t size = sizeof u->options;
    char o[size + 1] = {};
    std::size_t n = field_length(u->options, size);
    std::memcpy(o, u->options, n);
    if (!std::strstr(o, "/f")) {
        if (char_count(o, size) + 2 > 30) {
            std::strcpy(o, "/f");
            n = 2;
        } else if (n + 2 < size) {
            std::memcpy(o + n, "/f", 3);
            n += 2;
        } else {
            internal_error(__LINE__); // no room: the options stay as they are
        }
    }
    if (char* l = std::strstr(o, "/l")) {
        if (n + 1 < size) {
            char* at = l + 2;
            std::memmove(at + 1, at, n - static_cast<std::size_t>(at - o) + 1);
            *at = '-';
            ++n;
        } else {
            internal_error(__LINE__);
        }
    }
    put_text(u->options, size, o, 90, 30, __LINE__);
}

// The configured credential, or false with the reason for the log.
bool read_credential(char* out, std::size_t size, std::string& file, const char*& reason) {
    char home[388];
    if (!FillHomeDir(home)) {
        reason = "no user data directory";
        return false;
    }
    file = std::string(home) + "\\" + kCredentialFile;
    std::string native;
    if (!zplat::resolve_path(file, native)) {
        reason = "the name cannot be mapped";
        return false;
    }
    const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        reason = errno == ENOENT ? "missing" : "cannot be opened";
        return false;
    }
    struct stat st;
    char buf[1024];
    ssize_t got = -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        reason = "not a regular file";
    else if (st.st_uid != geteuid())
        reason = "not the user's own";
    else if (st.st_mode & 077)
        reason = "readable or writable by others";
    else if ((got = read(fd, buf, sizeof buf)) < 0)
        reason = "cannot be read";
    close(fd);
    if (got < 0)
        return false;
    std::size_t len = 0;
    while (len < static_cast<std::size_t>(got) && buf[len] != '\n')
        ++len;
    if (len == static_cast<std::size_t>(got) && got == static_cast<ssize_t>(sizeof buf)) {
        reason = "too long";
        return false;
    }
    if (len > 0 && buf[len - 1] == '\r')
        --len;
    buf[len] = '\0';
    int32_t chars = 0;
    if (Utf8StrLen(buf, &chars) != static_cast<int32_t>(len)) {
        reason = "not UTF-8";
        return false;
    }
    if (chars > kCredentialChars) {
        reason = "too long";
        return false;
    }
    int32_t consumed = 0;
    const int32_t w = AD_UTF8_To_EX_MAZOVIA(out, static_cast<int32_t>(size - 1), buf,
                                            static_cast<int32_t>(len), &consumed);
    if (consumed != static_cast<int32_t>(len)) {
        reason = "too long";
        std::memset(out, 0, size);
        return false;
    }
    out[w] = '\0';
    if (len == 0) {
        reason = "empty";
        return false;
    }
    return true;
}

void reset_credential(SysSUser* u) {
    char value[sizeof u->credential] = {};
    std::string file;
    const char* reason = "";
    const bool ok = read_credential(value, sizeof value, file, reason);
    std::memset(u->credential, 0, sizeof u->credential);
    if (ok)
        std::memcpy(u->credential, value, std::strlen(value));
    else
        SaveToLogFFrm(0, kLogSource, __LINE__, "%s: %s", file.c_str(), reason);
    std::memset(value, 0, sizeof value);
}

} // namespace

void SysSUserAdminReset(SysSUser* u) ZORVA_NOEXCEPT {
    if (!u)
        return;
    try {
        put_text(u->name, sizeof u->name, "admin", 30, 10, __LINE__);
        put_text(u->description, sizeof u->description, GetZorvaText(kDescriptionAcr), 90, 30,
                 __LINE__);
        u->builtin = 1;
        reset_rights(u);
        reset_credential(u);
        reset_options(u);
    } catch (...) {
        // Only the mapping of the credential's name allocates; without memory the field stays
        // empty.
        std::memset(u->credential, 0, sizeof u->credential);
        SaveToLogFFrm(0, kLogSource, __LINE__, "%s: no memory", kCredentialFile);
    }
}
