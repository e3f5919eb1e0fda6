// The diagnostic log's writer.
//
// A record is assembled in one 4096-byte buffer under the log lock and appended to each log
// file chosen for it; the files are opened for the record only, for writing and shared for
// reading alone, so a process that finds a log open for writing elsewhere waits and tries
// again (that is what keeps the records of several processes apart).  The entries in
// diag_log_entry.S save the registers and call zorva_log_entry or zorva_log_registers_entry.
//
// The log lock is a leaf: nothing here takes another lock of the system or uses the suite heap
// while holding it.  A record allocates nothing (it may be written because memory ran out):
// the Linux paths of the log files are worked out when a name is set or first chosen, and a
// record only opens them, through the platform's non-allocating share-mode open.  It is recursive,
// so that a record written from inside the writing on the same thread (through the formatter's
// output, say) is seen and dropped instead of hanging.
#include "basekit/diag_log.h"

#include "basekit/diag_log_internal.h"
#include "basekit/format.h"
#include "basekit/interlocked.h"
#include "basekit/safe_read.h"
#include "basekit/stack_capture.h"
#include "basekit/stack_capture_internal.h"
#include "platform/file_ops.h"
#include "platform/file_share.h"
#include "platform/last_error.h"
#include "platform/path_map.h"
#include "platform/user_dirs.h"
#include "platform/fd_io.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

namespace basekit::diaglog {

// ---------------------------------------------------------------------------------------------
// The byte path of a record.

namespace {

// clang-format off
constexpr unsigned char kFold[256] = {
#define Q '?'
    // 0x00: NUL becomes "?", the other bytes below 0x80 stay.
    Q,    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    // 0x80: the Polish letters of the Mazovia page become plain letters, the rest "?".
    // 80   81   82   83   84   85   86   87   88   89   8A   8B   8C   8D   8E   8F
    Q,   Q,   Q,   Q,   Q,   Q,   'a', Q,   Q,   Q,   Q,   Q,   Q,   'c', Q,   'A',
    // 90   91   92   93   94   95   96   97   98   99   9A   9B   9C   9D   9E   9F
    'E', 'e', 'l', Q,   Q,   'C', Q,   Q,   'S', Q,   Q,   Q,   'L', Q,   's', Q,
    // A0   A1   A2   A3   A4   A5   A6   A7   A8   A9   AA   AB   AC   AD   AE   AF
    'Z', 'Z', 'o', 'O', 'n', 'N', 'z', 'z', Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,
    Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   // B0
    Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   // C0
    Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   // D0
    Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   // E0
    Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   Q,   // F0
#undef Q
};
// clang-format on

} // namespace

unsigned char fold_byte(unsigned char c) { return kFold[c]; }

void RecordBuffer::store(unsigned char c) {
    if (count_ == kRecordBufferSize)
        flush();
    bytes_[count_++] = static_cast<char>(c);
    last_ = c;
}

void RecordBuffer::put_byte(unsigned char c) {
    if (c == '\n' && last_ != '\r')
        store('\r');
    store(raw_ ? c : kFold[c]);
}

void RecordBuffer::put(const char* bytes, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i)
        put_byte(static_cast<unsigned char>(bytes[i]));
}

void RecordBuffer::put(const char* text) { put(text, std::strlen(text)); }

void RecordBuffer::flush() {
    if (count_ > 0 && drain_)
        drain_(user_, bytes_, count_);
    count_ = 0;
}

void RecordBuffer::begin(bool raw) {
    count_ = 0;
    raw_ = raw;
}

namespace {

constexpr char kVersion[] = "20.32";
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <std::size_t N> const char* name_of(const char* const (&names)[N], int i) {
    return i >= 0 && i < static_cast<int>(N) ? names[i] : "???";
}

} // namespace

