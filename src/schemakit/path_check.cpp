// The path check and the terminal path expansion.
//
// Both work in 388-byte buffers on the stack and never allocate: they run on paths the server
// names in the middle of its requests, and on the way to reporting a failure.  Roots are
// recognised by the text; what only the system can answer (the current directory, the drive
// of a drive-relative path) comes from the system full path, GetFullPathNameExMaz.
#include "schemakit/path_check.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/last_error.h"
#include "basekit/mazovia.h"
#include "basekit/paths.h"
#include "basekit/unicode.h"
#include "phrasebook/zorva_param.h"
#include "platform/environment.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int kBuf = PATHCHECK_BUF_SIZE;
constexpr const char* kSource = "d/pathchk";

constexpr const char* kAcrTooLong = "FILE_1_715";
constexpr const char* kAcrNotAbsolute = "DIAL_1003";
constexpr const char* kAcrBadChars = "DIAL_12_410";

bool is_sep(char c) { return c == '\\' || c == '/'; }

char lower_ascii(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 ? static_cast<char>(ToLowerTab[b]) : c;
}

enum class Root { none, unc, drive, drive_relative };

struct RootInfo {
    Root kind;
    std::size_t length;
};

bool absolute_root(const RootInfo& r) { return r.kind == Root::unc || r.kind == Root::drive; }

// "\\server\share", "d:\", "d:" without a separator, or nothing.
RootInfo classify(const char* s) {
    if (is_sep(s[0]) && is_sep(s[1])) {
        std::size_t i = 2;
        while (s[i] && !is_sep(s[i]))
            ++i;
        if (s[i]) {
            ++i;
            while (s[i] && !is_sep(s[i]))
                ++i;
        }
        return {Root::unc, i};
    }
    if (s[0] && s[1] == ':')
        return is_sep(s[2]) ? RootInfo{Root::drive, 3} : RootInfo{Root::drive_relative, 2};
    return {Root::none, 0};
}

// A Linux absolute path ("/home/x"): the system full path gives it its drive, and it is never
// taken relative to a base.
bool linux_absolute(const char* s) { return s[0] == '/' && s[1] && !is_sep(s[1]); }

// Copies the root with every separator as a backslash; returns the bytes written.
std::size_t copy_root(char* out, const char* text, std::size_t length) {
    std::size_t i = 0;
    for (; i < length && text[i]; ++i)
        out[i] = is_sep(text[i]) ? '\\' : text[i];
    return i;
}

// Appends relative texts segment by segment after `start`, which the root precedes.  A write
// that would reach the capacity is not made; it sets the overflow mark.
struct Appender {
    char* start;
    std::size_t len;
    std::size_t cap;
    bool overflow = false;

    void put(char c) {
        if (len >= cap) {
            overflow = true;
            return;
        }
        start[len++] = c;
    }
    void separate() {
        if (len > 0 && start[len - 1] != '\\')
            put('\\');
    }
    // Takes away the last segment: cut after the backslash found from two bytes before the
    // end (at it when nothing follows in the input), or to empty.
    void drop_segment(bool last) {
        std::ptrdiff_t k = static_cast<std::ptrdiff_t>(len) - 2;
        while (k >= 0 && start[k] != '\\')
            --k;
        len = k < 0 ? 0 : static_cast<std::size_t>(last ? k : k + 1);
    }
    void append(const char* in) {
        std::size_t i = 0;
        while (!overflow) {
            while (is_sep(in[i]))
                ++i;
            if (!in[i])
                return;
            std::size_t j = i;
            while (in[j] && !is_sep(in[j]))
                ++j;
            const std::size_t n = j - i;
            const bool last = in[j] == '\0';
            if (n == 1 && in[i] == '.') {
                if (!last)
                    separate();
                else if (len > 0 && start[len - 1] == '\\')
                    --len;
            } else if (n == 2 && in[i] == '.' && in[i + 1] == '.') {
                drop_segment(last);
            } else {
                separate();
                for (std::size_t x = i; x < j; ++x)
                    put(lower_ascii(in[x]));
                if (!last)
                    put('\\');
            }
            i = j;
        }
    }
    void finish() {
        if (len >= cap)
            overflow = true;
        else
            start[len] = '\0';
    }
};

