// Unzipping archives made by independent tools (Info-ZIP's zip, Python's zipfile, hand-built
// bytes), the results checked against the files on disk and Python's reading of the archive.
#include "evalhost/unzip.h"

#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Report {
    int32_t code, value;
    std::string text, path;
};

void record(int32_t code, int32_t value, const char* text, const char* path, void* context) {
    static_cast<std::vector<Report>*>(context)->push_back(
        {code, value, text ? text : "", path ? path : ""});
}

// The local time of the given date and time (month 1-12), as a file's time.
time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

class Unzip : public zt::TempDirTest {
  protected:
    // Runs a shell script in the test's directory; fails the test when it fails.
    void sh(const std::string& script) {
        ASSERT_EQ(zt::shell(tmp.path(), "set -e\n" + script), 0)
            << zt::read_whole(tmp.file("stderr.txt"));
    }
    int32_t unzip(const std::string& archive, const std::string& target,
                  const std::string& password = "") {
        reports.clear();
        return UnzipArchive(tmp.file(archive).c_str(), tmp.file(target).c_str(), password.c_str(),
                            nullptr, nullptr, record, &reports);
    }
    std::string python(const std::string& code) {
        sh("/usr/bin/python3 -c '" + code + "' > py.out");
        std::string out = zt::read_whole(tmp.file("py.out"));
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::vector<Report> reports;
};

TEST_F(Unzip, FoldersAreMadeForMembersWithoutFolderEntries) {
    sh("mkdir -p d1/d2 && printf deep > d1/d2/f.txt && printf top > top.txt\n"
       "touch -d '2021-03-04 05:06:08' d1/d2/f.txt\n"
       "zip -q -D nodirs.zip d1/d2/f.txt && zip -q -j flat.zip top.txt d1/d2/f.txt");
    EXPECT_EQ(unzip("nodirs.zip", "out"), 0);
    EXPECT_EQ(zt::TempDir::read(tmp.file("out/d1/d2/f.txt")), "deep");
    // A member without a folder part makes the missing target itself.
    EXPECT_EQ(unzip("flat.zip", "fresh"), 0);
    EXPECT_EQ(zt::TempDir::read(tmp.file("fresh/top.txt")), "top");
    EXPECT_EQ(zt::TempDir::read(tmp.file("fresh/f.txt")), "deep");
    EXPECT_TRUE(reports.empty());
    // The time: the member's DOS time as local time, as Python reads it.
    const std::string want = python(
        "import zipfile,time; i=zipfile.ZipFile(\"nodirs.zip\").infolist()[0]; "
        "print(int(time.mktime(i.date_time+(0,0,-1))))");
    const std::string got = python("import os; print(int(os.stat(\"out/d1/d2/f.txt\").st_mtime))");
    EXPECT_EQ(got, want);
}

TEST_F(Unzip, EncryptedMembersNeedTheirPassword) {
    sh("printf secret-data > s.txt && zip -q -P pass123 enc.zip s.txt");
    struct Row {
        const char* password;
        int32_t result_sign; // 0 success, -1 a failure
    };
    for (const Row& row : {Row{"", -1}, Row{"wrong", -1}, Row{"pass123", 0}}) {
        SCOPED_TRACE(row.password);
        fs::remove_all(tmp.file("e"));
        const int32_t r = unzip("enc.zip", "e", row.password);
        if (row.result_sign == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(zt::TempDir::read(tmp.file("e/s.txt")), "secret-data");
            EXPECT_TRUE(reports.empty());
        } else {
            EXPECT_NE(r, 0);
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back().code, 8);
            EXPECT_EQ(reports.back().text, tmp.file("enc.zip"));
        }
    }
}

TEST_F(Unzip, NamesInUtf8AndCodePage852) {
    // Python writes names with letters outside ASCII in UTF-8, with the flag.
    python("import zipfile; z=zipfile.ZipFile(\"utf.zip\",\"w\"); "
           "z.writestr(\"zażółć/gęś.txt\", \"pl\"); z.close()");
    EXPECT_EQ(unzip("utf.zip", "u"), 0);
    EXPECT_EQ(zt::TempDir::read(tmp.file("u/zażółć/gęś.txt")), "pl");
    // A name in code page 852 without the flag: "ąć.txt" is A5 86 then ".txt".
    python("import zipfile; z=zipfile.ZipFile(\"852.zip\",\"w\"); z.writestr(\"AB.txt\", \"cp\"); "
           "z.close(); b=open(\"852.zip\",\"rb\").read().replace(b\"AB.txt\", b\"\\xa5\\x86.txt\"); "
           "open(\"852.zip\",\"wb\").write(b)");
    EXPECT_EQ(unzip("852.zip", "c"), 0);
    EXPECT_EQ(zt::TempDir::read(tmp.file("c/ąć.txt")), "cp");
}