void put_header(RecordBuffer& out, const HeaderFields& h) {
    out.put("\n\n********************\n");
    char line[160];
    int n = zsnprintf(line, sizeof line, "%s %s %2d %02d:%02d:%02d.%03d %04d taks id %x/%x %s ",
                      name_of(kDayNames, h.weekday), name_of(kMonthNames, h.month), h.day, h.hour,
                      h.minute, h.second, h.millisecond, h.year, h.pid, h.tid, kVersion);
    out.put(line,
            n < static_cast<int>(sizeof line) ? static_cast<std::size_t>(n) : sizeof line - 1);
    out.put(h.program ? h.program : "");
    if (h.open_error) {
        n = zsnprintf(line, sizeof line, " oerrno %u", h.open_error);
        out.put(line, static_cast<std::size_t>(n));
    }
    if (h.write_error) {
        n = zsnprintf(line, sizeof line, " werrno %u", h.write_error);
        out.put(line, static_cast<std::size_t>(n));
    }
    out.put("\n");
}

void temp_log_name(int i, char* out) {
    char* p = out;
    for (const char* s = "zorva"; *s; ++s)
        *p++ = *s;
    unsigned v = i < 0 ? 0u : static_cast<unsigned>(i);
    do {
        *p++ = static_cast<char>('a' + v % 26);
        v /= 26;
    } while (v);
    for (const char* s = ".log"; *s; ++s)
        *p++ = *s;
    *p = 0;
}

void (*g_inside_record_hook)() = nullptr;

} // namespace basekit::diaglog

// ---------------------------------------------------------------------------------------------
// The log's state and its files.

namespace {

using basekit::diaglog::HeaderFields;
using basekit::diaglog::RecordBuffer;
using basekit::diaglog::RegisterSnapshot;

constexpr std::size_t kNameSize = 388;     // names of up to 387 characters
constexpr std::size_t kProgramSize = 32;   // program names of up to 31 characters
constexpr std::size_t kHomeDirSize = 195;  // the data directory, under 195 characters
constexpr std::size_t kHomeVarLimit = 184; // so that "\ZorvaBASE" still fits
constexpr char kHomeSubdir[] = "\\ZorvaBASE";
constexpr char kDefaultFile[] = "zorva.log";
constexpr std::size_t kTempDirLimit = 260;
// Linux paths of the log files: a name of 387 characters, each up to three bytes of UTF-8,
// below a drive's directory.
constexpr std::size_t kNativeSize = 4096;
constexpr int kTempNames = 1000;
// Opens of one name: the first and the retries while another process holds the file.
constexpr int kSetNameTries = 5002;
constexpr int kDefaultNameTries = 7;
constexpr uint32_t kWriteError = 39; // a failed or short write of the log
constexpr int kMaxFiles = 3;         // set, default and temporary

constexpr int kPendingOpenPlace = 1727;
constexpr int kPendingWritePlace = 1732;

constexpr uint32_t kFlagStack = 0x01;
constexpr uint32_t kFlagContinue = 0x02;
constexpr uint32_t kFlagRegisters = 0x04;
constexpr uint32_t kFlagRaw = 0x08;
constexpr uint32_t kFlagNoRegisters = 0x10;

void drain_to_files(void* user, const char* bytes, std::size_t len);

struct LogState {
    pthread_mutex_t lock = {};
    RecordBuffer buffer{drain_to_files, nullptr};
    char set_name[kNameSize] = {};
    char default_name[kNameSize] = {};
    char program[kProgramSize] = {};
    uint32_t open_error = 0;
    uint32_t write_error = 0;
    bool written = false;
    bool writing = false;
    // The Linux paths of the set and the default name, or "" with the error that kept the
    // name from being mapped; the temporary directory's, or "" when it cannot be had.
    char set_native[kNativeSize] = {};
    zplat::WinError set_native_error = 0;
    char default_native[kNativeSize] = {};
    zplat::WinError default_native_error = 0;
    char temp_native[kNativeSize] = {};
    // Descriptors of the record's files; plain ints so that the state needs no destructor and
    // stays usable by records written while the process exits.
    int files[kMaxFiles] = {};
    int file_count = 0;
};

constinit LogState g_log;
// 0 lock not created, 1 being created, 2 ready.
volatile uint8_t g_lock_state = 0;

void create_lock_once() {
    if (g_lock_state == 2)
        return;
    if (LockedCmpXchgByte(&g_lock_state, 1, 0) == 0) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&g_log.lock, &attr);
        pthread_mutexattr_destroy(&attr);
        LockedXchgByte(&g_lock_state, 2);
        return;
    }
    while (g_lock_state != 2)
        sched_yield();
}