// The absolute form of `text` from the system, into `out` of `limit` bytes: its length, or
// -715 / -1003.  No case change and no trailing separator.
int system_full_path(const char* text, char* out, int limit) {
    if (!text[0])
        return PATHCHECK_NOT_ABSOLUTE;
    int32_t chars = 0;
    ExMazStrLen(text, &chars);
    if (chars >= kBuf || limit <= 0)
        return PATHCHECK_TOO_LONG;
    const unsigned n = GetFullPathNameExMaz(text, static_cast<unsigned>(limit), out, nullptr);
    if (n == 0) {
        SaveToLogFFrm(1, kSource, __LINE__, "%u %s", static_cast<unsigned>(GetLastError()), text);
        return PATHCHECK_NOT_ABSOLUTE;
    }
    if (n >= static_cast<unsigned>(limit))
        return PATHCHECK_TOO_LONG;
    ExMazStrLen(out, &chars);
    if (chars >= kBuf)
        return PATHCHECK_TOO_LONG;
    return static_cast<int>(n);
}

// "%NAME%" references of `in` replaced by the variables' values, into `out` (388 bytes).
int expand_environment(const char* in, char* out) {
    std::size_t o = 0;
    for (std::size_t i = 0; in[i];) {
        const char* close = in[i] == '%' ? std::strchr(in + i + 1, '%') : nullptr;
        if (!close) {
            if (o + 1 >= kBuf)
                return PATHCHECK_TOO_LONG;
            out[o++] = in[i++];
            continue;
        }
        const char* name = in + i + 1;
        const auto n = static_cast<int32_t>(close - name); // under 388: the path is
        char shown[kBuf];
        std::memcpy(shown, name, static_cast<std::size_t>(n));
        shown[n] = '\0';
        int32_t chars = 0;
        const int32_t valid = ExMazStrLenMaxBytes(name, n, &chars);
        if (valid != n) {
            SaveToLogFFrm(1, kSource, __LINE__, "%s %d %d", shown, valid, n);
            return PATHCHECK_NOT_ABSOLUTE;
        }
        if (chars >= kBuf)
            return PATHCHECK_TOO_LONG;
        char utf8_name[kBuf * 3];
        int32_t consumed = 0;
        const int32_t un =
            n > 0 ? AD_EX_MAZOVIA_To_UTF8(utf8_name, sizeof utf8_name, name, n, &consumed) : 0;
        const char* value = zplat::environment_value(utf8_name, static_cast<std::size_t>(un));
        if (value && *value) {
            const auto vlen = static_cast<int32_t>(std::strlen(value));
            int32_t vchars = 0;
            if (Utf8StrLen(value, &vchars) != vlen) {
                SaveToLogFFrm(1, kSource, __LINE__, "%s: not UTF-8", shown);
                return PATHCHECK_NOT_ABSOLUTE;
            }
            if (vchars >= kBuf)
                return PATHCHECK_TOO_LONG;
            const int32_t room = kBuf - 1 - static_cast<int32_t>(o);
            const int32_t w = AD_UTF8_To_EX_MAZOVIA(out + o, room, value, vlen, &consumed);
            if (consumed != vlen)
                return PATHCHECK_TOO_LONG;
            o += static_cast<std::size_t>(w);
        }
        i = static_cast<std::size_t>(close - in) + 1;
    }
    out[o] = '\0';
    return 0;
}

// After a root of `w` bytes in `buf` (`size` bytes): a backslash when the root does not end in
// one, then `rest` and `extra` (when given) through the appender.  The result's length, or a
// code.
int append_after_root(char* buf, std::size_t size, std::size_t w, const char* rest,
                      const char* extra) {
    if (w == 0 || buf[w - 1] != '\\') {
        if (w + 1 >= size)
            return PATHCHECK_TOO_LONG;
        buf[w++] = '\\';
    }
    Appender a{buf + w, 0, size - w};
    a.append(rest);
    if (extra)
        a.append(extra);
    a.finish();
    if (a.overflow)
        return PATHCHECK_TOO_LONG;
    return static_cast<int>(w + a.len);
}

