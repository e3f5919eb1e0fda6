// The client status file against hand-typed bytes, an independent Python reader and writer,
// damaged files and a lock held by another process.
#include "services/client_sta.h"

#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "services/client_sta_internal.h"
#include "testing/child.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A header and two entries, typed byte by byte from the layout.
const Bytes kGolden = {
    // header: "ZSTA" "1000", state 0x0101, body length 104, flags 1, reserved
    'Z',
    'S',
    'T',
    'A',
    '1',
    '0',
    '0',
    '0',
    0x01,
    0x01,
    0x00,
    0x00,
    0x68,
    0x00,
    0x00,
    0x00,
    0x01,
    0x00,
    0x00,
    0x00,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    // header stamp 01 02 .. 14
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,
    18,
    19,
    20,
    // body: marker, count 2, stamp
    0xA9,
    0xA9,
    0xA9,
    0xA9,
    0x02,
    0x00,
    0x00,
    0x00,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    12,
    13,
    14,
    15,
    16,
    17,
    18,
    19,
    20,
    // entry 1: value 0x12345678, flags 0xABCD, digest 0xEE.., "startpadc.exe"
    0x78,
    0x56,
    0x34,
    0x12,
    0xAB,
    0xCD,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    0xEE,
    's',
    't',
    'a',
    'r',
    't',
    'p',
    'a',
    'd',
    'c',
    '.',
    'e',
    'x',
    'e',
    0,
    // entry 2: value 7, flags 0x0001, digest 0x11.., "lib\a.jar"
    0x07,
    0x00,
    0x00,
    0x00,
    0x00,
    0x01,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    0x11,
    'l',
    'i',
    'b',
    '\\',
    'a',
    '.',
    'j',
    'a',
    'r',
    0,
};
constexpr std::size_t kHeader = CLIENT_STA_HEADER_SIZE;

struct Seen {
    std::string name;
    std::uint32_t value;
    std::uint16_t flags;
    std::string digest;
};

struct Collector {
    ClientStaEntryFn callback = &Collector::on_entry;
    std::vector<Seen> seen;
    static void on_entry(ClientStaContext* c, const char* name, uint32_t value, uint16_t flags,
                         const uint8_t* digest) {
        reinterpret_cast<Collector*>(c)->seen.push_back(
            {name, value, flags, std::string(reinterpret_cast<const char*>(digest), 20)});
    }
    ClientStaContext* context() { return reinterpret_cast<ClientStaContext*>(this); }
};

Bytes body_of(const Bytes& file) { return Bytes(file.begin() + kHeader, file.end()); }

std::string stamp_text(const std::uint8_t* s) { return std::string(s, s + 20); }

void put_file(const std::string& path, const Bytes& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fd);
}

Bytes get_file(const std::string& path) {
    std::string s = zt::read_whole(path);
    return Bytes(s.begin(), s.end());
}

// A body with the given names (value i, flags 0, digest of the name's first byte).
Bytes make_body(const std::vector<std::string>& names, std::uint8_t stamp_byte = 0x42) {
    Bytes b = {0xA9, 0xA9, 0xA9, 0xA9};
    std::uint32_t n = static_cast<std::uint32_t>(names.size());
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    b.insert(b.end(), 20, stamp_byte);
    for (std::size_t i = 0; i < names.size(); ++i) {
        b.insert(b.end(), {static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0});
        b.insert(b.end(), 20, static_cast<std::uint8_t>(names[i][0]));
        b.insert(b.end(), names[i].begin(), names[i].end());
        b.push_back(0);
    }
    return b;
}

