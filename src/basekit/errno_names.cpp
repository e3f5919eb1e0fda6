// The errno table and the names of operating-system function codes.
#include "basekit/errno_names.h"

#include "basekit/diag_log.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

struct ErrnoEntry {
    int32_t value; // errno
    int32_t suite; // the suite's number, as stored and sent
    const char* name;
};

// Searched in this order; the last entry names -1 with an empty text.
// clang-format off
constexpr ErrnoEntry kErrnoTable[] = {
    {EPERM, 1, "EPERM"},
    {ENOENT, 2, "ENOENT"},
    {ESRCH, 3, "ESRCH"},
    {EINTR, 4, "EINTR"},
    {EIO, 5, "EIO"},
    {ENXIO, 6, "ENXIO"},
    {E2BIG, 7, "E2BIG"},
    {ENOEXEC, 8, "ENOEXEC"},
    {EBADF, 9, "EBADF"},
    {ECHILD, 10, "ECHILD"},
    {EAGAIN, 11, "EAGAIN"},
    {ENOMEM, 12, "ENOMEM"},
    {EACCES, 13, "EACCES"},
    {EFAULT, 14, "EFAULT"},
    {EBUSY, 16, "EBUSY"},
    {EEXIST, 17, "EEXIST"},
    {ENOTDIR, 20, "ENOTDIR"},
    {EINVAL, 22, "EINVAL"},
    {ENFILE, 23, "ENFILE"},
    {EMFILE, 24, "EMFILE"},
    {EFBIG, 27, "EFBIG"},
    {ENOSPC, 28, "ENOSPC"},
    {EMLINK, 31, "EMLINK"},
    {ENAMETOOLONG, 78, "ENAMETOOLONG"},
    {ENOSYS, 40, "ENOSYS"},
    {-1, -1, ""},
};
// clang-format on

const ErrnoEntry* find_value(int32_t value) {
    for (const auto& e : kErrnoTable)
        if (e.value == value)
            return &e;
    return nullptr;
}

// The suite's numbers for this system's errno values, chosen by the error's name.  The first
// 34 numbers are the classic ones every numbering shares; beyond them the suite's numbers
// mean other errors than Linux's (its 40 is ENOSYS, Linux's 40 is ELOOP), so an error keeps
// only a number whose meaning is its own or the nearest one, and every other error gets the
// general failure number, whose message is the catalogue's general one.
constexpr int32_t kGeneralFailure = 8;
constexpr int32_t kSuiteTimeout = 62;
constexpr int32_t kSuiteNotEmpty = 145;
constexpr int kLastSystemErrno = 133; // EHWPOISON, the highest errno of glibc on Linux

struct SuiteNumber {
    int32_t value; // errno
    int32_t suite;
};

// clang-format off
constexpr SuiteNumber kSuiteNumbers[] = {
    {EPERM, 1}, {ENOENT, 2}, {ESRCH, 3}, {EINTR, 4}, {EIO, 5}, {ENXIO, 6}, {E2BIG, 7},
    {ENOEXEC, 8}, {EBADF, 9}, {ECHILD, 10}, {EAGAIN, 11}, {ENOMEM, 12}, {EACCES, 13},
    {EFAULT, 14}, {ENOTBLK, 15}, {EBUSY, 16}, {EEXIST, 17}, {EXDEV, 18}, {ENODEV, 19},
    {ENOTDIR, 20}, {EISDIR, 21}, {EINVAL, 22}, {ENFILE, 23}, {EMFILE, 24}, {ENOTTY, 25},
    {ETXTBSY, 26}, {EFBIG, 27}, {ENOSPC, 28}, {ESPIPE, 29}, {EROFS, 30}, {EMLINK, 31},
    {EPIPE, 32}, {EDOM, 33}, {ERANGE, 34},
    {ENAMETOOLONG, 78}, {ENOSYS, 40},
    // The nearest meaning the suite has.
    {EOPNOTSUPP, 40},       // not supported: the function is not there
    {ETIME, kSuiteTimeout}, {ETIMEDOUT, kSuiteTimeout},
    {ENOTEMPTY, kSuiteNotEmpty},
    {EDQUOT, 28},           // quota exhausted: no room left
    {ENOBUFS, 12},          // no buffer space: out of memory
};
// clang-format on

struct SuiteMap {
    int32_t suite[kLastSystemErrno + 1];
};

constexpr SuiteMap make_suite_map() {
    SuiteMap m{};
    for (int i = 1; i <= kLastSystemErrno; ++i)
        m.suite[i] = kGeneralFailure;
    for (const auto& e : kSuiteNumbers)
        m.suite[e.value] = e.suite;
    return m;
}