// Writes the root of the system's absolute `text` into `dst` and appends the rest of it, then
// `extra` when given: the result's length, or a code.
int finish_from_system(char* dst, int size, const char* text, const char* extra) {
    const RootInfo r = classify(text);
    if (!absolute_root(r)) {
        SaveToLogFFrm(1, kSource, __LINE__, "%s", text);
        return PATHCHECK_NOT_ABSOLUTE;
    }
    if (r.length >= static_cast<std::size_t>(size))
        return PATHCHECK_TOO_LONG;
    std::size_t w = copy_root(dst, text, r.length);
    if (w != r.length) {
        SaveToLogFFrm(1, kSource, __LINE__, "root %u of %u: %s", static_cast<unsigned>(w),
                      static_cast<unsigned>(r.length), text);
        return PATHCHECK_NOT_ABSOLUTE;
    }
    return append_after_root(dst, static_cast<std::size_t>(size), w, text + r.length, extra);
}

// Copies a UNC or drive root into `work` (388 bytes) with a backslash after it and appends
// `first`, then `second` when given: the result's length, or a code.
int build_from_root(char* work, const char* first, const RootInfo& r, const char* second) {
    if (r.length >= static_cast<std::size_t>(kBuf))
        return PATHCHECK_TOO_LONG;
    const std::size_t w = copy_root(work, first, r.length);
    return append_after_root(work, kBuf, w, first + r.length, second);
}

int check_path(char* dst, int size, const char* path, const char* base, uint8_t expand) {
    if (!dst || !path) {
        SaveToLogFFrm(1, kSource, __LINE__, "%s", !dst ? "no destination" : "no path");
        return PATHCHECK_NOT_ABSOLUTE;
    }
    if (size <= 0)
        return PATHCHECK_TOO_LONG;
    const int32_t valid = ExMazStrLen(path, nullptr);
    if (path[valid]) {
        SaveToLogFFrm(1, kSource, __LINE__, "%d %s", valid, path);
        return PATHCHECK_NOT_ABSOLUTE;
    }
    if (valid >= kBuf)
        return PATHCHECK_TOO_LONG;
    char expanded[kBuf];
    if (expand) {
        const int r = expand_environment(path, expanded);
        if (r < 0)
            return r;
        path = expanded;
    }

    char work[kBuf];
    int len = 0;
    bool in_work = false;
    const RootInfo r = classify(path);
    if (absolute_root(r)) {
        len = build_from_root(work, path, r, nullptr);
        in_work = true;
    } else if (r.kind == Root::drive_relative || linux_absolute(path) || !base) {
        len = system_full_path(path, work, kBuf);
        if (len >= 0)
            len = finish_from_system(dst, size, work, nullptr);
    } else {
        const RootInfo b = classify(base);
        if (absolute_root(b)) {
            len = build_from_root(work, base, b, path);
            in_work = true;
        } else {
            len = system_full_path(base, work, kBuf);
            if (len >= 0)
                len = finish_from_system(dst, size, work, path);
        }
    }
    if (len < 0)
        return len;
    if (in_work) {
        if (len >= size)
            return PATHCHECK_TOO_LONG;
        std::memcpy(dst, work, static_cast<std::size_t>(len) + 1);
    }
    for (int i = 0; i < len; ++i)
        dst[i] = lower_ascii(dst[i]);
    if (len > 0 && dst[len - 1] != '\\') {
        if (len + 1 >= size)
            return PATHCHECK_TOO_LONG;
        dst[len++] = '\\';
        dst[len] = '\0';
    }
    return len;
}

const char* acronym_of(int code, const char* path) {
    switch (code) {
    case PATHCHECK_TOO_LONG:
        return kAcrTooLong;
    case PATHCHECK_BAD_CHARS:
        return kAcrBadChars;
    case PATHCHECK_NOT_ABSOLUTE:
        return kAcrNotAbsolute;
    default:
        SaveToLogFFrm(1, kSource, __LINE__, "%d %s", code, path ? path : "");
        return kAcrNotAbsolute;
    }
}