class ClientStaTest : public zt::TempDirTest {
  protected:
    void TearDown() override {
        client_sta::lock_limit_ms = client_sta::kDefaultLockLimitMs;
        client_sta::lock_step_ms = client_sta::kDefaultLockStepMs;
    }
    std::string sta() const { return tmp.file("client.sta"); }
    int open_sta(int extra = 0) { return _Open(sta().c_str(), _O_RDWR | OPEN_DENY_NONE | extra); }
    // Writes `body` as the downloader does: create or truncate, lock, write.
    void write_sta(const Bytes& body) {
        int fd = open_sta(_O_CREAT | _O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(_LockfF(fd), 0);
        ASSERT_EQ(ClientStaWrite(body.data(), static_cast<int32_t>(body.size()), fd), 0);
        _Close(fd);
    }
    int32_t set_state(uint32_t mark) {
        int fd = open_sta();
        EXPECT_GE(fd, 0);
        int32_t r = ClientStaSetState(fd, mark);
        _Close(fd);
        return r;
    }
    int32_t read_sta(Collector* c = nullptr, std::uint8_t* stamp = nullptr) {
        std::uint8_t ignored[20];
        int fd = open_sta();
        EXPECT_GE(fd, 0);
        int32_t r = ClientStaRead(fd, c ? c->context() : nullptr, stamp ? stamp : ignored);
        _Close(fd);
        return r;
    }
    struct Loaded {
        int32_t result;
        int32_t applied = -1;
        int32_t missing = -1;
        std::string stamp;
    };
    Loaded load(const std::string& dir) {
        std::uint8_t stamp[20];
        std::memset(stamp, 0xCC, sizeof stamp);
        Loaded l;
        l.result = ClientStaLoad(dir.c_str(), stamp, &l.applied, &l.missing);
        l.stamp = stamp_text(stamp);
        return l;
    }
    std::string python(const std::string& args) {
        std::string out;
        int rc =
            zt::shell(tmp.path(), std::string("python3 '") + CLIENT_STA_PY + "' " + args, &out);
        EXPECT_EQ(rc, 0) << out << zt::read_whole(tmp.file("stderr.txt"));
        return out;
    }
};

TEST_F(ClientStaTest, GoldenFileLoadsReadsAndIsWrittenAgainByteForByte) {
    put_file(sta(), kGolden);
    Loaded l = load(tmp.path());
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.applied, 1);
    EXPECT_EQ(l.missing, 0);
    EXPECT_EQ(l.stamp, stamp_text(kGolden.data() + 32));

    Collector c;
    std::uint8_t stamp[20];
    ASSERT_EQ(read_sta(&c, stamp), 0);
    EXPECT_EQ(stamp_text(stamp), stamp_text(kGolden.data() + 32));
    ASSERT_EQ(c.seen.size(), 2u);
    EXPECT_EQ(c.seen[0].name, "startpadc.exe");
    EXPECT_EQ(c.seen[0].value, 0x12345678u);
    EXPECT_EQ(c.seen[0].flags, 0xABCD);
    EXPECT_EQ(c.seen[0].digest, std::string(20, '\xEE'));
    EXPECT_EQ(c.seen[1].name, "lib\\a.jar");
    EXPECT_EQ(c.seen[1].value, 7u);
    EXPECT_EQ(c.seen[1].flags, 0x0001);

    // Written afresh it differs only in the state word, until both marks are set.
    Bytes body = body_of(kGolden);
    write_sta(body);
    Bytes written = get_file(sta());
    ASSERT_EQ(written.size(), kGolden.size());
    EXPECT_EQ(written[8], 0);
    EXPECT_EQ(written[9], 0);
    ASSERT_EQ(set_state(3), 0);
    EXPECT_EQ(get_file(sta()), kGolden);
}

