// The parameter spool file; see param_spool.h.
#include "sqlgate/param_spool.h"

#include "basekit/codepage.h"
#include "basekit/diag_log.h"
#include "basekit/unicode.h"
#include "platform/last_error.h"
#include "platform/named_event.h"
#include "platform/path_map.h"
#include "platform/user_dirs.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

namespace {

constexpr const char* kSource = "sqlgate/param_spool";
constexpr int kDeleteRetries = 100;

void post(StmtRecord* stmt, int32_t state, int line) {
    PostDiag(stmt, state, 0, nullptr, stmt->diag_row, stmt->diag_column, line, kSource);
}

SQLRETURN fail(StmtRecord* stmt, int32_t state, int line) {
    post(stmt, state, line);
    return SQL_ERROR;
}

// Opens a free number's file: created when missing; a leftover is taken only when it is a
// regular file of this user and no link.  -1 with errno set otherwise (EEXIST for a leftover
// that is not ours to take).
int open_spool(const std::string& native) {
    const int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

SQLRETURN write_buffer(StmtRecord* stmt, ParamSpoolFile* spool) {
    if (spool->kind != 2)
        spool->checked = spool->filled;
    return ParamSpoolWrite(stmt, spool, spool->buffer, spool->checked);
}

// Kind 2: checks the unchecked bytes as far as they form whole characters.
void check_utf8(ParamSpoolFile* spool) {
    const int32_t rest = spool->filled - spool->checked;
    spool->checked += Utf8StrLenMaxBytes(spool->buffer + spool->checked, rest, nullptr);
}

SQLRETURN append_bytes(StmtRecord* stmt, ParamSpoolFile* spool, const char* data, int64_t n) {
    if (spool->filled == 0 && n > kParamSpoolBufferSize / 2) {
        spool->checked = 0;
        return ParamSpoolWrite(stmt, spool, data, static_cast<int32_t>(n));
    }
    while (n > 0) {
        const int64_t room = kParamSpoolBufferSize - spool->filled;
        const int64_t take = n < room ? n : room;
        memcpy(spool->buffer + spool->filled, data, static_cast<size_t>(take));
        spool->filled += static_cast<int32_t>(take);
        data += take;
        n -= take;
        if (spool->filled == kParamSpoolBufferSize) {
            const SQLRETURN rc = write_buffer(stmt, spool);
            if (rc != SQL_SUCCESS)
                return rc;
        }
    }
    return SQL_SUCCESS;
}

SQLRETURN append_utf8(StmtRecord* stmt, ParamSpoolFile* spool, const char* data, int64_t n) {
    while (n > 0) {
        const int64_t room = kParamSpoolBufferSize - spool->filled;
        const int64_t take = n < room ? n : room;
        memcpy(spool->buffer + spool->filled, data, static_cast<size_t>(take));
        spool->filled += static_cast<int32_t>(take);
        data += take;
        n -= take;
        if (spool->filled == kParamSpoolBufferSize) {
            check_utf8(spool);
            // At most one character's bytes may wait for the next piece.
            if (spool->filled - spool->checked > 6)
                return fail(stmt, 70, __LINE__);
            const SQLRETURN rc = ParamSpoolWrite(stmt, spool, spool->buffer, spool->checked);
            if (rc != SQL_SUCCESS)
                return rc;
        }
    }
    return SQL_SUCCESS;
}

// Kinds 1, 3 and 4: `convert` puts as much as fits into the buffer and tells what it took.
template <typename Convert>
SQLRETURN append_converted(StmtRecord* stmt, ParamSpoolFile* spool, int32_t n, Convert convert) {
    int32_t at = 0;
    while (at < n) {
        int32_t taken = 0;
        spool->filled += convert(spool->buffer + spool->filled,
                                 kParamSpoolBufferSize - spool->filled, at, n - at, &taken);
        at += taken;
        if (at < n) {
            if (taken == 0 && spool->filled == 0) {
                // Nothing more of this piece converts (an invalid sequence ends the text).
                SaveToLogFFrm(0, kSource, __LINE__, "piece ends at %d of %d", at, n);
                break;
            }
            const SQLRETURN rc = write_buffer(stmt, spool);
            if (rc != SQL_SUCCESS)
                return rc;
        } else if (spool->filled == kParamSpoolBufferSize) {
            const SQLRETURN rc = write_buffer(stmt, spool);
            if (rc != SQL_SUCCESS)
                return rc;
        }
    }
    return SQL_SUCCESS;
}

} // namespace

ParamSpoolFile* ParamSpoolCreate(StmtRecord* stmt) noexcept {
    try {
        std::string dir;
        if (!zplat::temp_dir(dir, zplat::PathForm::windows)) {
            SaveToLogFFrm(0, kSource, __LINE__, "temporary directory: error %u",
                          static_cast<unsigned>(zplat::last_error()));
            post(stmt, 49, __LINE__);
            return nullptr;
        }
        if (dir.empty() || (dir.back() != '\\' && dir.back() != '/'))
            dir += '\\';
        for (uint32_t number = 1; number <= kParamSpoolMaxNumber; ++number) {
            char name[32];
            snprintf(name, sizeof name, kParamSpoolNameFormat, number);
            auto event = zplat::NamedEvent::create(name, false, false);
            if (!event)
                continue; // the number belongs to another statement or process
            const std::string path = dir + name;
            std::string native;
            if (!zplat::native_path(path, native)) {
                post(stmt, 49, __LINE__);
                return nullptr;
            }
            const int fd = open_spool(native);
            if (fd < 0) {
                const int err = errno;
                if (err == EEXIST || err == ELOOP || err == EACCES || err == EPERM ||
                    err == ETXTBSY)
                    continue;
                SaveToLogFFrm(0, kSource, __LINE__, "spool file: errno %d", err);
                post(stmt, 49, __LINE__);
                return nullptr;
            }
            const size_t size = sizeof(ParamSpoolFile) + path.size() + 1 + native.size() + 1;
            auto* spool = static_cast<ParamSpoolFile*>(OdbcHeapAlloc(size));
            if (!spool) {
                close(fd);
                unlink(native.c_str());
                post(stmt, 35, __LINE__);
                return nullptr;
            }
            char* tail = reinterpret_cast<char*>(spool + 1);
            spool->path = tail;
            memcpy(tail, path.c_str(), path.size() + 1);
            spool->native_path = tail + path.size() + 1;
            memcpy(spool->native_path, native.c_str(), native.size() + 1);
            spool->token = nullptr;
            spool->fd = fd;
            spool->reservation = event.release();
            spool->number = number;
            spool->parameter = -1;
            spool->state = 0;
            spool->checked = spool->filled = spool->kind = 0;
            return spool;
        }
        SaveToLogFFrm(0, kSource, __LINE__, "no free spool file name in %s", dir.c_str());
        post(stmt, 49, __LINE__);
        return nullptr;
    } catch (...) {
        post(stmt, 35, __LINE__);
        return nullptr;
    }
}

void ParamSpoolFree(ParamSpoolFile** slot) noexcept {
    ParamSpoolFile* spool = slot ? *slot : nullptr;
    if (!spool)
        return;
    *slot = nullptr;
    if (spool->fd >= 0)
        close(spool->fd);
    if (spool->native_path[0]) {
        for (int attempt = 0; attempt <= kDeleteRetries; ++attempt) {
            if (unlink(spool->native_path) == 0 || errno == ENOENT)
                break;
            const struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    // The name is given up only once the file is gone.
    delete spool->reservation;
    OdbcHeapFree(spool);
}

SQLRETURN ParamSpoolAppend(StmtRecord* stmt, ParamSpoolFile* spool, const void* data,
                           int64_t length) noexcept {
    if (length == SQL_DEFAULT_PARAM)
        return fail(stmt, 31, __LINE__);
    if (length < 0 && length != SQL_NTS)
        return fail(stmt, 69, __LINE__);
    if (spool->fd < 0)
        return fail(stmt, 60, __LINE__);
    if (spool->state == 2)
        return SQL_SUCCESS;
    if (spool->state != 1) {
        SaveToLogFFrm(0, kSource, __LINE__, "spool state %d", spool->state);
        return fail(stmt, 36, __LINE__);
    }
    if (length == 0 || !data)
        return SQL_SUCCESS;
    const char* bytes = static_cast<const char*>(data);
    // Bytes up to a zero byte (SQL_NTS), or the length with a zero inside ending the data.
    auto narrow_piece = [&](bool zero_ends) -> int64_t {
        if (length == SQL_NTS)
            return static_cast<int64_t>(strlen(bytes));
        if (!zero_ends)
            return length;
        const void* zero = memchr(bytes, 0, static_cast<size_t>(length));
        if (!zero)
            return length;
        spool->state = 2;
        return static_cast<const char*>(zero) - bytes;
    };
    switch (spool->kind) {
    case 0:
        return append_bytes(stmt, spool, bytes, narrow_piece(false));
    case 1: {
        const auto* units = static_cast<const uint16_t*>(data);
        int64_t n = 0;
        if (length == SQL_NTS) {
            while (units[n])
                ++n;
        } else {
            const int64_t all = length / 2;
            while (n < all && units[n])
                ++n;
            if (n < all)
                spool->state = 2;
        }
        return append_converted(stmt, spool, static_cast<int32_t>(n),
                                [&](char* d, int32_t room, int32_t at, int32_t left, int32_t* took) {
                                    return Utf16ToUtf8Bounded(d, room, units + at, left, took);
                                });
    }
    case 2:
        return append_utf8(stmt, spool, bytes, narrow_piece(true));
    case 3:
    case 4: {
        const int64_t n = narrow_piece(true);
        const bool cp1250 = spool->kind == 3;
        return append_converted(stmt, spool, static_cast<int32_t>(n),
                                [&](char* d, int32_t room, int32_t at, int32_t left, int32_t* took) {
                                    return cp1250 ? AD_Windows_1250_To_EX_MAZOVIA(
                                                        d, room, bytes + at, left, took)
                                                  : AD_EX_MAZOVIA_To_UTF8(d, room, bytes + at,
                                                                          left, took);
                                });
    }
    default:
        SaveToLogFFrm(0, kSource, __LINE__, "spool kind %d", spool->kind);
        return fail(stmt, 36, __LINE__);
    }
}

SQLRETURN ParamSpoolFlush(StmtRecord* stmt, ParamSpoolFile* spool) noexcept {
    if (spool->filled == 0)
        return SQL_SUCCESS;
    if (spool->kind == 2) {
        check_utf8(spool);
        if (spool->checked != spool->filled)
            return fail(stmt, 70, __LINE__);
    }
    spool->checked = spool->filled;
    return ParamSpoolWrite(stmt, spool, spool->buffer, spool->filled);
}

SQLRETURN ParamSpoolWrite(StmtRecord* stmt, ParamSpoolFile* spool, const void* bytes,
                          int32_t count) noexcept {
    if (count > 0) {
        ssize_t put;
        do
            put = write(spool->fd, bytes, static_cast<size_t>(count));
        while (put < 0 && errno == EINTR);
        if (put < 0) {
            if (errno == ENOSPC)
                return fail(stmt, 50, __LINE__);
            SaveToLogFFrm(0, kSource, __LINE__, "spool write: errno %d", errno);
            return fail(stmt, 51, __LINE__);
        }
        if (put != count)
            return fail(stmt, 50, __LINE__);
    }
    if (bytes == spool->buffer) {
        const int32_t rest = spool->filled - spool->checked;
        memmove(spool->buffer, spool->buffer + spool->checked, static_cast<size_t>(rest));
        spool->filled = rest;
        spool->checked = 0;
    }
    return SQL_SUCCESS;
}