class LogLock {
  public:
    LogLock() {
        create_lock_once();
        pthread_mutex_lock(&g_log.lock);
    }
    ~LogLock() { pthread_mutex_unlock(&g_log.lock); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
};

// The writers leave errno and the last error as the caller had them.
class KeepErrors {
  public:
    KeepErrors() : errno_(errno), last_(zplat::last_error()) {}
    ~KeepErrors() {
        zplat::set_last_error(last_);
        errno = errno_;
    }

  private:
    int errno_;
    zplat::WinError last_;
};

void copy_name(char* dest, std::size_t size, const char* src) {
    std::size_t n = strnlen(src, size - 1);
    std::memcpy(dest, src, n);
    dest[n] = 0;
}

void drain_to_files(void*, const char* bytes, std::size_t len) {
    for (int i = 0; i < g_log.file_count; ++i) {
        const int fd = g_log.files[i];
        if (lseek(fd, 0, SEEK_END) < 0 || !zplat::write_all(fd, bytes, len))
            g_log.write_error = kWriteError;
    }
}

void sleep_1ms() {
    timespec ts{0, 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// One open of a log file: for writing, created when missing (mode 0600), shared for reading
// only.  Read access is asked as well: the share locks need a readable descriptor, and asking
// for it up front spares the platform a second open of the file per record.  The file
// usually exists, so it is opened as existing first, which spares a failed exclusive create.
int open_log(const char* native) {
    zplat::OpenRequest rq;
    rq.access = zplat::kAccessRead | zplat::kAccessWrite;
    rq.share = zplat::kShareRead;
    rq.disposition = zplat::Disposition::open_existing;
    rq.mode = 0600;
    int fd = zplat::open_native_shared(native, rq);
    if (fd < 0 && zplat::last_error() == zplat::kErrorFileNotFound) {
        rq.disposition = zplat::Disposition::open_always;
        fd = zplat::open_native_shared(native, rq);
    }
    return fd;
}

// Maps a log name to its Linux path, `out` "" and the error when it cannot be mapped.  Called
// when a name is set or chosen, never while a record is written.
void map_log_name(const char* name, char* out, zplat::WinError& error) {
    out[0] = 0;
    error = 0;
    try {
        std::string native;
        if (!zplat::resolve_path(name, native)) {
            error = zplat::last_error() ? zplat::last_error() : zplat::kErrorPathNotFound;
            return;
        }
        if (native.size() >= kNativeSize) {
            error = zplat::kErrorFilenameExcedRange;
            return;
        }
        copy_name(out, kNativeSize, native.c_str());
    } catch (...) {
        out[0] = 0;
        error = zplat::kErrorNotEnoughMemory;
    }
}

// Opens `name` into the record's files, waiting 1 ms and trying again while another open
// holds it, `tries` times in all.  A failure becomes the pending open error.  A permission
// failure is permanent on this system and is not retried; only the sharing conflict is.
bool open_with_retries(const char* native, zplat::WinError map_error, int tries) {
    if (!native[0]) {
        g_log.open_error = map_error ? map_error : zplat::kErrorPathNotFound;
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        const int fd = open_log(native);
        if (fd >= 0) {
            g_log.files[g_log.file_count++] = fd;
            return true;
        }
        zplat::WinError err = zplat::last_error();
        if (err != zplat::kErrorSharingViolation) {
            g_log.open_error = err ? err : zplat::kErrorGenFailure;
            return false;
        }
        if (attempt >= tries) {
            g_log.open_error = zplat::kErrorSharingViolation;
            return false;
        }
        sleep_1ms();
    }
}

bool error_pending() { return g_log.open_error != 0 || g_log.write_error != 0; }

// What a look-up of a directory gave: memory running out is not the directory's absence.
enum class Found { yes, no, no_memory };

// The user's data directory plus "\ZorvaBASE", created when missing.  `dest` holds
// kHomeDirSize bytes.
Found make_home_dir(char* dest) noexcept try {
    std::string dir;
    if (!zplat::user_data_dir(dir) || dir.empty() || dir.size() > kHomeVarLimit)
        return Found::no;
    dir += kHomeSubdir;
    if (dir.size() >= kHomeDirSize)
        return Found::no;
    if (!zplat::create_directory(dir)) {
        zplat::FileInfo info;
        if (!zplat::path_info(dir, info) || !(info.attributes & zplat::kAttrDirectory))
            return Found::no;
    }
    copy_name(dest, kHomeDirSize, dir.c_str());
    return Found::yes;
} catch (...) {
    return Found::no_memory;
}

// The temporary directory's Linux path into g_log.temp_native, "" when it cannot be had.
Found map_temp_dir() noexcept try {
    g_log.temp_native[0] = 0;
    std::string dir;
    if (!zplat::temp_dir(dir, zplat::PathForm::native) || dir.size() > kTempDirLimit)
        return Found::no;
    copy_name(g_log.temp_native, kNativeSize, dir.c_str());
    return Found::yes;
} catch (...) {
    return Found::no_memory;
}

// Chooses the default name (and with it the temporary directory) once; false, with nothing
// chosen, when memory ran out, so that a later call tries again.
bool build_default_name() {
    char dir[kHomeDirSize];
    char name[kNameSize];
    const Found home = make_home_dir(dir);
    if (home == Found::no_memory)
        return false;
    if (home == Found::yes) {
        std::size_t n = std::strlen(dir);
        std::memcpy(name, dir, n);
        name[n] = '\\';
        copy_name(name + n + 1, kNameSize - n - 1, kDefaultFile);
    } else {
        copy_name(name, kNameSize, kDefaultFile);
    }
    map_log_name(name, g_log.default_native, g_log.default_native_error);
    if (g_log.default_native_error == zplat::kErrorNotEnoughMemory ||
        map_temp_dir() == Found::no_memory)
        return false;
    copy_name(g_log.default_name, kNameSize, name);
    return true;
}

void open_temp_log() {
    const std::size_t len = std::strlen(g_log.temp_native);
    if (len == 0)
        return;
    char name[kTempDirLimit + 24];
    std::memcpy(name, g_log.temp_native, len);
    name[len] = '/';
    for (int i = 0; i < kTempNames; ++i) {
        basekit::diaglog::temp_log_name(i, name + len + 1);
        const int fd = open_log(name);
        if (fd >= 0) {
            g_log.files[g_log.file_count++] = fd;
            return;
        }
        // A missing directory fails every name alike.
        if (zplat::last_error() == zplat::kErrorPathNotFound)
            return;
    }
}

// Chooses and opens the files of one record: the set name alone while all is well; while an
// error is pending, or when a file cannot be opened, also the default and the temporary log.
void open_record_files() {
    g_log.file_count = 0;
    if (g_log.set_name[0] &&
        open_with_retries(g_log.set_native, g_log.set_native_error, kSetNameTries) &&
        !error_pending())
        return;
    if (!g_log.default_name[0] && !build_default_name()) {
        g_log.open_error = zplat::kErrorNotEnoughMemory;
        return;
    }
    if (open_with_retries(g_log.default_native, g_log.default_native_error, kDefaultNameTries) &&
        !error_pending())
        return;
    open_temp_log();
}

void close_record_files() {
    for (int i = 0; i < g_log.file_count; ++i) {
        zplat::close_native_shared(g_log.files[i]);
        g_log.files[i] = -1;
    }
    g_log.file_count = 0;
}

const char* program_name() {
    if (!g_log.program[0]) {
        char path[4096];
        ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n > 0) {
            path[n] = 0;
            const char* slash = std::strrchr(path, '/');
            copy_name(g_log.program, kProgramSize, slash ? slash + 1 : path);
        } else {
            zsnprintf(g_log.program, kProgramSize, "?%u", zplat::win_error_from_errno(errno));
        }
    }
    return g_log.program;
}

struct LocalTime {
    tm fields;
    int millisecond;
};

LocalTime local_time() {
    LocalTime t{};
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &t.fields);
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
}

void put_record_header(const LocalTime& t) {
    HeaderFields h{};
    h.weekday = t.fields.tm_wday;
    h.month = t.fields.tm_mon;
    h.day = t.fields.tm_mday;
    h.hour = t.fields.tm_hour;
    h.minute = t.fields.tm_min;
    h.second = t.fields.tm_sec;
    h.millisecond = t.millisecond;
    h.year = t.fields.tm_year + 1900;
    h.pid = static_cast<uint32_t>(getpid());
    h.tid = static_cast<uint32_t>(syscall(SYS_gettid));
    h.program = program_name();
    h.open_error = g_log.open_error;
    h.write_error = g_log.write_error;
    g_log.open_error = 0;
    g_log.write_error = 0;
    basekit::diaglog::put_header(g_log.buffer, h);
}

// The source's name without its directories.
const char* base_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

int put_piece(void*, const char* piece, int len) {
    if (len > 0)
        g_log.buffer.put(piece, static_cast<std::size_t>(len));
    return len;
}

void put_hex64(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    char text[16];
    for (int i = 15; i >= 0; --i, v >>= 4)
        text[i] = digits[v & 15];
    g_log.buffer.put(text, sizeof text);
}

constexpr int kDumpBytes = 512;
constexpr int kStackPieces = 257;

// Prints `len` bytes read from `at` as 64-bit words, two a line, each line led by its address.
void put_words(uint64_t at, const unsigned char* bytes, int len) {
    int words = len / 8;
    for (int i = 0; i < words; ++i) {
        if (i % 2 == 0) {
            g_log.buffer.put("\n\t\t");
            put_hex64(at + static_cast<uint64_t>(i) * 8);
            g_log.buffer.put(": ");
        }
        uint64_t w;
        std::memcpy(&w, bytes + i * 8, 8);
        put_hex64(w);
        g_log.buffer.put(" ");
    }
}

// Up to 512 bytes at `value` rounded down to 8; nothing when fewer than 8 can be read.
void put_memory(uint64_t value) {
    unsigned char bytes[kDumpBytes];
    uint64_t at = value & ~uint64_t{7};
    int got = basekit::safe_read_mem(bytes, kDumpBytes, reinterpret_cast<const void*>(at));
    if (got >= 8)
        put_words(at, bytes, got);
}

// The stack from `sp` up in 512-byte pieces: unreadable pieces at the start are passed over,
// the first unreadable one after a readable one ends it.
void put_stack(uint64_t sp) {
    unsigned char bytes[kDumpBytes];
    uint64_t at = sp & ~uint64_t{7};
    bool seen = false;
    for (int i = 0; i < kStackPieces; ++i, at += kDumpBytes) {
        int got = basekit::safe_read_mem(bytes, kDumpBytes, reinterpret_cast<const void*>(at));
        if (got < 8) {
            if (seen)
                break;
            continue;
        }
        seen = true;
        put_words(at, bytes, got);
    }
}

void put_registers(const RegisterSnapshot& r) {
    struct Named {
        const char* name;
        uint64_t value;
    };
    const Named regs[] = {
        {"rax", r.rax}, {"rbx", r.rbx}, {"rcx", r.rcx}, {"rdx", r.rdx}, {"rdi", r.rdi},
        {"rsi", r.rsi}, {"rbp", r.rbp}, {"r8", r.r8},   {"r9", r.r9},   {"r10", r.r10},
        {"r11", r.r11}, {"r12", r.r12}, {"r13", r.r13}, {"r14", r.r14}, {"r15", r.r15},
    };
    g_log.buffer.put("\n\trip: ");
    put_hex64(r.rip);
    for (const auto& reg : regs) {
        g_log.buffer.put("\n\t");
        g_log.buffer.put(reg.name);
        g_log.buffer.put(": ");
        put_hex64(reg.value);
        put_memory(reg.value);
    }
    // The stack pointer at capture time: the end of the snapshot.
    uint64_t psp = reinterpret_cast<uint64_t>(&r + 1);
    g_log.buffer.put("\n\tpsp: ");
    put_hex64(psp);
    put_stack(psp);
}

struct Record {
    uint32_t flags = 0;
    const char* source = nullptr;
    int32_t line = 0;
    const char* format = nullptr;
    va_list* args = nullptr;
    const SavedStack* stack = nullptr;
    const RegisterSnapshot* registers = nullptr; // a register record
};

// Steps from taking the lock to leaving it.
void write_record(const Record& rec, const LocalTime& t) {
    LogLock lock;
    // Only this thread can hold the lock while a record is being written: a record begun
    // from inside the writing is dropped, and the one being written goes on.
    if (g_log.writing)
        return;
    g_log.writing = true;
    open_record_files();
    g_log.buffer.begin((rec.flags & kFlagRaw) != 0);
    if (!(rec.flags & kFlagContinue))
        put_record_header(t);
    if (basekit::diaglog::g_inside_record_hook)
        basekit::diaglog::g_inside_record_hook();
    if (rec.source) {
        const char* name = base_name(rec.source);
        if (*name) {
            g_log.buffer.put(name);
            char place[24];
            int n = zsnprintf(place, sizeof place, "(%d) ", rec.line);
            g_log.buffer.put(place, static_cast<std::size_t>(n));
        }
    }
    if (rec.format) {
        va_list ap;
        va_copy(ap, *rec.args);
        func_vsprintf(put_piece, nullptr, rec.format, ap);
        va_end(ap);
    }
    if (rec.stack) {
        g_log.buffer.put("\n\t");
        basekit::stack_text(rec.stack->entries, put_piece, nullptr);
    }
    if (rec.registers)
        put_registers(*rec.registers);
    g_log.buffer.flush();
    close_record_files();
    g_log.written = true;
    g_log.writing = false;
}

void write_register_record(const RegisterSnapshot* regs) {
    Record rec;
    rec.registers = regs;
    write_record(rec, local_time());
}

// A record written by the library itself (no registers, no stack).
void log_text(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    Record rec;
    rec.format = format;
    rec.args = &ap;
    write_record(rec, local_time());
    va_end(ap);
}

} // namespace

