// Devices of the workstation for the terminal's device requests, over termios.
//
// A device is named as the terminal logic names it ("COM1", "\\.\COM2", "LPT1", or a path)
// and set up from a mode string with options.  Each byte is read and written on its own, with
// a poll() per byte standing for the line's time-outs, so that a read gives up when the input
// time-out passes with nothing to read.  The line as it was before the open is restored at
// close.  An open device counts against the open limit of the BHandle files, so making room
// for it may close a handle's system file.
#include "filecore/serial_dev_internal.h"
#include "platform/entry_guard.h"

#include "filecore/device_mode.h"
#include "filecore/filecore_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "platform/last_error.h"
#include "platform/path_map.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace filecore {

namespace {

DeviceSlot g_slots[kDeviceSlots];
char g_parameter[32];

constexpr char kModule[] = "t/ldevopen";
constexpr std::size_t kNameLimit = 387;
// The write total constant of the text and byte modes: a byte may wait that much longer.
constexpr int kWriteGrace = 1000;

// The texts, their Polish letters in EX_MAZOVIA (\x86 a-ogonek, \x91 e-ogonek, \x92 l-stroke,
// \x9E s-acute, \xA4 n-acute).
#define DEVICES                                                                                    \
    "Obs\x92uga urz\x86"                                                                           \
    "dze\xA4: "
constexpr char kCallFailure[] = DEVICES "b\x92\x86"
                                        "d wywo\x92"
                                        "ania funkcji \"%s\",\n kod errno "
                                        "%d,\n opis/kontekst : %s";
constexpr char kBadParameter[] = DEVICES "b\x92\x91"
                                         "dny parametr \"%s\"";
constexpr char kNoParameter[] = DEVICES "b\x92\x91"
                                        "dny parametr ??";
constexpr char kTooMany[] = DEVICES "przekroczona liczba %d urz\x86"
                                    "dze\xA4 jednocze\x9E"
                                    "nie otwartych";
constexpr char kNoName[] = "brak nazwy urz\x86"
                           "dzenia";
constexpr char kOutOfRange[] = "uchwyt poza zakresem";
constexpr char kClosed[] = "uchwyt zamkniety";
#undef DEVICES

void call_failure(const char* label, const char* context) {
    const int err = errno;
    SaveToLog(0, kCallFailure, label, err, context);
    errno = err;
}

// Names the refused parameter (its first `length` bytes, cut to the buffer) in the record
// and the caller's pointer.
int refuse(const char* text, std::size_t length, const char** bad_parameter) {
    if (length > sizeof g_parameter - 1)
        length = sizeof g_parameter - 1;
    std::memcpy(g_parameter, text, length);
    g_parameter[length] = '\0';
    const int err = errno;
    if (length)
        SaveToLog(0, kBadParameter, g_parameter);
    else
        SaveToLog(0, kNoParameter);
    errno = err;
    if (bad_parameter)
        *bad_parameter = g_parameter;
    return -1;
}

using Settings = DeviceSettings;

// The mode letters and the options; -1 after naming what was refused.
int parse_mode(const char* mode, Settings& s, const char** bad_parameter) {
    RefusedPart refused;
    if (parse_device_mode(mode, s, refused))
        return 0;
    return refuse(refused.text, refused.length, bad_parameter);
}

bool native_name(const char* name, std::string& out) {
    out = device_path(name);
    if (!out.empty())
        return true;
    const int length = static_cast<int>(std::strlen(name));
    std::string utf8(static_cast<std::size_t>(length) * 3 + 1, '\0');
    const int n = EX_MAZOVIA_To_UTF8(utf8.data(), name, length);
    if (n < 0 || n > length * 3) {
        errno = EINVAL;
        return false;
    }
    utf8.resize(static_cast<std::size_t>(n));
    return zplat::resolve_path(utf8, out);
}

constexpr struct {
    long rate;
    speed_t code;
} kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The standard rate nearest to `rate`.
speed_t speed_code(long rate) {
    speed_t best = B9600;
    long best_gap = -1;
    for (const auto& s : kSpeeds) {
        const long gap = s.rate > rate ? s.rate - rate : rate - s.rate;
        if (best_gap < 0 || gap < best_gap) {
            best_gap = gap;
            best = s.code;
        }
    }
    return best;
}

termios line_settings(const termios& saved, const Settings& s) {
    termios t = saved;
    // Binary transfer: no line editing, no conversions, no signals, no echo.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | IGNPAR);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // The modem's lines do not stop the port: it neither waits for carrier nor hangs up.
    t.c_cflag |= CREAD | CLOCAL;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[s.data - 5];
    switch (s.parity) {
    case 'e':
        t.c_cflag |= PARENB;
        break;
    case 'o':
        t.c_cflag |= PARENB | PARODD;
        break;
    case 'm':
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 's':
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (s.parity != 'n')
        t.c_iflag |= INPCK;
    // Two stop bits; with 5 data bits the line sends one and a half.
    if (s.stop == 2)
        t.c_cflag |= CSTOPB;
    if (s.rtscts)
        t.c_cflag |= CRTSCTS;
    if (s.ixon)
        t.c_iflag |= IXON;
    if (s.ixoff)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = static_cast<cc_t>(s.xon);
    t.c_cc[VSTOP] = static_cast<cc_t>(s.xoff);
    // Each read takes what is there; the wait is the poll() before it.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t code = speed_code(s.speed);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    return t;
}

// What a line must show after the settings were applied.  tcsetattr() reports success when
// any one change was made, so the settings are read back.  A pseudo-terminal has no line: it
// always reports 8 data bits without parity, so those two are not asked of it.
constexpr tcflag_t kCheckedCflag = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CLOCAL;
constexpr tcflag_t kPseudoTerminalCflag = CSIZE | PARENB | PARODD | CMSPAR;
constexpr tcflag_t kCheckedIflag = IXON | IXOFF | INPCK;

bool pseudo_terminal(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    // The Unix 98 pairs (masters 128-135, slaves 136-143) and the old BSD ones (2 and 3).
    return (m >= 128 && m <= 143) || m == 2 || m == 3;
}

bool line_taken(const termios& want, const termios& got, bool pseudo) {
    const tcflag_t cflag = kCheckedCflag & ~(pseudo ? kPseudoTerminalCflag : 0);
    return cfgetospeed(&got) == cfgetospeed(&want) && cfgetispeed(&got) == cfgetispeed(&want) &&
           (got.c_cflag & cflag) == (want.c_cflag & cflag) &&
           (got.c_iflag & kCheckedIflag) == (want.c_iflag & kCheckedIflag) &&
           got.c_cc[VSTART] == want.c_cc[VSTART] && got.c_cc[VSTOP] == want.c_cc[VSTOP];
}

// The devices that are opened without sharing: terminals and other character devices, but
// not the memory devices (/dev/null and the like), which every process shares.
bool unshared_device(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) != 1;
}

// An exclusive lock on the device's open file description: it conflicts with every other
// open's lock, in this process or another and for root too, where TIOCEXCL stops only other
// users.  Closing the descriptor releases it.
bool lock_device(int fd) {
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lk) == 0;
}

