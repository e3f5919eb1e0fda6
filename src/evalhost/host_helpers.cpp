// The host's shared small routines.  The cache root and the path test answer the logic's
// questions, so their failures go back as texts; the helpers below them only compute.
#include "evalhost/host_helpers.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/errno_names.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/time_ident.h"
#include "basekit/unicode.h"
#include "decimath/real.h"
#include "evalhost/work_dir.h"
#include "filecore/filecore.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/environment.h"
#include "platform/path_map.h"
#include "schemakit/path_check.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr const char* kCacheSource = "ck/evalhost/fillzorvacache";
constexpr const char* kCacheVariable = "ZORVACACHE";
constexpr int kEnvUnits = 388;

std::atomic<uint32_t (*)(void)> g_clock{nullptr};
int g_process_kind = 0;

bool blank(char c) { return (CharTypeTab[uint8_t(c)] & 0x01) != 0; }
bool separator(char c) { return c == '\\' || c == '/'; }

void put_error(char* buffer, int err, const char* call, const char* path) {
    std::string p = path; // the buffer may be the path itself
    const char* acr = GetErrnoErrAcr(SystemErrnoToZorvaErrno(uint32_t(err)));
    PutZorvaParamEx(buffer, HOST_PATH_SIZE, acr, call, p.c_str());
}