// Called by the entries of SaveToLog, SaveToLogF and SaveToLogFFrm.
extern "C" __attribute__((visibility("hidden"))) void
zorva_log_entry(uint32_t flags, const char* source, int32_t line, const char* format, va_list* args,
                const RegisterSnapshot* regs) noexcept {
    KeepErrors keep;
    flags &= 0xFF;
#ifdef ZORVA_FUZZ_BUILD
    // A register record for every input a reader refuses would take most of a fuzzing run.
    flags |= kFlagNoRegisters;
#endif
    if ((flags & (kFlagStack | kFlagRegisters)) && !(flags & kFlagNoRegisters))
        write_register_record(regs);
    SavedStack stack;
    if (flags & kFlagStack) {
        // Frames from the caller of the log outward: the caller's stack pointer at the call.
        MSaveStack(reinterpret_cast<const void*>(regs->rsp), stack.entries, stack.trailing, 10);
    }
    LocalTime t = local_time();
    Record rec;
    rec.flags = flags;
    rec.source = source;
    rec.line = line;
    rec.format = args ? format : nullptr;
    rec.args = args;
    rec.stack = (flags & kFlagStack) ? &stack : nullptr;
    write_record(rec, t);
}

// Called by the entry of SaveToLogRegs.
extern "C" __attribute__((visibility("hidden"))) void
zorva_log_registers_entry(const RegisterSnapshot* regs) noexcept {
    KeepErrors keep;
    write_register_record(regs);
}

