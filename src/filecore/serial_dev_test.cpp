#include "filecore/serial_dev_internal.h"

#include "filecore/filecore_testing.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

// A line that drops some settings yet reports success, as tcsetattr() may: while
// g_dropped_cflag is not 0, this binary's tcsetattr() clears those bits (and with
// g_drop_speed keeps the line's speed) before the real call.
tcflag_t g_dropped_cflag = 0;
bool g_drop_speed = false;

extern "C" int tcsetattr(int fd, int action, const termios* t) {
    using Real = int (*)(int, int, const termios*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    if (!g_dropped_cflag && !g_drop_speed)
        return real(fd, action, t);
    termios changed = *t;
    changed.c_cflag &= ~g_dropped_cflag;
    termios now{};
    if (g_drop_speed && tcgetattr(fd, &now) == 0) {
        cfsetispeed(&changed, cfgetispeed(&now));
        cfsetospeed(&changed, cfgetospeed(&now));
    }
    return real(fd, action, &changed);
}

namespace {

using filecore::device_slot;

// Data bits and parity as the line is asked for them; a pseudo-terminal keeps all of them but
// the data bits and the parity's on switch (it always says CS8 without parity).
constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
constexpr tcflag_t kPtyKeeps = ~static_cast<tcflag_t>(CSIZE | PARENB);

// A pseudo-terminal pair: the device under test is the slave, the test talks through the
// master and looks at the slave's settings through its own descriptor.
class SerialDevice : public zt::TempDirTest {
  protected:
    void SetUp() override {
        char name[256];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_name = name;
        ASSERT_EQ(tcgetattr(slave, &original), 0);
        count_before = filecore::core().open_count;
    }
    void TearDown() override {
        for (int d = 0; d < filecore::kDeviceSlots; ++d)
            if (device_slot(d).fd >= 0)
                lDevFclose(d);
        EXPECT_EQ(filecore::core().open_count, count_before);
        close(master);
        close(slave);
    }

    int open(const char* mode, const char** bad = nullptr) {
        return lDevFopen(slave_name.c_str(), mode, bad);
    }
    termios line() {
        termios t{};
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return t;
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the device wrote, waiting at most a second for each piece.
    std::string received(std::size_t n) {
        std::string out;
        while (out.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                break;
            char buf[64];
            ssize_t r = read(master, buf, sizeof buf);
            if (r <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(r));
        }
        return out;
    }
    std::string read_once(int d, int size) {
        std::vector<unsigned char> buf(static_cast<std::size_t>(size) + 1, 0xEE);
        const int n = lDevFread(d, buf.data(), size);
        EXPECT_GE(n, 0);
        return std::string(buf.begin(), buf.begin() + (n < 0 ? 0 : n));
    }

    int master = -1, slave = -1;
    std::string slave_name;
    termios original{};
    int count_before = 0;
};

TEST_F(SerialDevice, NullModeIsByteModeAt9600EightNoneOneAndCloseRestoresTheLine) {
    const char* bad = "untouched";
    const int d = open(nullptr, &bad);
    ASSERT_GE(d, 0);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(filecore::core().open_count, count_before + 1);
    const termios t = line();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);

    send("xy\r");
    EXPECT_EQ(read_once(d, 10), "x");
    EXPECT_EQ(read_once(d, 10), "y");
    EXPECT_EQ(read_once(d, 10), "\r");

    EXPECT_EQ(lDevFclose(d), 0);
    const termios after = line();
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    EXPECT_EQ(after.c_cflag, original.c_cflag);
}

TEST_F(SerialDevice, TextModeReadsUpToCrAndTimesOut) {
    const int d = open("d , speed=19200,parity = even, data=7,stop=2, intmo=0.02");
    ASSERT_GE(d, 0);
    const termios t = line();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & (kPtyKeeps & kFraming), static_cast<tcflag_t>(CSTOPB));
    EXPECT_NE(t.c_iflag & INPCK, 0u);

    send("AB\rCD");
    EXPECT_EQ(read_once(d, 10), "AB\r");
    // No CR follows: the read ends when the input time-out passes.
    EXPECT_EQ(read_once(d, 10), "CD");
    EXPECT_EQ(read_once(d, 10), "");
    // A size below 1 reads nothing and leaves the buffer alone.
    unsigned char b = 0x55;
    EXPECT_EQ(lDevFread(d, &b, 0), 0);
    EXPECT_EQ(b, 0x55);
}

TEST_F(SerialDevice, ParityFlowAndCharactersReachTheLine) {
    struct Case {
        const char* mode;
        tcflag_t cflag_mask, cflag;
        tcflag_t iflag_mask, iflag;
    };
    const tcflag_t P = PARENB | PARODD | CMSPAR;
    const Case cases[] = {
        {"d,speed=19200,parity=even,data=7,stop=2", kFraming, CS7 | PARENB | CSTOPB, 0, 0},
        {"db,parity=odd", kFraming, CS8 | PARENB | PARODD, 0, 0},
        {"db,parity=mark", P, PARENB | PARODD | CMSPAR, 0, 0},
        {"db,parity=space,data=6", kFraming, CS6 | PARENB | CMSPAR, 0, 0},
        {"db,parity=none,data=5,stop=2", kFraming, CS5 | CSTOPB, INPCK, 0},
        {"db,flow=ixon+ixoff", CRTSCTS, 0, IXON | IXOFF | IXANY, IXON | IXOFF},
        {"db,flow=ixany", CRTSCTS, 0, IXON | IXOFF | IXANY, 0},
        {"db,flow=rts/cts", CRTSCTS, CRTSCTS, IXON | IXOFF, 0},
        {"db,flow=ixon rts/cts+no", CRTSCTS, 0, IXON | IXOFF, 0},
    };
    for (const auto& c : cases) {
        termios want{};
        ASSERT_TRUE(filecore::line_for_mode(c.mode, original, want)) << c.mode;
        EXPECT_EQ(want.c_cflag & c.cflag_mask, c.cflag) << c.mode;
        EXPECT_EQ(want.c_iflag & c.iflag_mask, c.iflag) << c.mode;
        const int d = open(c.mode);
        ASSERT_GE(d, 0) << c.mode;
        const termios t = line();
        EXPECT_EQ(t.c_cflag & c.cflag_mask & kPtyKeeps, c.cflag & kPtyKeeps) << c.mode;
        EXPECT_EQ(t.c_iflag & c.iflag_mask, c.iflag) << c.mode;
        EXPECT_EQ(lDevFclose(d), 0);
    }
    const int d = open("db,xon=0x21,xoff=0x22,speed=115200");
    ASSERT_GE(d, 0);
    const termios t = line();
    EXPECT_EQ(t.c_cc[VSTART], 0x21);
    EXPECT_EQ(t.c_cc[VSTOP], 0x22);
    EXPECT_EQ(cfgetospeed(&t), B115200);
}

// A setting the line did not take fails the open as the device's refusal of the state: the
// line goes back as it was and nothing of the open is kept.
TEST_F(SerialDevice, ASettingTheLineDidNotTakeFailsTheOpen) {
    struct Case {
        const char* mode;
        tcflag_t dropped;
        bool speed;
    } cases[] = {
        {"d,speed=19200,parity=even,data=7,stop=2", CSTOPB, false},
        {"db,flow=rts/cts", CRTSCTS, false},
        {"db,speed=19200", 0, true},
    };
    for (const Case& c : cases) {
        g_dropped_cflag = c.dropped;
        g_drop_speed = c.speed;
        const termios before = line();
        errno = 0;
        const int d = open(c.mode);
        g_dropped_cflag = 0;
        g_drop_speed = false;
        EXPECT_EQ(d, -1) << c.mode;
        EXPECT_EQ(errno, EINVAL) << c.mode;
        EXPECT_EQ(filecore::core().open_count, count_before) << c.mode;
        const termios after = line();
        EXPECT_EQ(after.c_cflag, before.c_cflag) << c.mode;
        EXPECT_EQ(after.c_lflag, before.c_lflag) << c.mode;
        EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << c.mode;
    }
    // The same modes open where the line takes them all; on a pseudo-terminal the data bits
    // and parity it cannot have are not asked of it.
    for (const Case& c : cases) {
        const int d = open(c.mode);
        ASSERT_GE(d, 0) << c.mode;
        EXPECT_EQ(lDevFclose(d), 0);
    }
}

// The device is opened without sharing, also against root, for whom TIOCEXCL is no bar: a
// second open fails, in this process and in another, until the first is closed.
TEST_F(SerialDevice, ASecondOpenOfTheDeviceFailsInAnyProcess) {
    constexpr char kNameVar[] = "ZORVA_TEST_DEVICE";
    if (zt::in_child()) {
        errno = 0;
        EXPECT_EQ(lDevFopen(std::getenv(kNameVar), "db", nullptr), -1);
        EXPECT_EQ(errno, EBUSY);
        return;
    }
    const int d = open("db");
    ASSERT_GE(d, 0);
    for (const char* mode : {"db", "d", "dp", "dpm"}) {
        errno = 0;
        EXPECT_EQ(open(mode), -1) << mode;
        EXPECT_EQ(errno, EBUSY) << mode;
    }
    EXPECT_EQ(filecore::core().open_count, count_before + 1);
    auto r = zt::rerun_in_child({std::string(kNameVar) + "=" + slave_name});
    EXPECT_TRUE(r.passed) << r.output;
    EXPECT_EQ(lDevFclose(d), 0);
    const int again = open("dpm");
    EXPECT_GE(again, 0);
    // The plain files and the shared memory devices stay open to others.
    const int n1 = lDevFopen("/dev/null", "dpm", nullptr),
              n2 = lDevFopen("/dev/null", "dpm", nullptr);
    EXPECT_GE(n1, 0);
    EXPECT_GE(n2, 0);
}

TEST_F(SerialDevice, OptionsSetTheSlot) {
    struct Case {
        const char* mode;
        int in_timeout, out_timeout, in_eol, out_eol, send_eol, flags;
    };
    const Case cases[] = {
        {"d", 5000, 5000, '\r', '\r', 0, 0},
        {"d,intmo=0.5", 500, 5000, '\r', '\r', 0, 0},
        {"d,intmo=0.01,outtmo=-3", 20, 20, '\r', '\r', 0, 0},
        {"d,intmo=1.25", 1250, 5000, '\r', '\r', 0, 0},
        {"d,intmo=-0.5,outtmo=0.020", 20, 20, '\r', '\r', 0, 0},
        {"db,mode=text,sendeol=yes", 5000, 5000, '\r', '\r', 1, filecore::kByteMode},
        {"d,mode=binary,tcflush=out", 5000, 5000, -1, -1, 0, filecore::kFlushOut},
        {"d,ineol=0x0a,outeol=0x04", 5000, 5000, '\n', 4, 0, 0},
        {"dp,outtmo=2,access=exclusive", 5000, 2000, -1, -1, 0, filecore::kByteMode},
        {"dpm,tcflush=out", 5000, 5000, -1, -1, 0, filecore::kByteMode | filecore::kFlushOut},
    };
    for (const auto& c : cases) {
        const int d = open(c.mode);
        ASSERT_GE(d, 0) << c.mode;
        const auto& s = device_slot(d);
        EXPECT_EQ(s.in_timeout, c.in_timeout) << c.mode;
        EXPECT_EQ(s.out_timeout, c.out_timeout) << c.mode;
        EXPECT_EQ(s.in_eol, c.in_eol) << c.mode;
        EXPECT_EQ(s.out_eol, c.out_eol) << c.mode;
        EXPECT_EQ(s.send_eol, c.send_eol) << c.mode;
        EXPECT_EQ(s.flags, c.flags) << c.mode;
        EXPECT_EQ(lDevFclose(d), 0);
    }
}

TEST_F(SerialDevice, RefusedParametersAreNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {"x,speed=1", "x"},
        {"dq,speed=1", "q"},
        {"d,intmo=1.2345", "intmo"},
        {"dp,speed=1200", "speed"},
        {"dpm,outtmo=2", "outtmo"},
        {"d,speed=0", "speed"},
        {"d,speed", "speed"},
        {"d,parity=q", "parity"},
        {"d,data=9", "data"},
        {"d,stop=3", "stop"},
        {"d,flow=ixon+xyz", "flow"},
        {"d,xon=0x", "xon"},
        {"d,access=shared", "access"},
        {"d,tcflush=in", "tcflush"},
        {"d,bogus=1,speed=2", "bogus=1"},
    };
    for (const auto& [mode, named] : cases) {
        const char* bad = nullptr;
        errno = 12345;
        EXPECT_EQ(open(mode, &bad), -1) << mode;
        ASSERT_NE(bad, nullptr) << mode;
        EXPECT_STREQ(bad, named) << mode;
        EXPECT_EQ(errno, 12345) << mode; // nothing was called that fails
        EXPECT_EQ(filecore::core().open_count, count_before) << mode;
    }
    for (int d = 0; d < filecore::kDeviceSlots; ++d)
        EXPECT_EQ(device_slot(d).fd, -1);
}

