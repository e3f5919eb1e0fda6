// Zip packing, every archive read back by Python's zipfile and by Info-ZIP's `unzip -t`.
#include "services/zip_add.h"

#include "basekit/diag_log_testing.h"
#include "basekit/unicode.h"
#include "testing/child.h"
#include "testing/shell.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Lists an archive: one line per entry "name|flags|size|Y-M-D h:m:s|crc32 of the content",
// then "testzip: None" when every entry reads back.
constexpr char kLister[] = R"(
import sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
if len(sys.argv) > 2:
    z.setpassword(sys.argv[2].encode())
for i in z.infolist():
    data = z.read(i)
    d = i.date_time
    print("%s|%d|%d|%04d-%02d-%02d %02d:%02d:%02d|%08x" % (i.filename, i.flag_bits, i.file_size,
          d[0], d[1], d[2], d[3], d[4], d[5], zlib.crc32(data)))
print("testzip: %s" % z.testzip())
)";

struct Error {
    int32_t code;
    std::string path;
    std::string archive;
};

void collect(int32_t code, int32_t zero, const char* path, const char* archive, void* data) {
    EXPECT_EQ(zero, 0);
    static_cast<std::vector<Error>*>(data)->push_back(
        {code, path ? path : "(none)", archive ? archive : ""});
}

std::string crc_hex(const std::string& s) {
    char b[16];
    std::snprintf(b, sizeof b, "%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
    return b;
}

std::string mixed_content(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n)
        s += (rng() % 3) ? std::string("a line of text, ") + std::to_string(rng()) + "\n"
                         : std::string(1, static_cast<char>(rng()));
    s.resize(n);
    return s;
}