bool starts_with_tmp(const char* path) {
    static const char kTmp[] = "!tmp";
    for (int i = 0; i < 4; ++i)
        if (lower_ascii(path[i]) != kTmp[i])
            return false;
    return true;
}

char* expand_terminal(char* dst, int size, const char* path, TerminalTempDirFunc tmpdir,
                      uint8_t full_path, PathCheckErrorFunc error, void* user) {
    auto report = [&](const char* acr, const char* text) {
        if (error)
            error(acr, text, user);
        return nullptr;
    };
    if (!dst || !path || size < kBuf)
        return report(kAcrNotAbsolute, "");
    if (strnlen(path, kBuf) >= static_cast<std::size_t>(kBuf))
        return report(kAcrTooLong, path);
    dst[0] = '\0';
    const char* dir = "";
    const char* rest = path;
    if (tmpdir && starts_with_tmp(path)) {
        const char* d = tmpdir();
        dir = d ? d : "";
        if (strnlen(dir, kBuf) >= static_cast<std::size_t>(kBuf))
            return report(kAcrTooLong, dir);
        rest = path + 4;
    }
    const std::size_t dlen = std::strlen(dir);
    const std::size_t rlen = std::strlen(rest);
    if (!full_path) {
        if (dlen + rlen + 1 > static_cast<std::size_t>(size))
            return report(kAcrTooLong, path);
        std::memmove(dst + dlen, rest, rlen + 1);
        std::memmove(dst, dir, dlen);
        return dst;
    }
    if (dlen + rlen >= static_cast<std::size_t>(kBuf))
        return report(kAcrTooLong, path);
    char joined[kBuf];
    std::memcpy(joined, dir, dlen);
    std::memcpy(joined + dlen, rest, rlen + 1);
    const int r = system_full_path(joined, dst, size);
    if (r < 0)
        return report(acronym_of(r, joined), joined);
    return dst;
}

// The error function of TerminalPathExpandErr: the packed text into the caller's frame.
void pack_error(const char* acr, const char* text, void* user) {
    PutZorvaParamEx(static_cast<char*>(user), kBuf, acr, text);
}

} // namespace

int PathCheckEx(char* dst, int size, const char* path, const char* base,
                uint8_t expand) ZORVA_NOEXCEPT {
    return check_path(dst, size, path, base, expand);
}

char* PathCheck(char* dst, const char* path, PathCheckReportFunc report) ZORVA_NOEXCEPT {
    const int r = check_path(dst, PATHCHECK_SHORT_SIZE, path, nullptr, 1);
    if (r >= 0)
        return dst;
    PathCheckExCallError(r, path, report);
    return nullptr;
}

char* PathCheckErr(char* dst, const char* path) ZORVA_NOEXCEPT {
    const int r = check_path(dst, PATHCHECK_SHORT_SIZE, path, nullptr, 1);
    if (r >= 0)
        return dst;
    if (dst)
        PutZorvaParamEx(dst, kBuf, acronym_of(r, path), path);
    return nullptr;
}

void PathCheckExCallError(int code, const char* path, PathCheckReportFunc report) ZORVA_NOEXCEPT {
    const char* acr = acronym_of(code, path);
    if (report)
        report(acr, path);
}

char* TerminalPathExpand(char* dst, int size, const char* path, TerminalTempDirFunc tmpdir,
                         uint8_t full_path, PathCheckErrorFunc error) ZORVA_NOEXCEPT {
    return expand_terminal(dst, size, path, tmpdir, full_path, error, nullptr);
}

char* TerminalPathExpandErr(char* dst, int size, const char* path, TerminalTempDirFunc tmpdir,
                            uint8_t full_path) ZORVA_NOEXCEPT {
    char text[kBuf];
    text[0] = '\0';
    char* r = expand_terminal(dst, size, path, tmpdir, full_path, pack_error, text);
    if (!r && dst && size > 0) {
        const int32_t n = ExMazStrLenMaxBytes(text, size - 1, nullptr);
        std::memcpy(dst, text, static_cast<std::size_t>(n));
        dst[n] = '\0';
    }
    return r;
}