TEST_F(ClientStaTest, PythonWrittenFileIsReadAndOursIsReadByPython) {
    std::string spec =
        tmp.write("spec.json",
                  R"({"stamp": "000102030405060708090a0b0c0d0e0f10111213", "state": 257, "flags": 1,
            "entries": [{"name": "startpadc", "value": 4294967295, "flags": 65535,
                         "digest": "ffeeddccbbaa99887766554433221100ffeeddcc"},
                        {"name": "bin\\x.so", "value": 1, "flags": 256,
                         "digest": "0000000000000000000000000000000000000001"}]})");
    python("write client.sta " + spec);
    Loaded l = load(tmp.path());
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.applied, 1);
    EXPECT_EQ(l.missing, 0) << "the launcher's own name counts as present";
    Collector c;
    ASSERT_EQ(read_sta(&c), 0);
    ASSERT_EQ(c.seen.size(), 2u);
    EXPECT_EQ(c.seen[0].value, 0xFFFFFFFFu);
    EXPECT_EQ(c.seen[0].flags, 0xFFFF);
    EXPECT_EQ(c.seen[1].name, "bin\\x.so");
    EXPECT_EQ(c.seen[1].flags, 0x0100);

    write_sta(make_body({"a.jar", "startpadc.exe"}, 0x5A));
    ASSERT_EQ(set_state(1), 0);
    std::string json = python("read client.sta");
    EXPECT_NE(json.find("\"state\": 256"), std::string::npos) << json;
    EXPECT_NE(json.find("\"flags\": 1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"reserved\": [0, 0, 0]"), std::string::npos) << json;
    auto repeat = [](const char* two) {
        std::string s;
        for (int i = 0; i < 20; ++i)
            s += two;
        return s;
    };
    EXPECT_NE(json.find("\"header_stamp\": \"" + repeat("5a") + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"stamp\": \"" + repeat("5a") + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("{\"digest\": \"" + repeat("61") + "\", \"flags\": 0, \"name\": \"a.jar\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"name\": \"startpadc.exe\", \"value\": 1"), std::string::npos) << json;
}

TEST_F(ClientStaTest, ProgressOfASet) {
    write_sta(make_body({"a"}));
    EXPECT_EQ(read_sta(), 11) << "written and not yet complete";
    Loaded l = load(tmp.path());
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.applied, 0);
    EXPECT_EQ(l.stamp, std::string(20, '\xCC')) << "no stamp for a set not applied";
    EXPECT_EQ(l.missing, 1);

    ASSERT_EQ(set_state(1), 0);
    EXPECT_EQ(read_sta(), 0);
    EXPECT_EQ(load(tmp.path()).applied, 0);
    ASSERT_EQ(set_state(2), 0);
    l = load(tmp.path());
    EXPECT_EQ(l.applied, 1);
    EXPECT_EQ(l.stamp, std::string(20, '\x42'));
    // No bit is ever cleared.
    ASSERT_EQ(set_state(0), 0);
    EXPECT_EQ(get_file(sta())[8], 0x01);
    EXPECT_EQ(get_file(sta())[9], 0x01);
}

TEST_F(ClientStaTest, MarkOneWithoutTheTrackingFlagOnlyRewritesTheHeader) {
    Bytes file = kGolden;
    file[8] = file[9] = 0;
    file[16] = 0; // flags bit 0 clear
    put_file(sta(), file);
    ASSERT_EQ(set_state(1), 0);
    EXPECT_EQ(get_file(sta()), file);
    EXPECT_EQ(read_sta(), 0) << "without the tracking flag the download counts as complete";
}

TEST_F(ClientStaTest, LoadEdgeCases) {
    logtest::LogCapture log(tmp);
    // No file: -2 and nothing logged.
    EXPECT_EQ(load(tmp.path()).result, -2);
    EXPECT_EQ(log.text(), "");

    std::string dir = tmp.path() + "/";
    while (dir.size() < 194)
        dir += "d";
    EXPECT_EQ(load(dir).result, -2) << "194 bytes are taken";
    EXPECT_EQ(load(dir + "d").result, -22);
    EXPECT_EQ(load("").result, -22);
    EXPECT_NE(log.text().find("zcliupd1"), std::string::npos);
    EXPECT_NE(log.text().find("195"), std::string::npos);

    put_file(sta(), kGolden);
    std::string back = tmp.path();
    for (char& ch : back)
        if (ch == '/')
            ch = '\\';
    EXPECT_EQ(load(back + "\\").result, 0);
    EXPECT_EQ(load(tmp.path() + "/").result, 0);
}