std::string date_of(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

class ZipAddTest : public zt::TempDirTest {
  protected:
    void SetUp() override { lister_ = tmp.write("lister.py", kLister); }

    std::string file(const std::string& rel, const std::string& content, std::time_t mtime = 0) {
        std::string path = tmp.file(rel);
        for (std::size_t i = tmp.path().size() + 1; i < path.size(); ++i)
            if (path[i] == '/')
                ::mkdir(path.substr(0, i).c_str(), 0755);
        std::string p = tmp.write(rel, content);
        if (mtime) {
            struct utimbuf u {
                mtime, mtime
            };
            ::utime(p.c_str(), &u);
        }
        return p;
    }
    void dir(const std::string& rel) { ::mkdir(tmp.file(rel).c_str(), 0755); }
    bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

    // The lister's lines, or "error: ..." when Python could not read the archive.
    std::vector<std::string> list(const std::string& archive, const std::string& password = "") {
        std::string out;
        int rc = zt::shell(tmp.path(),
                           "python3 '" + lister_ + "' '" + archive + "'" +
                               (password.empty() ? "" : " '" + password + "'"),
                           &out);
        std::vector<std::string> lines;
        if (rc != 0)
            return {"error: " + zt::read_whole(tmp.file("stderr.txt"))};
        std::size_t at = 0;
        while (at < out.size()) {
            std::size_t eol = out.find('\n', at);
            lines.push_back(out.substr(at, eol - at));
            at = eol == std::string::npos ? out.size() : eol + 1;
        }
        return lines;
    }
    // Whether Info-ZIP's unzip finds every entry sound.
    bool unzip_ok(const std::string& archive, const std::string& password = "",
                  const std::string& options = "") {
        std::string& out = unzip_said;
        return zt::shell(tmp.path(),
                         "unzip -tq " + options + " " +
                             (password.empty() ? std::string() : "-P '" + password + "' ") + "'" +
                             archive + "'",
                         &out) == 0;
    }
    int32_t pack(const std::string& archive, const std::string& source, const char* password = "",
                 ZipCancelFn cancel = nullptr, void* context = nullptr) {
        return ZipAddPath(archive.c_str(), source.c_str(), password, cancel, context, collect,
                          &errors);
    }

    std::vector<Error> errors;
    std::string lister_;
    std::string unzip_said;
};

TEST_F(ZipAddTest, OneFileFromANestedFolderIsNamedAfterTheFileAndDated) {
    std::string content = mixed_content(40000, 1);
    std::time_t mtime = 1614834368; // an even second: DOS times keep two-second steps
    std::string src = file("a/b/c/report.txt", content, mtime);
    std::string zip = tmp.file("out.zip");
    ASSERT_EQ(pack(zip, src), 0);
    EXPECT_TRUE(errors.empty());
    std::vector<std::string> l = list(zip);
    ASSERT_EQ(l.size(), 2u) << l[0];
    EXPECT_EQ(l[0], "report.txt|2048|40000|" + date_of(mtime) + "|" + crc_hex(content));
    EXPECT_EQ(l[1], "testzip: None");
    EXPECT_TRUE(unzip_ok(zip));
}

TEST_F(ZipAddTest, ATreeIsNamedRelativeToItWithOrWithoutATrailingSeparator) {
    file("tree/a.txt", "alpha");
    file("tree/sub/b.txt", "beta");
    dir("tree/empty");
    int n = 0;
    for (std::string source : {tmp.file("tree"), tmp.file("tree") + "\\", tmp.file("tree") + "/"}) {
        SCOPED_TRACE(source);
        std::string zip = tmp.file("tree" + std::to_string(n++) + ".zip");
        ASSERT_EQ(pack(zip, source), 0);
        std::vector<std::string> l = list(zip);
        ASSERT_EQ(l.size(), 3u) << l[0];
        std::vector<std::string> names;
        for (std::size_t i = 0; i + 1 < l.size(); ++i)
            names.push_back(l[i].substr(0, l[i].find('|')));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
        EXPECT_TRUE(unzip_ok(zip));
    }
}

TEST_F(ZipAddTest, ATreeOfEmptyDirectoriesIsReportedAndLeavesNoArchive) {
    dir("hollow");
    dir("hollow/x");
    dir("hollow/x/y");
    std::string zip = tmp.file("hollow.zip");
    EXPECT_EQ(pack(zip, tmp.file("hollow")), -1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 14);
    EXPECT_EQ(errors[0].path, tmp.file("hollow"));
    EXPECT_EQ(errors[0].archive, zip);
    EXPECT_FALSE(exists(zip));
}

TEST_F(ZipAddTest, AddingToAnArchiveMadeByZip) {
    file("old.txt", "made by Info-ZIP");
    std::string zip = tmp.file("both.zip");
    ASSERT_EQ(zt::shell(tmp.path(), "zip -q both.zip old.txt"), 0);
    std::string added = file("new.txt", mixed_content(20000, 2));
    ASSERT_EQ(pack(zip, added), 0);
    std::vector<std::string> l = list(zip);
    ASSERT_EQ(l.size(), 3u) << l[0];
    EXPECT_EQ(l[0].substr(0, 8), "old.txt|");
    EXPECT_EQ(l[1].substr(0, 8), "new.txt|");
    EXPECT_EQ(l[2], "testzip: None");
    EXPECT_TRUE(unzip_ok(zip));

    // A failure never erases an archive that was there before.
    dir("nothing");
    EXPECT_EQ(pack(zip, tmp.file("nothing")), -1);
    EXPECT_EQ(list(zip).size(), 3u);
}

TEST_F(ZipAddTest, AMissingSourceCreatesNoArchive) {
    std::string zip = tmp.file("none.zip");
    EXPECT_EQ(pack(zip, tmp.file("missing.txt")), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 11);
    EXPECT_EQ(errors[0].path, tmp.file("missing.txt"));
    EXPECT_FALSE(exists(zip));

    // Without a callback the failure is logged.
    logtest::LogCapture log(tmp);
    EXPECT_EQ(ZipAddPath(zip.c_str(), tmp.file("missing.txt").c_str(), "", nullptr, nullptr,
                         nullptr, nullptr),
              1);
    EXPECT_NE(log.text().find("Open file error"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("archkit32("), std::string::npos);
}

TEST_F(ZipAddTest, PolishNamesAreStoredInUtf8) {
    const std::string name = "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85.txt";
    std::string src = file(name, "tre\xC5\x9B\xC4\x87");
    std::vector<char> maz(src.size() * 3 + 1);
    int32_t n = UTF8_To_EX_MAZOVIA(maz.data(), src.c_str(), static_cast<int32_t>(src.size()));
    ASSERT_GT(n, 0);
    maz[static_cast<std::size_t>(n)] = '\0';
    std::string zip = tmp.file("pl.zip");
    ASSERT_EQ(ZipAddPath(zip.c_str(), maz.data(), "", nullptr, nullptr, collect, &errors), 0);
    std::vector<std::string> l = list(zip);
    ASSERT_EQ(l.size(), 2u) << l[0];
    EXPECT_EQ(l[0].substr(0, l[0].find('|')), name);
    EXPECT_NE(l[0].find("|2048|"), std::string::npos);
    EXPECT_TRUE(unzip_ok(zip)) << unzip_said;
    // Info-ZIP's unzip extracts it under the same name with the same bytes and a usable mode.
    ::mkdir(tmp.file("out").c_str(), 0755);
    std::string said;
    ASSERT_EQ(zt::shell(tmp.path(), "unzip -q '" + zip + "' -d '" + tmp.file("out") + "'", &said),
              0)
        << said << zt::read_whole(tmp.file("stderr.txt"));
    std::string only = "(none)";
    int found = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.file("out"))) {
        only = e.path().filename().string();
        ++found;
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(only, name);
    EXPECT_EQ(zt::read_whole(tmp.file("out/" + name)), "tre\xC5\x9B\xC4\x87");
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("out/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0600, 0600u);
    // libarchive's bsdtar as well.
    ::mkdir(tmp.file("out2").c_str(), 0755);
    ASSERT_EQ(
        zt::shell(tmp.path(), "bsdtar -xf '" + zip + "' -C '" + tmp.file("out2") + "'", &said), 0)
        << said;
    EXPECT_EQ(zt::read_whole(tmp.file("out2/" + name)), "tre\xC5\x9B\xC4\x87");
    // The archive says it was made on Unix, the mode above the MS-DOS attributes.
    std::string made;
    ASSERT_EQ(zt::shell(tmp.path(),
                        "python3 -c \"import sys, zipfile; i = zipfile.ZipFile(sys.argv[1])"
                        ".infolist()[0]; print(i.create_system, oct(i.external_attr >> 16))\" '" +
                            zip + "'",
                        &made),
              0);
    EXPECT_EQ(made, "3 0o100644\n");
}

TEST_F(ZipAddTest, APasswordEnciphersEveryEntry) {
    std::string content = mixed_content(50000, 3);
    file("secret/one.txt", content);
    file("secret/two.txt", "second");
    std::string zip = tmp.file("secret.zip");
    ASSERT_EQ(pack(zip, tmp.file("secret"), "tajne"), 0);
    std::vector<std::string> l = list(zip, "tajne");
    ASSERT_EQ(l.size(), 3u) << l[0];
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(l[i].find("|2049|"), std::string::npos) << l[i]; // enciphered, UTF-8 name
    EXPECT_EQ(l[2], "testzip: None");
    EXPECT_TRUE(unzip_ok(zip, "tajne"));
    EXPECT_FALSE(unzip_ok(zip, "wrong"));
    EXPECT_EQ(list(zip, "wrong")[0].substr(0, 6), "error:");
}

int32_t cancel_at_once(void* calls) {
    ++*static_cast<int*>(calls);
    return 1;
}

TEST_F(ZipAddTest, ACancelStopsAfterOnePiece) {
    std::string src = file("big.bin", mixed_content(3 * ZIP_ADD_PIECE + 5, 4));
    std::string zip = tmp.file("cancel.zip");
    int calls = 0;
    EXPECT_EQ(pack(zip, src, "", cancel_at_once, &calls), -1);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(errors.empty()) << "a cancel is no reported failure";
    EXPECT_FALSE(exists(zip)) << "the new archive is erased";

    // Added to an archive of its own, the entry written so far is closed with it.
    ZipWriteState* z = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    calls = 0;
    EXPECT_EQ(ZipAddFile(z, nullptr, src.c_str(), "big.bin", cancel_at_once, &calls, collect,
                         zip.c_str(), &errors),
              -1);
    EXPECT_EQ(zipClose(z, nullptr), 0);
    std::vector<std::string> l = list(zip);
    ASSERT_EQ(l.size(), 2u) << l[0];
    EXPECT_EQ(l[0].substr(0, l[0].find('|', 13)), "big.bin|2048|16384");
}

TEST_F(ZipAddTest, AReadErrorIsReportedWithItsCode) {
    // Reading this process's memory file from its start fails.
    std::string zip = tmp.file("read.zip");
    EXPECT_EQ(pack(zip, "/proc/self/mem"), -1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 12);
    EXPECT_EQ(errors[0].path, "/proc/self/mem");
    EXPECT_FALSE(exists(zip));
}

TEST_F(ZipAddTest, AFullDiskIsReportedAndTheArchiveErased) {
    if (zt::in_child()) {
        zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
        if (!disk.ok()) {
            zt::SmallDisk::report_unavailable(disk.why());
            GTEST_SKIP();
        }
        std::string src = file("random.bin", mixed_content(1 << 20, 5));
        std::string zip = disk.path() + "/full.zip";
        int32_t r = pack(zip, src);
        EXPECT_NE(r, 0);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, 13);
        EXPECT_EQ(errors[0].path, src);
        EXPECT_FALSE(exists(zip));
        return;
    }
    zt::SmallDisk::run_in_child();
}

TEST_F(ZipAddTest, LinksToFilesArePackedAndLinksToDirectoriesNotFollowed) {
    file("linked/a.txt", "alpha");
    ASSERT_EQ(::symlink("a.txt", tmp.file("linked/to_file").c_str()), 0);
    ASSERT_EQ(::symlink("..", tmp.file("linked/to_parent").c_str()), 0);
    std::string zip = tmp.file("linked.zip");
    ASSERT_EQ(pack(zip, tmp.file("linked")), 0);
    std::vector<std::string> l = list(zip);
    ASSERT_EQ(l.size(), 3u) << l[0];
    std::vector<std::string> names = {l[0].substr(0, l[0].find('|')),
                                      l[1].substr(0, l[1].find('|'))};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "to_file"}));
    EXPECT_EQ(l[0].substr(l[0].rfind('|')), l[1].substr(l[1].rfind('|'))) << "the same content";
}