void free_slot(DeviceSlot& slot) {
    Afree(slot.saved);
    slot = DeviceSlot{};
}

// Undoes an open that failed after the device was opened: nothing of it is left, the file it
// created included.
int abandon(DeviceSlot& slot, const std::string& path, bool created) {
    const int err = errno;
    if (slot.exclusive)
        ioctl(slot.fd, TIOCNXCL);
    ::close(slot.fd);
    if (created)
        ::unlink(path.c_str());
    uncount();
    free_slot(slot);
    errno = err;
    return -1;
}

// Opens the device file; -1 with errno (the device uncounted then).
int open_device(const char* name, const std::string& path, bool& created) {
    constexpr int kFlags = O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    created = false;
    for (;;) {
        int fd = ::open(path.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
            created = fd >= 0;
        }
        if (fd >= 0)
            return fd;
        const int err = errno;
        if (err == EMFILE || err == ENFILE) {
            if (close_first_closable(nullptr))
                continue;
            SaveToLog(0, "ldevopen(%d)", 1);
            uncount();
            errno = err;
            call_failure("open()", name);
            return -1;
        }
        uncount();
        errno = err;
        if (err != ENOENT)
            call_failure("CreateFile()", name);
        return -1;
    }
}

// poll() for `events` up to `timeout` ms (negative: no limit); false when the time passed or
// the wait failed.
bool wait_for(int fd, short events, int timeout) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeout);
        if (r > 0)
            return true;
        if (r == 0 || errno != EINTR)
            return false;
    }
}

int read_timeout(const DeviceSlot& slot) {
    return slot.mode == kModeD || slot.mode == kModeDB ? slot.in_timeout : -1;
}

int write_timeout(const DeviceSlot& slot) {
    switch (slot.mode) {
    case kModeD:
    case kModeDB:
        return slot.out_timeout + kWriteGrace;
    case kModeDP:
        return slot.out_timeout;
    case kModeDPM:
        break;
    }
    return -1;
}