TEST_F(ClientStaTest, DamagedFiles) {
    struct Case {
        const char* what;
        std::size_t offset; // the byte changed (or the length kept)
        int value;          // -1: cut the file to `offset` bytes
        int32_t load;
        int32_t read;
        int32_t set_state;
    };
    const Case cases[] = {
        {"header stamp differs by one byte", 51, 0x77, -2, 0, 0},
        {"cut after the header", kHeader, -1, -2, 0, -1},
        {"cut inside the header", 30, -1, -2, 0, -1},
        {"empty", 0, -1, -2, 0, -1},
        {"wrong magic", 0, 'X', 0, -22, -1},
        {"wrong version", 7, '1', 0, -22, -1},
        {"wrong body marker", kHeader, 0, -2, 104, 0},
        {"count past the body", kHeader + 4, 3, -2, 104, 0},
        {"negative body length", 15, 0x80, -2, -22, -1},
        {"body length beyond the file", 13, 0x01, -2, 0, -1},
        {"body length shorter than the walk", 12, 0x67, -2, 103, 0},
        {"name runs past the body", kGolden.size() - 1, 'x', -2, 104, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = kGolden;
        if (c.value < 0)
            file.resize(c.offset);
        else
            file[c.offset] = static_cast<std::uint8_t>(c.value);
        put_file(sta(), file);
        EXPECT_EQ(load(tmp.path()).result, c.load);
        EXPECT_EQ(read_sta(), c.read);
        EXPECT_EQ(set_state(3), c.set_state);
    }
}

TEST_F(ClientStaTest, WalkCountsAndBounds) {
    Bytes empty = make_body({});
    std::uint8_t stamp[20];
    EXPECT_EQ(ClientStaWalk(empty.data(), static_cast<int32_t>(empty.size()), nullptr, stamp), 28);
    EXPECT_EQ(stamp_text(stamp), std::string(20, '\x42'));
    Bytes negative = empty;
    negative[4] = negative[5] = negative[6] = negative[7] = 0xFF; // count -1: no entries
    EXPECT_EQ(ClientStaWalk(negative.data(), 28, nullptr, stamp), 28);

    Bytes two = make_body({"a", "bc"});
    EXPECT_EQ(ClientStaWalk(two.data(), static_cast<int32_t>(two.size()), nullptr, stamp),
              28 + 28 + 29);
    EXPECT_EQ(ClientStaWalk(two.data(), static_cast<int32_t>(two.size()) - 1, nullptr, stamp), -1)
        << "a name whose NUL lies past the length";
    EXPECT_EQ(ClientStaWalk(nullptr, 28, nullptr, stamp), -1);
    EXPECT_EQ(ClientStaWalk(two.data(), 27, nullptr, stamp), -1);
    two[0] = 0;
    EXPECT_EQ(ClientStaWalk(two.data(), static_cast<int32_t>(two.size()), nullptr, stamp), -1);

    // The launcher probe: exact bytes only.
    for (auto [name, missing] : {std::pair<const char*, int>{"startpadc.exe", 0},
                                 {"STARTPADC.EXE", 1},
                                 {"startpadc", 0},
                                 {"startpadc.ex", 1},
                                 {"x\\startpadc.exe", 1}}) {
        SCOPED_TRACE(name);
        write_sta(make_body({"a.jar", name}));
        EXPECT_EQ(load(tmp.path()).missing, missing);
    }
}

TEST_F(ClientStaTest, WriteRefusesABodyThatDoesNotWalk) {
    int fd = open_sta(_O_CREAT | _O_TRUNC);
    ASSERT_GE(fd, 0);
    Bytes body = make_body({"a"});
    EXPECT_EQ(ClientStaWrite(body.data(), static_cast<int32_t>(body.size()) - 2, fd), -22);
    EXPECT_EQ(ClientStaWrite(nullptr, 0, fd), -22);
    body[1] = 0;
    EXPECT_EQ(ClientStaWrite(body.data(), static_cast<int32_t>(body.size()), fd), -22);
    EXPECT_EQ(ClientStaWrite(body.data(), 28, -5), -EBADF);
    _Close(fd);
    EXPECT_EQ(get_file(sta()).size(), 0u) << "nothing written";
}

TEST_F(ClientStaTest, ADescriptorOfTheSameProcessHoldsTheLockToo) {
    put_file(sta(), kGolden);
    int fd = open_sta();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_LockfF(fd), 0);
    client_sta::lock_limit_ms = 300;
    client_sta::lock_step_ms = 10;
    std::uint32_t before = client_sta::lock_retries.load();
    EXPECT_EQ(load(tmp.path()).result, -11);
    EXPECT_GE(client_sta::lock_retries.load() - before, 30u);
    _Close(fd);
    EXPECT_EQ(load(tmp.path()).result, 0);
}