TEST_F(Unzip, NamesThatWouldLeaveTheTargetAreRefused) {
    const char* names[] = {"../evil", "/abs", "C:\\\\x", "a\\\\..\\\\..\\\\x", "a/../../y"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        fs::remove_all(tmp.file("jail"));
        fs::create_directories(tmp.file("jail/inner"));
        python(std::string("import zipfile; z=zipfile.ZipFile(\"bad.zip\",\"w\"); "
                           "z.writestr(\"ok.txt\", \"fine\"); "
                           "z.writestr(zipfile.ZipInfo(\"") +
               name + "\"), \"bad\"); z.close()");
        EXPECT_EQ(unzip("bad.zip", "jail/inner"), -1);
        EXPECT_EQ(zt::TempDir::read(tmp.file("jail/inner/ok.txt")), "fine");
        // Nothing but the good member anywhere under the test's directory.
        for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
            if (e.is_regular_file()) {
                const std::string n = e.path().filename().string();
                EXPECT_NE(n, "evil");
                EXPECT_NE(n, "abs");
                EXPECT_NE(n, "x");
                EXPECT_NE(n, "y");
            }
        EXPECT_FALSE(fs::exists("/abs"));
    }
}

TEST_F(Unzip, DamagedArchives) {
    sh("printf 0123456789abcdef > data.txt && zip -q -0 stored.zip data.txt\n"
       "head -c 30 stored.zip > cut.zip");
    // One byte of the stored data changed: the CRC does not match.
    python("b=bytearray(open(\"stored.zip\",\"rb\").read()); i=b.index(b\"0123456789\"); "
           "b[i]=0x41; open(\"crc.zip\",\"wb\").write(b)");
    EXPECT_EQ(unzip("cut.zip", "t"), 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 7);
    EXPECT_EQ(unzip("crc.zip", "k"), UNZ_CRCERROR);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 1);
    EXPECT_EQ(reports[0].value, UNZ_CRCERROR);
    // The partly written file stays.
    EXPECT_TRUE(fs::exists(tmp.file("k/data.txt")));
    // Without an error function the failure goes to the log.
    logtest::LogCapture log(tmp);
    EXPECT_EQ(UnzipArchive(tmp.file("cut.zip").c_str(), tmp.file("t").c_str(), "", nullptr,
                           nullptr, nullptr, nullptr),
              1);
    EXPECT_NE(log.text().find("zupd("), std::string::npos);
    EXPECT_NE(log.text().find(") - Open file error"), std::string::npos) << log.text();
}