// One byte out: 1 when written, 0 when the output time-out passed, -1 on an error.
int write_byte(const DeviceSlot& slot, unsigned char byte) {
    const int timeout = write_timeout(slot);
    if (timeout >= 0 && !wait_for(slot.fd, POLLOUT, timeout))
        return 0;
    for (;;) {
        const ssize_t r = ::write(slot.fd, &byte, 1);
        if (r >= 0)
            return static_cast<int>(r);
        if (errno != EINTR)
            return -1;
    }
}

// The slot of a device handle for a read, write or close; NULL with errno.
DeviceSlot* checked(int device, const void* buffer, const char* label, const char* null_label) {
    if (device < 0 || device >= kDeviceSlots) {
        errno = EBADF;
        call_failure(label, kOutOfRange);
        return nullptr;
    }
    DeviceSlot& slot = g_slots[device];
    if (slot.fd < 0) {
        errno = EBADF;
        call_failure(label, kClosed);
        return nullptr;
    }
    if (!buffer) {
        errno = EINVAL;
        call_failure(null_label, "");
        return nullptr;
    }
    return &slot;
}

} // namespace

DeviceSlot& device_slot(int device) { return g_slots[device]; }

bool line_for_mode(const char* mode, const termios& from, termios& out) {
    Settings s;
    if (!mode || mode[0] != 'd' || parse_mode(mode, s, nullptr) < 0)
        return false;
    out = line_settings(from, s);
    return true;
}

std::string device_path(const char* name) {
    const char* p = name;
    if (std::strncmp(p, "\\\\.\\", 4) == 0)
        p += 4;
    const char* base = nullptr;
    if (strncasecmp(p, "COM", 3) == 0) {
        base = "/dev/ttyS";
    } else if (strncasecmp(p, "LPT", 3) == 0) {
        base = "/dev/lp";
    } else {
        return {};
    }
    p += 3;
    if (*p < '1' || *p > '9')
        return {};
    int n = 0;
    while (*p >= '0' && *p <= '9' && n < 1000)
        n = n * 10 + (*p++ - '0');
    if (*p == ':')
        ++p;
    if (*p != '\0' || n > 255)
        return {};
    return base + std::to_string(n - 1);
}

} // namespace filecore

using namespace filecore;

int lDevFopen(const char* name, const char* mode, const char** bad_parameter) noexcept try {
    if (bad_parameter)
        *bad_parameter = nullptr;
    if (!name) {
        errno = EINVAL;
        call_failure("lDevFopen()", kNoName);
        return -1;
    }
    char copy[kNameLimit + 1];
    std::size_t n = 0;
    for (; n < kNameLimit && name[n]; ++n)
        copy[n] = name[n] == '/' ? '\\' : name[n];
    copy[n] = '\0';
    if (!mode)
        mode = "db";
    if (mode[0] != 'd') {
        // The whole mode string is named in the record, its first field in the buffer.
        std::size_t length = up_to_comma(mode);
        if (length > sizeof g_parameter - 1)
            length = sizeof g_parameter - 1;
        std::memcpy(g_parameter, mode, length);
        g_parameter[length] = '\0';
        const int err = errno;
        SaveToLog(0, kBadParameter, mode);
        errno = err;
        if (bad_parameter)
            *bad_parameter = g_parameter;
        return -1;
    }
    int device = 0;
    while (device < kDeviceSlots && g_slots[device].fd >= 0)
        ++device;
    if (device == kDeviceSlots) {
        SaveToLog(0, kTooMany, kDeviceSlots);
        errno = EMFILE;
        return -1;
    }
    Settings s;
    if (parse_mode(mode, s, bad_parameter) < 0)
        return -1;
    std::string path;
    if (!native_name(copy, path)) {
        call_failure("CreateFile()", copy);
        return -1;
    }

    make_room(nullptr, true);
    bool created = false;
    const int fd = open_device(copy, path, created);
    if (fd < 0)
        return -1;
    DeviceSlot& slot = g_slots[device];
    slot.fd = fd;
    slot.mode = s.mode;
    slot.flags = s.flags;
    slot.in_eol = s.in_eol;
    slot.out_eol = s.out_eol;
    slot.in_timeout = s.in_timeout;
    slot.out_timeout = s.out_timeout;
    slot.send_eol = s.send_eol;
    // Reads and writes wait in poll(); the descriptor itself blocks as the device says.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Without sharing: a device that another open holds is busy.  A terminal also refuses
    // further opens of other users at once.
    if (unshared_device(fd) && !lock_device(fd)) {
        zplat::set_error(zplat::kErrorSharingViolation, EBUSY);
        call_failure("CreateFile()", copy);
        return abandon(slot, path, created);
    }
    if (isatty(fd) && ioctl(fd, TIOCEXCL) == 0)
        slot.exclusive = true;

    termios saved{};
    if (s.mode == kModeD || s.mode == kModeDB) {
        if (tcgetattr(fd, &saved) < 0) {
            if (errno == ENOTTY)
                _SetWinErrno(zplat::kErrorInvalidFunction);
            call_failure("GetCommState()", copy);
            return abandon(slot, path, created);
        }
    } else if (s.mode == kModeDP) {
        // Only a device has time-outs to set: a terminal, or another character device such
        // as a printer port, whose writes are timed by poll() all the same.
        termios probe;
        struct stat st;
        if (tcgetattr(fd, &probe) < 0 &&
            !(errno == ENOTTY && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode))) {
            if (errno == ENOTTY) {
                std::snprintf(g_parameter, sizeof g_parameter, "%s", "GetCommTimeouts");
                if (bad_parameter)
                    *bad_parameter = g_parameter;
                errno = ENOSYS;
            }
            call_failure("GetCommTimeouts()", copy);
            return abandon(slot, path, created);
        }
    }
    if (s.mode == kModeD || s.mode == kModeDB) {
        slot.saved = static_cast<termios*>(Amalloc(sizeof(termios)));
        if (!slot.saved) {
            errno = ENOMEM;
            call_failure("malloc()", copy);
            return abandon(slot, path, created);
        }
        *slot.saved = saved;
        const termios line = line_settings(saved, s);
        termios got{};
        bool taken = tcsetattr(fd, TCSANOW, &line) == 0 && tcgetattr(fd, &got) == 0;
        if (taken && !line_taken(line, got, pseudo_terminal(fd))) {
            // Some settings taken, not all: the device does not support the others.
            zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
            taken = false;
        }
        if (!taken) {
            call_failure("SetCommState()", copy);
            // What was taken goes back, so that the line is as it was before the open.
            const int err = errno;
            tcsetattr(fd, TCSANOW, &saved);
            errno = err;
            return abandon(slot, path, created);
        }
        // DTR and RTS up; with the RTS/CTS handshake the driver drives RTS itself.
        int lines = TIOCM_DTR | (s.rtscts ? 0 : TIOCM_RTS);
        ioctl(fd, TIOCMBIS, &lines);
    }
    return device;
} catch (...) {
    // Only the name's forms take memory, before anything is opened or counted.
    zplat::set_error_from_exception();
    return -1;
}