TEST_F(ZipAddTest, Helpers) {
    std::time_t mtime = 1600000000;
    std::string src = file("h.txt", "hello", mtime);
    ArchiveTime t{};
    EXPECT_EQ(ZipFileTime(src.c_str(), &t), 1);
    std::tm tm{};
    localtime_r(&mtime, &tm);
    EXPECT_EQ(t.year, static_cast<uint32_t>(tm.tm_year + 1900));
    EXPECT_EQ(t.mon, static_cast<uint32_t>(tm.tm_mon));
    EXPECT_EQ(t.mday, static_cast<uint32_t>(tm.tm_mday));
    EXPECT_EQ(t.hour, static_cast<uint32_t>(tm.tm_hour));
    EXPECT_EQ(t.sec, static_cast<uint32_t>(tm.tm_sec));
    EXPECT_EQ(ZipFileTime(tmp.file("none").c_str(), &t), 0);
    EXPECT_EQ(t.year, 1970u);
    EXPECT_EQ(ZipFileCanOpen(src.c_str()), 1);
    EXPECT_EQ(ZipFileCanOpen(tmp.file("none").c_str()), 0);
    uint8_t buffer[2];
    uint32_t crc = 0;
    EXPECT_EQ(ZipFileCrc(src.c_str(), buffer, sizeof buffer, &crc, collect, "a.zip", &errors), 0);
    EXPECT_EQ(crc, 0x3610a686u); // CRC-32 of "hello"
    EXPECT_EQ(ZipFileCrc(tmp.file("none").c_str(), buffer, 2, &crc, collect, "a.zip", &errors), -1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 11);
    EXPECT_EQ(ZipMkdir(tmp.file("made").c_str(), 0), 0);
    EXPECT_TRUE(exists(tmp.file("made")));
}

} // namespace