namespace {

// Whether the directory of a log name exists: the text before the last separator, or a
// drive's root for "X:\name"; a name without one is in the current directory.  False when
// memory runs out.
bool set_name_directory_exists(const char* name) noexcept try {
    const char* last = nullptr;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            last = p;
    if (!last)
        return true;
    std::string dir(name, static_cast<std::size_t>(last - name));
    if (dir.size() == 2 && dir[1] == ':')
        dir += '\\';
    else if (dir.empty())
        dir = std::string(1, *last); // the root of the current drive
    zplat::FileInfo info;
    return zplat::path_info(dir, info) && (info.attributes & zplat::kAttrDirectory);
} catch (...) {
    return false;
}

} // namespace

int32_t SetErrorLogName(const char* path) noexcept {
    KeepErrors keep;
    if (!path)
        return -1;
    LogLock lock;
    if (std::strcmp(path, g_log.set_name) == 0)
        return 0;
    char old_name[kNameSize];
    copy_name(old_name, kNameSize, g_log.set_name[0] ? g_log.set_name : g_log.default_name);
    copy_name(g_log.set_name, kNameSize, path);
    map_log_name(g_log.set_name, g_log.set_native, g_log.set_native_error);
    const int32_t result = set_name_directory_exists(g_log.set_name) ? 0 : -1;
    if (g_log.written) {
        log_text("Zmienione polozenie pliku log z %s na %s", old_name, g_log.set_name);
        g_log.written = false;
    }
    return result;
}