TEST_F(SerialDevice, WritesStopAtTheEndOfLineCharacter) {
    int d = open("d,sendeol=y");
    ASSERT_GE(d, 0);
    const unsigned char data[] = {'A', 'B', '\r', 'C', 'D'};
    EXPECT_EQ(lDevFwrite(d, data, 5), 3);
    EXPECT_EQ(received(3), "AB\r");
    EXPECT_EQ(lDevFclose(d), 0);

    d = open("d");
    ASSERT_GE(d, 0);
    const unsigned char nul[] = {'E', 0, 'F'};
    EXPECT_EQ(lDevFwrite(d, nul, 3), 1);
    EXPECT_EQ(lDevFwrite(d, nul, -5), 0);
    EXPECT_EQ(lDevFclose(d), 0);
    // Byte mode writes everything, NULs and CRs included.
    d = open("db");
    ASSERT_GE(d, 0);
    EXPECT_EQ(lDevFwrite(d, data, 5), 5);
    EXPECT_EQ(lDevFwrite(d, nul, 3), 3);
    EXPECT_EQ(received(9), std::string("E") + "AB\rCD" + std::string("E\0F", 3));
}

TEST_F(SerialDevice, BadDeviceHandles) {
    unsigned char b[4];
    for (int d : {-1, 20, 3}) {
        errno = 0;
        EXPECT_EQ(lDevFread(d, b, 4), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(lDevFwrite(d, b, 4), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(lDevFclose(d), -1);
        EXPECT_EQ(errno, EBADF);
    }
    const int d = open("db");
    ASSERT_GE(d, 0);
    errno = 0;
    EXPECT_EQ(lDevFread(d, nullptr, 4), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(lDevFwrite(d, nullptr, 4), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(lDevFopen(nullptr, "d", nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(SerialDevice, PlainFiles) {
    // Text mode needs a communications device, and a failed open keeps nothing it created.
    const std::string missing = tmp.file("missing");
    const char* bad = "untouched";
    EXPECT_EQ(lDevFopen(missing.c_str(), "d", &bad), -1);
    EXPECT_EQ(bad, nullptr);
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
    // "dp" sets the time-outs a plain file does not have.
    const std::string plain = tmp.write("plain", "");
    errno = 0;
    EXPECT_EQ(lDevFopen(plain.c_str(), "dp", &bad), -1);
    EXPECT_EQ(errno, ENOSYS);
    ASSERT_NE(bad, nullptr);
    EXPECT_STREQ(bad, "GetCommTimeouts");
    EXPECT_EQ(zt::TempDir::read(plain), "");
    // Any other character device has them.
    const int null_device = lDevFopen("/dev/null", "dp,outtmo=1", nullptr);
    ASSERT_GE(null_device, 0);
    EXPECT_EQ(lDevFclose(null_device), 0);
    // "dpm" takes any file, creating it.
    const int d = lDevFopen(missing.c_str(), "dpm", nullptr);
    ASSERT_GE(d, 0);
    const unsigned char data[] = {'h', 'i'};
    EXPECT_EQ(lDevFwrite(d, data, 2), 2);
    unsigned char b[4];
    EXPECT_EQ(lDevFread(d, b, 4), 0); // at the end of the file
    EXPECT_EQ(lDevFclose(d), 0);
    EXPECT_EQ(zt::TempDir::read(missing), "hi");
    EXPECT_EQ(lDevFopen(tmp.file("no/such/dir").c_str(), "dpm", nullptr), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SerialDevice, TheTwentyFirstDeviceIsRefused) {
    const std::string plain = tmp.write("plain", "");
    std::vector<int> devices;
    for (int i = 0; i < filecore::kDeviceSlots; ++i) {
        devices.push_back(lDevFopen(plain.c_str(), "dpm", nullptr));
        ASSERT_EQ(devices.back(), i);
    }
    EXPECT_EQ(filecore::core().open_count, count_before + filecore::kDeviceSlots);
    errno = 0;
    EXPECT_EQ(lDevFopen(plain.c_str(), "dpm", nullptr), -1);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(lDevFclose(7), 0);
    EXPECT_EQ(lDevFopen(plain.c_str(), "dpm", nullptr), 7);
}

TEST_F(SerialDevice, ADeviceTakesTheRoomOfAHandlesSystemFile) {
    const std::string path = tmp.write("plain", "abc");
    BHandle h = BOpen(path.c_str(), _O_RDONLY);
    ASSERT_GE(h, 8);
    ASSERT_EQ(ReInitFileIo(filecore::core().open_count), 0);
    const int d = open("db");
    EXPECT_GE(d, 0);
    EXPECT_EQ(fctest::entry_of(h)->fd, filecore::kClosedFile);
    ReInitFileIo(static_cast<int>(filecore::kDefaultOpenLimit));
    EXPECT_EQ(lDevFclose(d), 0);
    EXPECT_EQ(BClose(h), 0);
}

TEST(SerialDeviceNames, PortNamesMapToLinuxDevices) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com12:", "/dev/ttyS11"},
        {"\\\\.\\COM3", "/dev/ttyS2"},
        {"LPT2", "/dev/lp1"},
        {"COM0", ""},
        {"COM256", ""},
        {"COMX", ""},
        {"COM1x", ""},
        {"file.txt", ""},
    };
    for (const auto& [name, path] : cases)
        EXPECT_EQ(filecore::device_path(name), path) << name;
}

} // namespace