constexpr SuiteMap kSuiteMap = make_suite_map();

bool has_suite_record(uint32_t suite) {
    return (suite >= 1 && suite <= 89) || (suite >= 135 && suite <= 145);
}

constexpr uint32_t kFirstFuncCode = 257;
// Codes 257 to 301 in order; NULL for the codes without a name.
// clang-format off
constexpr const char* kFuncNames[] = {
    "open()",       // 257
    "close()",      // 258
    "creat()",      // 259
    "read()",       // 260
    "write()",      // 261
    "link()",       // 262
    "unlink()",     // 263
    "lseek()",      // 264
    "chdir()",      // 265
    "access()",     // 266
    "lockf()",      // 267
    "dup()",        // 268
    "tell()",       // 269
    "sdget()",      // 270
    "sdfree()",     // 271
    "sdenter()",    // 272
    "sdleave()",    // 273
    "sdgetv()",     // 274
    "sdwaitv()",    // 275
    "sighold()",    // 276
    "sigpause()",   // 277
    "sigrelse()",   // 278
    "kill()",       // 279
    "shmget()",     // 280
    "shmctl()",     // 281
    "shmat()",      // 282
    "shmdt()",      // 283
    "semget()",     // 284
    "semctl()",     // 285
    "semop()",      // 286
    "sigprocmask()", // 287
    "sigsuspend()", // 288
    "msgget()",     // 289
    "msgctl()",     // 290
    "msgsnd()",     // 291
    "chsize()",     // 292
    nullptr,        // 293
    "malloc()",     // 294
    nullptr,        // 295
    "rename()",     // 296
    "fork()",       // 297
    "utime()",      // 298
    "mkdir()",      // 299
    "stat()",       // 300
    "fsync()",      // 301
};
// clang-format on

constexpr char kLogSource[] = "e/merrno";
constexpr int32_t kLogPlaceUnknownCode = 305;
constexpr const char kUnknownFunc[] = "????????";

} // namespace

char* SystemErrnoToName(int32_t value, char* dest, int32_t size) noexcept {
    if (!dest || size <= 0)
        return dest;
    char digits[16];
    const char* text;
    if (const ErrnoEntry* e = find_value(value)) {
        text = e->name;
    } else {
        // The decimal form, written by hand: this is called on error paths, with no heap.
        char* p = digits + sizeof digits;
        *--p = 0;
        uint32_t mag = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        do {
            *--p = static_cast<char>('0' + mag % 10);
            mag /= 10;
        } while (mag);
        if (value < 0)
            *--p = '-';
        text = p;
    }
    std::size_t n = std::strlen(text);
    std::size_t room = static_cast<std::size_t>(size) - 1;
    if (n > room)
        n = room;
    std::memcpy(dest, text, n);
    dest[n] = 0;
    dest[size - 1] = 0;
    return dest;
}

int32_t NameToSystemErrno(const char* text, int32_t length) noexcept {
    if (!text)
        return -1;
    std::size_t len = length > 0 ? static_cast<std::size_t>(length) : 0;
    for (const auto& e : kErrnoTable) {
        std::size_t n = std::strlen(e.name);
        if (len < n)
            n = len;
        // Comparing no bytes at all would agree with any text: an empty name, or an empty
        // text, matches nothing.
        if (n > 0 && std::strncmp(text, e.name, n) == 0)
            return e.value;
    }
    if (length >= 31)
        return -1;
    int64_t value = 0;
    for (std::size_t i = 0; i < len && text[i]; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX)
            return -1;
    }
    return static_cast<int32_t>(value);
}

int32_t SystemErrnoToZorvaErrno(uint32_t value) noexcept {
    if (value >= 1 && value <= kLastSystemErrno)
        return kSuiteMap.suite[value];
    if (const ErrnoEntry* e = find_value(static_cast<int32_t>(value)))
        return e->suite; // the end entry, -1
    // Not an errno of this system: passed on, unless it would read as one of the suite's
    // errors.
    return has_suite_record(value) ? kGeneralFailure : static_cast<int32_t>(value);
}

int32_t SystemErrnoCheck(int32_t value) noexcept {
    const ErrnoEntry* e = find_value(value);
    return e ? e->suite : -1;
}

const char* OSFuncCodeToName(uint32_t code) noexcept {
    constexpr uint32_t count = sizeof kFuncNames / sizeof kFuncNames[0];
    if (code >= kFirstFuncCode && code - kFirstFuncCode < count) {
        if (const char* name = kFuncNames[code - kFirstFuncCode])
            return name;
    }
    SaveToLogFFrm(1, kLogSource, kLogPlaceUnknownCode, "%d", static_cast<int>(code));
    return kUnknownFunc;
}