// Members much larger than one piece of the copy come out whole; a member whose data breaks
// off leaves the file with all that the reader gave before the damage.
TEST_F(Unzip, LargeMembersAndAMemberDamagedFarIn) {
    std::ofstream(tmp.file("make.py")) << R"(
import random, struct, zipfile, zlib
r = random.Random(7)
words = [''.join(r.choice('abcdefghij') for _ in range(r.randint(2, 9))) for _ in range(400)]
def text(n):
    out = []
    while sum(map(len, out)) < n:
        out.append(' '.join(r.choice(words) for _ in range(12)) + '\n')
    return ''.join(out).encode()[:n]
big, small, good = text(300000), b'small member', text(150000)
for name, data in (('big.txt', big), ('small.txt', small)):
    open(name, 'wb').write(data)
with zipfile.ZipFile('whole.zip', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('dir/big.txt', big)
    z.writestr('small.txt', small)
    z.writestr('big2.txt', big)
# A member whose deflated data breaks off after 150000 bytes: a flushed stream, then a block
# of the reserved type.  The header promises 200000 bytes.
c = zlib.compressobj(6, zlib.DEFLATED, -15)
data = c.compress(good) + c.flush(zlib.Z_FULL_FLUSH) + bytes([0x07, 0, 0, 0])
name = b'broken.txt'
fields = struct.pack('<HHHHHIIIH', 20, 0, 8, 0, 33, 0x12345678, len(data), 200000, len(name))
local = b'PK\x03\x04' + fields + b'\0\0' + name
central = b'PK\x01\x02' + struct.pack('<H', 20) + fields + bytes(16) + name
end = b'PK\x05\x06' + struct.pack('<HHHHIIH', 0, 0, 1, 1, len(central), len(local) + len(data), 0)
open('damaged.zip', 'wb').write(local + data + central + end)
# The reader hands out whole pieces of 8192 bytes until the failing one.
open('expected.txt', 'wb').write(good[:len(good) // 8192 * 8192])
)";
    sh("/usr/bin/python3 make.py");
    ASSERT_TRUE(fs::exists(tmp.file("damaged.zip")));
    EXPECT_EQ(unzip("whole.zip", "w"), 0);
    EXPECT_TRUE(reports.empty());
    const std::string big = zt::read_whole(tmp.file("big.txt"));
    EXPECT_TRUE(zt::read_whole(tmp.file("w/dir/big.txt")) == big);
    EXPECT_TRUE(zt::read_whole(tmp.file("w/big2.txt")) == big);
    EXPECT_EQ(zt::read_whole(tmp.file("w/small.txt")), zt::read_whole(tmp.file("small.txt")));

    EXPECT_EQ(unzip("damaged.zip", "d"), -3); // the inflater's data error
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 8);
    const std::string expected = zt::read_whole(tmp.file("expected.txt"));
    const std::string written = zt::read_whole(tmp.file("d/broken.txt"));
    EXPECT_EQ(expected.size(), 147456u);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST_F(Unzip, ProgressCanStopTheUnpacking) {
    sh("for i in 1 2 3 4; do printf $i > f$i; done && zip -q four.zip f1 f2 f3 f4");
    struct Seen {
        std::vector<int32_t> percents;
    } seen;
    auto progress = [](int32_t percent, void* context, const char*) {
        auto* s = static_cast<Seen*>(context);
        s->percents.push_back(percent);
        return percent < 50;
    };
    EXPECT_EQ(UnzipArchive(tmp.file("four.zip").c_str(), tmp.file("p").c_str(), "", progress,
                           &seen, nullptr, nullptr),
              -1);
    EXPECT_EQ(seen.percents, (std::vector<int32_t>{0, 25, 50}));
    EXPECT_TRUE(fs::exists(tmp.file("p/f2")));
    EXPECT_FALSE(fs::exists(tmp.file("p/f3")));
}

TEST_F(Unzip, MakePathMakesEveryLevel) {
    EXPECT_EQ(MakePath("", nullptr, nullptr), 0);
    EXPECT_EQ(MakePath(tmp.file("m/a/b/").c_str(), nullptr, nullptr), 1);
    EXPECT_TRUE(fs::is_directory(tmp.file("m/a/b")));
    EXPECT_EQ(MakePath(tmp.file("m/a/b").c_str(), nullptr, nullptr), 1); // already there
}

// A member's time is set as an open sharing nothing would set it: a file that another open
// holds while it is unpacked gets its new content but keeps the time of its writing.
TEST_F(Unzip, AMemberAnotherOpenHoldsKeepsTheTimeOfItsWriting) {
    sh("mkdir src out && printf new > src/a.txt && printf new > src/b.txt\n"
       "touch -d '2021-03-04 05:06:08' src/a.txt src/b.txt\n"
       "cd src && zip -q ../t.zip a.txt b.txt\n"
       "printf old > ../out/a.txt && printf old > ../out/b.txt");
    const time_t want = local_time(2021, 3, 4, 5, 6, 8);
    const int holder = _Open(tmp.file("out/b.txt").c_str(), _O_RDONLY | OPEN_DENY_NONE);
    ASSERT_GE(holder, 1024);
    const time_t started = std::time(nullptr);
    EXPECT_EQ(unzip("t.zip", "out"), 0);
    EXPECT_EQ(_Close(holder), 0);
    EXPECT_TRUE(reports.empty());
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("out/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, want);
    EXPECT_EQ(zt::read_whole(tmp.file("out/a.txt")), "new");
    ASSERT_EQ(::stat(tmp.file("out/b.txt").c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, started);
    EXPECT_EQ(zt::read_whole(tmp.file("out/b.txt")), "new");
}

// The time goes through one open that shares nothing: the access time stays, the name may be
// in any letter case, and a file another open holds keeps its time (without a report).
TEST_F(Unzip, SetFileDosTimeKeepsTheAccessTimeAndHeldFiles) {
    const std::string file = tmp.file("Dated.txt");
    std::ofstream(file) << "x";
    const struct timespec before[2] = {{1000000000, 0}, {1100000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), before, 0), 0);
    const uint32_t date = (40u << 9) | (1u << 5) | 2u; // 2020-01-02
    const uint32_t time = (3u << 11) | (4u << 5) | 3u; // 03:04:06
    const time_t want = local_time(2020, 1, 2, 3, 4, 6);

    SetFileDosTime(tmp.file("DATED.TXT").c_str(), date << 16 | time);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, want);
    EXPECT_EQ(st.st_atime, 1000000000);

    for (int share : {OPEN_DENY_NONE, OPEN_DENY_RW}) {
        SCOPED_TRACE(share);
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), before, 0), 0);
        const int holder = _Open(file.c_str(), _O_RDONLY | share);
        ASSERT_GE(holder, 1024);
        SetFileDosTime(file.c_str(), date << 16 | time);
        EXPECT_EQ(_Close(holder), 0);
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1100000000);
    }
}

} // namespace