// The child locks the file, says so through a pipe's file, and holds the lock for 2 s (or, with
// "hold", until its parent closes the other pipe).
void child_holds_lock() {
    std::string path = std::getenv("STA_PATH");
    int fd = _Open(path.c_str(), _O_RDWR | OPEN_DENY_NONE);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_LockfF(fd), 0);
    int ready = ::open(std::getenv("STA_READY"), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(ready, 0);
    ASSERT_EQ(::write(ready, "L", 1), 1);
    ::close(ready);
    if (zt::child_tag() == "hold") {
        int release = ::open(std::getenv("STA_RELEASE"), O_RDONLY | O_CLOEXEC);
        char ch;
        (void)::read(release, &ch, 1);
        ::close(release);
    } else {
        ::sleep(2);
    }
    _Close(fd);
}

class ClientStaLockTest : public ClientStaTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo(tmp.file("ready").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(tmp.file("release").c_str(), 0600), 0);
        put_file(sta(), kGolden);
    }
    std::vector<std::string> env() const {
        return {"STA_PATH=" + sta(), "STA_READY=" + tmp.file("ready"),
                "STA_RELEASE=" + tmp.file("release")};
    }
    void wait_locked() {
        int ready = ::open(tmp.file("ready").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ready, 0);
        char ch = 0;
        ASSERT_EQ(::read(ready, &ch, 1), 1);
        ::close(ready);
    }
};

TEST_F(ClientStaLockTest, LockHeldTwoSecondsByAnotherProcessIsWaitedFor) {
    if (zt::in_child()) {
        child_holds_lock();
        return;
    }
    zt::SpawnedChild child(env(), "2s");
    wait_locked();
    std::uint32_t before = client_sta::lock_retries.load();
    auto start = std::chrono::steady_clock::now();
    Loaded l = load(tmp.path());
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.applied, 1);
    std::uint32_t retries = client_sta::lock_retries.load() - before;
    EXPECT_GE(retries, 5u);
    EXPECT_LE(retries, 30u) << "100 ms steps over about 2 s";
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_TRUE(child.wait().passed);
}

TEST_F(ClientStaLockTest, LockHeldPastTheLimitGivesEagain) {
    if (zt::in_child()) {
        child_holds_lock();
        return;
    }
    zt::SpawnedChild child(env(), "hold");
    wait_locked();
    client_sta::lock_limit_ms = 500;
    std::uint32_t before = client_sta::lock_retries.load();
    EXPECT_EQ(load(tmp.path()).result, -11);
    EXPECT_EQ(client_sta::lock_retries.load() - before, 6u) << "0 to 500 ms in 100 ms steps";
    int release = ::open(tmp.file("release").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(release, 0);
    ::close(release);
    EXPECT_TRUE(child.wait().passed);
    EXPECT_EQ(load(tmp.path()).result, 0);
}

} // namespace