char* GetErrorLogName(char* dest) noexcept {
    if (!dest)
        return dest;
    KeepErrors keep;
    LogLock lock;
    if (g_log.set_name[0]) {
        copy_name(dest, kNameSize, g_log.set_name);
    } else if (g_log.default_name[0] || build_default_name()) {
        copy_name(dest, kNameSize, g_log.default_name);
    } else {
        // Memory ran out before the default could be chosen: the name without a directory,
        // as when the data directory cannot be had.
        copy_name(dest, kNameSize, kDefaultFile);
    }
    return dest;
}

void SetErrorProgName(const char* name) noexcept {
    LogLock lock;
    copy_name(g_log.program, kProgramSize, name ? name : "");
}

uint8_t FillHomeDir(char* dest) noexcept {
    if (!dest)
        return 0;
    KeepErrors keep;
    return make_home_dir(dest) == Found::yes ? 1 : 0;
}

void MSaveSystemError(int32_t error, int32_t func_code, const char* context) noexcept {
    char text[256];
    const char* message = strerror_r(error, text, sizeof text);
    SaveToLog(1, "Errno %s,\n ErrFunc %d,\n Context %s", message, func_code, context);
}

void SaveToLogDone(void) noexcept {
    KeepErrors keep;
    LogLock lock;
    if (uint32_t e = g_log.open_error) {
        g_log.open_error = 0;
        log_text("merror(%d) %d", kPendingOpenPlace, static_cast<int>(e));
    }
    if (uint32_t e = g_log.write_error) {
        g_log.write_error = 0;
        log_text("merror(%d) %d", kPendingWritePlace, static_cast<int>(e));
    }
}