int lDevFread(int device, unsigned char* buffer, int size) noexcept {
    DeviceSlot* slot = checked(device, buffer, "lDevFread()", "lDevFread");
    if (!slot)
        return -1;
    if (size < 1)
        return 0;
    buffer[0] = 0;
    const int timeout = read_timeout(*slot);
    int n = 0;
    while (n < size) {
        if (timeout >= 0 && !wait_for(slot->fd, POLLIN, timeout))
            break;
        ssize_t r;
        do
            r = ::read(slot->fd, buffer + n, 1);
        while (r < 0 && errno == EINTR);
        if (r <= 0)
            break;
        ++n;
        if (slot->flags & kByteMode)
            break;
        if (slot->in_eol >= 0 && buffer[n - 1] == static_cast<unsigned char>(slot->in_eol))
            break;
    }
    return n;
}

int lDevFwrite(int device, const unsigned char* data, int count) noexcept {
    DeviceSlot* slot = checked(device, data, "lDevFwrite()", "lDevFwrite()");
    if (!slot)
        return -1;
    if (count < 0)
        count = 0;
    int written = 0;
    const bool has_eol = slot->out_eol >= 0;
    const auto eol = static_cast<unsigned char>(slot->out_eol);
    while (written < count) {
        const unsigned char byte = data[written];
        if (has_eol && (byte == 0 || byte == eol))
            break;
        if (write_byte(*slot, byte) != 1)
            return written;
        ++written;
    }
    if (has_eol && slot->send_eol) {
        const int r = write_byte(*slot, eol);
        if (r < 0)
            SaveToLogFFrm(0, kModule, 2, "%u", static_cast<unsigned>(errno));
        else if (r != 1)
            SaveToLogFFrm(0, kModule, 3, "%d", r);
        else
            ++written;
    }
    return written;
}

int lDevFclose(int device) noexcept {
    DeviceSlot* slot = checked(device, "", "lDevFclose()", "lDevFclose()");
    if (!slot)
        return -1;
    if (slot->saved)
        tcsetattr(slot->fd, TCSANOW, slot->saved);
    if (slot->exclusive)
        ioctl(slot->fd, TIOCNXCL);
    ::close(slot->fd);
    uncount();
    free_slot(*slot);
    return 0;
}