// A path that is no regular file or directory (a FIFO, a device, a socket) is never opened:
// opening a FIFO would block the host.
bool special_file(const char* path) {
    std::string utf8(std::strlen(path) * 3 + 1, '\0');
    utf8.resize(size_t(EX_MAZOVIA_To_UTF8(utf8.data(), path, int32_t(std::strlen(path)))));
    std::string native;
    struct stat st {};
    if (!zplat::resolve_path(utf8, native) || ::stat(native.c_str(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool opens(const char* path, int flags) {
    int fd = _Open(path, flags);
    if (fd < 0)
        return false;
    _Close(fd);
    return true;
}

struct AddressNode {
    AddressNode* next;
    void* address;
};
static_assert(sizeof(AddressNode) == 16);
AddressNode* g_addresses = nullptr;

int compare_dates(const HostDate* a, const HostDate* b, bool signed_parts) {
    if (a->year != b->year)
        return a->year < b->year ? -1 : 1;
    int am = signed_parts ? int8_t(a->month) : a->month;
    int bm = signed_parts ? int8_t(b->month) : b->month;
    if (am != bm)
        return am < bm ? -1 : 1;
    int ad = signed_parts ? int8_t(a->day) : a->day;
    int bd = signed_parts ? int8_t(b->day) : b->day;
    return ad < bd ? -1 : ad > bd ? 1 : 0;
}

void reverse(void* p, int n) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < n / 2; ++i) {
        uint8_t t = b[i];
        b[i] = b[n - 1 - i];
        b[n - 1 - i] = t;
    }
}

bool lower_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

extern "C" {

int GetCacheRoot(char* buffer) noexcept {
    if (!buffer)
        return 0;
    buffer[0] = 0;
    const char* value = zplat::environment_value(kCacheVariable, std::strlen(kCacheVariable));
    if (!value || !*value)
        return 0;
    int units = UTF8_To_UTF16(nullptr, value, nullptr) - 1;
    if (units >= kEnvUnits) {
        SaveToLogFFrm(0, kCacheSource, __LINE__, "ZORVACACHE %d", units);
        return 0;
    }
    int32_t n = int32_t(std::strlen(value));
    int32_t length = UTF8_To_EX_MAZOVIA(nullptr, value, n);
    bool ends = separator(value[n - 1]);
    if (length + (ends ? 0 : 1) >= HOST_CACHE_ROOT_SIZE) {
        SaveToLogFFrm(0, kCacheSource, __LINE__, "ZORVACACHE %d %d", units, length);
        return length;
    }
    int32_t w = AD_UTF8_To_EX_MAZOVIA(buffer, HOST_CACHE_ROOT_SIZE - 1, value, n, nullptr);
    if (w < 0)
        w = 0;
    if (!ends)
        buffer[w++] = '\\';
    buffer[w] = 0;
    return w;
}

int StatPath(char* path, int* is_dir, int* readable, int* writable) noexcept {
    try {
        if (is_dir)
            *is_dir = 0;
        if (readable)
            *readable = 0;
        if (writable)
            *writable = 0;
        if (!path)
            return 0;
        if (!path[0])
            std::strcpy(path, ".\\");
        bool retried = false;
        for (;;) {
            FileStat st{};
            if (_Stat(path, &st) == 0) {
                bool dir = (st.mode & FILESTAT_DIRECTORY) != 0;
                int r = 0, w = 0;
                size_t n = std::strlen(path);
                if (dir) {
                    r = (st.mode & FILESTAT_READABLE) != 0;
                    w = (st.mode & FILESTAT_WRITABLE) != 0;
                } else if (n >= 2 && path[n - 1] == '.' && separator(path[n - 2])) {
                    path[0] = 0;
                    return 0;
                } else if (special_file(path)) {
                    r = (st.mode & FILESTAT_READABLE) != 0;
                    w = (st.mode & FILESTAT_WRITABLE) != 0;
                } else {
                    r = opens(path, _O_RDONLY);
                    w = opens(path, _O_WRONLY);
                }
                if (is_dir)
                    *is_dir = dir;
                if (readable)
                    *readable = r;
                if (writable)
                    *writable = w;
                return 1;
            }
            int err = errno;
            if (err == ENOENT || err == ENOTDIR) {
                path[0] = 0;
                return 0;
            }
            size_t n = std::strlen(path);
            if (err == EACCES && !retried && n >= 2 && separator(path[n - 1])) {
                retried = true;
                path[n - 1] = 0;
                continue;
            }
            put_error(path, err, "stat()", path);
            return 0;
        }
    } catch (...) {
        path[0] = 0;
        return 0;
    }
}

int StatTerminalPath(char* path, int* is_dir, int* readable, int* writable) noexcept {
    if (!path)
        return 0;
    char expanded[HOST_PATH_SIZE];
    if (!TerminalPathExpandErr(expanded, HOST_PATH_SIZE, path, GetWorkDir, 0)) {
        std::memcpy(path, expanded, HOST_PATH_SIZE);
        path[HOST_PATH_SIZE - 1] = 0;
        if (is_dir)
            *is_dir = 0;
        if (readable)
            *readable = 0;
        if (writable)
            *writable = 0;
        return 0;
    }
    std::memcpy(path, expanded, HOST_PATH_SIZE);
    return StatPath(path, is_dir, readable, writable);
}

void SetUniqueNameClock(uint32_t (*clock)(void)) noexcept { g_clock = clock; }

char* MakeUniqueFileName(const char* directory, const char* prefix,
                         const char* extension) noexcept {
    if (!directory)
        directory = "";
    if (!prefix)
        prefix = "";
    if (!extension)
        extension = "";
    if (std::strlen(prefix) > 5)
        return nullptr;
    uint32_t (*clock)(void) = g_clock.load();
    uint32_t t = clock ? clock() : uint32_t(std::time(nullptr));
    size_t dir_len = std::strlen(directory);
    size_t size = dir_len + std::strlen(prefix) + std::strlen(extension) + 25;
    auto* name = static_cast<char*>(Amalloc(size));
    if (!name)
        return nullptr;
    std::memcpy(name, directory, dir_len + 1);
    if (dir_len && !separator(directory[dir_len - 1]) && directory[dir_len - 1] != ':')
        name[dir_len++] = '/';
    for (int n = 0; n < HOST_UNIQUE_NAMES; ++n) {
        std::snprintf(name + dir_len, size - dir_len, "%s%08x%d.%s", prefix, t, n, extension);
        FileStat st{};
        if (_Stat(name, &st) != 0 && errno == ENOENT) {
            errno = 0;
            return name;
        }
    }
    Afree(name);
    return nullptr;
}

char* MakeUniqueTmpName(const char* directory, const char* prefix) noexcept {
    return MakeUniqueFileName(directory, prefix, "TMP");
}

char* SkipBlanks(const char* text) noexcept {
    if (!text)
        return nullptr;
    while (*text && blank(*text))
        ++text;
    return const_cast<char*>(text);
}

char* TrimRight(char* text) noexcept {
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    while (n > 0 && blank(text[n - 1]))
        --n;
    text[n] = 0;
    return text;
}

char* TrimBoth(char* text) noexcept { return SkipBlanks(TrimRight(text)); }

char* TrimRightTo(char* text, char stop) noexcept {
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] != stop && blank(text[n - 1]))
        --n;
    text[n] = 0;
    return text;
}

int GetProcessKind(void) noexcept { return g_process_kind; }
void SetProcessKind(int value) noexcept { g_process_kind = value; }

const char* MonthName(int form, int month) noexcept {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if ((form != 0 && form != 1) || month < 1 || month > 12)
        return GetZorvaText("TA_TxtNoMonth");
    char acr[16];
    std::snprintf(acr, sizeof acr, "TA_Txt%s%d", kMonths[month - 1], form == 0 ? 2 : 1);
    return GetZorvaText(acr);
}

const char* DayName(int day) noexcept {
    static const char* const kDays[] = {"TA_TxtMonday",   "TA_TxtTuesday", "TA_TxtWendesday",
                                        "TA_TxtThursday", "TA_TxtFriday",  "TA_TxtSaturnday",
                                        "TA_TxtSunday"};
    if (day < 0 || day > 6)
        return "???????";
    return GetZorvaText(kDays[day]);
}

const char* FormatDateYmd(const HostDate* date) noexcept {
    static char buffer[32];
    if (!date)
        return "";
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", date->year, date->month, date->day);
    return buffer;
}

const char* FormatSignedDateYmd(HostDate* date) noexcept {
    static char buffer[32];
    if (!date)
        return "";
    bool negative = date->year < 0 || (date->day & 0x80) || (date->month & 0x80);
    if (!negative)
        return FormatDateYmd(date);
    date->year = int16_t(date->year < 0 ? -date->year : date->year);
    if (date->day & 0x80)
        date->day = uint8_t(-int8_t(date->day));
    if (date->month & 0x80)
        date->month = uint8_t(-int8_t(date->month));
    std::snprintf(buffer, sizeof buffer, "-%04d%02d%02d", date->year, date->month, date->day);
    return buffer;
}

const char* DateMaskText(int index) noexcept {
    static const char* const kMasks[] = {"99991939",   "9999/19/39",  "9999.19.39",
                                         "39/19/9999", "39.19.99999", "19.39.9999"};
    return index >= 0 && index < 6 ? kMasks[index] : "";
}

const char* TimeMaskText(int index) noexcept {
    static const char* const kMasks[] = {"295959",   "99:59",    "19:59",   "29:59:59",
                                         "19:59:59", "29:59:59", "99:59:59"};
    return index >= 0 && index < 7 ? kMasks[index] : "";
}

int CompareTyped(const void* a, const void* b, int type) noexcept {
    if (!a || !b)
        return 0;
    switch (type & 0xFF) {
    case 20: {
        int r = real_cmp2(static_cast<const real*>(a), static_cast<const real*>(b));
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    case 21:
        return compare_dates(static_cast<const HostDate*>(a), static_cast<const HostDate*>(b),
                             false);
    case 29:
        return compare_dates(static_cast<const HostDate*>(a), static_cast<const HostDate*>(b),
                             true);
    case 22:
    case 26:
    case 30:
    case 32:
    case 33: {
        int32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case 23: {
        double x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case 27:
    case 28: {
        int r = ExMazStrCmp(static_cast<const char*>(a), static_cast<const char*>(b));
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    case 38:
    case 39:
    case 40: {
        int r =
            ZcTimeIdentCmp(static_cast<const ZcTimeIdent*>(a), static_cast<const ZcTimeIdent*>(b));
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

int IsLowerIdentifier(const char* text, int count) noexcept {
    if (!text || count < 0 || count >= 15)
        return 0;
    for (int i = 0; i < count; ++i)
        if (!lower_identifier_char(text[i]))
            return 0;
    return 1;
}

int IsLowerIdentifierText(const char* text) noexcept {
    return text ? IsLowerIdentifier(text, int(std::strlen(text))) : 0;
}

int MatchSimpleMask(const char* mask, const char* text) noexcept {
    if (!mask || !text)
        return 0;
    if (std::strcmp(mask, "*") == 0)
        return 1;
    for (size_t i = 0;; ++i) {
        char m = mask[i], t = text[i];
        if (!m && !t)
            return 1;
        if (!m || !t)
            return 0;
        if (m == '?')
            continue;
        if (m != t || (CharTypeTab[uint8_t(t)] & 0x04))
            return 0;
    }
}

void SwapBytes2(void* p) noexcept {
    if (p)
        reverse(p, 2);
}
void SwapBytes4(void* p) noexcept {
    if (p)
        reverse(p, 4);
}
void SwapBytes4IfSet(void* p) noexcept {
    if (p)
        reverse(p, 4);
}
void SwapBytes8(void* p) noexcept {
    if (p)
        reverse(p, 8);
}

void SwapFieldBytes(void* record, const HostFieldDesc* fields, int count) noexcept {
    if (!record || !fields)
        return;
    auto* r = static_cast<uint8_t*>(record);
    for (int i = 0; i < count; ++i) {
        uint8_t* at = r + fields[i].offset;
        switch (fields[i].type & 0xFF) {
        case 21:
        case 29:
            reverse(at + 2, 2);
            break;
        case 22:
        case 26:
        case 30:
        case 32:
        case 33:
            reverse(at, 4);
            break;
        case 23:
            reverse(at, 8);
            break;
        default:
            break;
        }
    }
}

int64_t CopyFileVirtual(const char* destination, const char* source) noexcept {
    if (!destination || !source)
        return -1;
    BHandle in = BOpen(source, _O_RDONLY);
    if (in < 0)
        return -1;
    BHandle out = BCreat(destination, 0600);
    if (out < 0) {
        BClose(in);
        return -1;
    }
    char buf[1024];
    int64_t total = 0;
    for (;;) {
        int n = BRead(in, buf, sizeof buf);
        if (n < 0 || (n > 0 && BWrite(out, buf, unsigned(n)) != n)) {
            total = -1;
            break;
        }
        if (n == 0)
            break;
        total += n;
    }
    BClose(in);
    BClose(out);
    return total;
}

char* StrCopyBounded(char* destination, const char* source, int size) noexcept {
    if (!destination || !source || size <= 0)
        return destination;
    size_t n = std::strlen(source);
    if (n > size_t(size - 1))
        n = size_t(size - 1);
    std::memcpy(destination, source, n);
    destination[n] = 0;
    return destination;
}

void* HostAllocInto(void** place, uint64_t size) noexcept {
    void* p = Amalloc(size);
    if (place)
        *place = p;
    return p;
}

void HostFreeIfSet(void* block) noexcept {
    if (block)
        Afree(block);
}

int HostPushAddress(void* address) noexcept {
    auto* node = static_cast<AddressNode*>(Amalloc(sizeof(AddressNode)));
    if (!node)
        return -1;
    node->address = address;
    node->next = g_addresses;
    g_addresses = node;
    return 0;
}

void* HostPopAddress(void) noexcept {
    AddressNode* node = g_addresses;
    if (!node)
        return nullptr;
    g_addresses = node->next;
    void* a = node->address;
    Afree(node);
    return a;
}

int HostCompareInt(int32_t a, int32_t b) noexcept { return a < b ? -1 : a > b ? 1 : 0; }

char* HostClearText(char* text) noexcept {
    if (text)
        text[0] = 0;
    return text;
}

void* HostIdentity(void* value) noexcept { return value; }
void HostNothing(void) noexcept {}
void HostNothingWith(void*) noexcept {}

} // extern "C"
