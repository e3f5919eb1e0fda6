// The zip writer, every archive read back by two independent readers: Python's zipfile
// (names, flags, sizes, CRC, date, contents, testzip) and Info-ZIP unzip -t.
#include "archkit/mixed_content_testing.h"
#include "archkit/zip_writer.h"

#include "archkit/archive_tools_testing.h"
#include "archkit/zip_memory_ops.h"
#include "testing/child.h"
#include "testing/small_disk.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using archtest::mixed;

using archkit::MemoryArchive;
using archtest::python;
using archtest::quote;
using zt::TempDir;

uint32_t crc_of(const std::string& s) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// What Python's zipfile sees in an archive: per entry its metadata and contents (read with
// the password when given), and the verdict of testzip().
struct PyEntry {
    std::string name;
    uint32_t flags = 0, method = 0, crc = 0, internal = 0;
    uint64_t size = 0, csize = 0;
    std::string date;
    std::string content;
};

const char* kPythonRead = R"(
import sys, zipfile, os
path, out, pwd = sys.argv[1], sys.argv[2], sys.argv[3]
z = zipfile.ZipFile(path)
if pwd:
    z.setpassword(pwd.encode())
print(repr(z.testzip()))
for i, info in enumerate(z.infolist()):
    open(os.path.join(out, str(i)), 'wb').write(z.read(info))
    d = '%04d-%02d-%02d %02d:%02d:%02d' % info.date_time
    print(info.flag_bits, info.compress_type, info.CRC, info.internal_attr, info.file_size,
          info.compress_size, d.replace(' ', 'T'), info.filename.encode().hex())
)";

std::vector<PyEntry> python_read(const TempDir& tmp, const std::string& path,
                                 const std::string& pwd = "", std::string* testzip = nullptr) {
    std::string out = tmp.file("pyout");
    archtest::run("rm -rf " + quote(out) + " && mkdir " + quote(out));
    auto r = python(kPythonRead, quote(path) + " " + quote(out) + " " + quote(pwd));
    std::istringstream in(r.output);
    std::string verdict;
    std::getline(in, verdict);
    if (testzip)
        *testzip = verdict;
    else
        EXPECT_EQ(verdict, "None") << r.output;
    std::vector<PyEntry> entries;
    PyEntry e;
    std::string hexname;
    while (in >> e.flags >> e.method >> e.crc >> e.internal >> e.size >> e.csize >> e.date >>
           hexname) {
        e.name.clear();
        for (std::size_t i = 0; i + 1 < hexname.size(); i += 2)
            e.name += static_cast<char>(std::stoi(hexname.substr(i, 2), nullptr, 16));
        e.content = TempDir::read(out + "/" + std::to_string(entries.size()));
        entries.push_back(e);
    }
    return entries;
}

// unzip -t must pass; with a password, unzip -p must give each named content.
// With `prefixed`, the archive lies behind bytes its offsets do not count, which unzip reports
// as a warning (status 1) before it tests the entries.
void unzip_check(const std::string& path, const std::string& pwd = "",
                 const std::map<std::string, std::string>& contents = {}, bool prefixed = false) {
    ASSERT_TRUE(archtest::have_tool("unzip"));
    std::string p = pwd.empty() ? "" : "-P " + quote(pwd) + " ";
    auto r = archtest::run("unzip -t " + p + quote(path));
    if (prefixed) {
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("extra bytes at beginning"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("No errors detected"), std::string::npos) << r.output;
    } else {
        EXPECT_EQ(r.status, 0) << r.output;
    }
    for (const auto& [name, content] : contents) {
        auto c = archtest::run("unzip -p " + p + quote(path) + " " + quote(name) + " 2>/dev/null");
        EXPECT_TRUE(c.output == content) << name;
    }
}

NewEntryInfo info_at(uint32_t year, uint32_t mon, uint32_t mday, uint32_t h, uint32_t m,
                     uint32_t s) {
    NewEntryInfo i{};
    i.time = ArchiveTime{s, m, h, mday, mon, year};
    return i;
}

// Writes one entry the way the system's callers do: deflated at the default level, the name
// in UTF-8 with flag 0x800, the zip64 flag, a password with the CRC-32 computed first.
int write_like_callers(ZipWriteState* z, const std::string& name, const std::string& data,
                       const char* password, const NewEntryInfo* info) {
    int r = zipOpenNewFileInZip4_64(z, name.c_str(), info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8,
                                    Z_DEFAULT_STRATEGY, password, crc_of(data), 0, 0x800, 1);
    if (r != ZIP_OK)
        return r;
    // In pieces, as the callers write.
    for (std::size_t at = 0; at < data.size(); at += 10000) {
        std::size_t n = std::min<std::size_t>(10000, data.size() - at);
        r = zipWriteInFileInZip(z, data.data() + at, static_cast<uint32_t>(n));
        if (r != ZIP_OK)
            return r;
    }
    return zipCloseFileInZip(z);
}

using ZipWriterTest = zt::TempDirTest;

TEST_F(ZipWriterTest, CallersSettingsWithAndWithoutPassword) {
    std::map<std::string, std::string> files = {
        {"mixed.bin", mixed(300000, 3)},
        {"dir/plik.txt", std::string(5000, 'a') + "text\n"},
        {"empty", ""},
    };
    for (const char* pwd : {static_cast<const char*>(nullptr), "hasło"}) {
        std::string path = tmp.file(pwd ? "enc.zip" : "plain.zip");
        ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(z, nullptr);
        NewEntryInfo info = info_at(2023, 10, 30, 23, 59, 58);
        for (const auto& [name, data] : files)
            ASSERT_EQ(write_like_callers(z, name, data, pwd, &info), ZIP_OK) << name;
        ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);

        auto got = python_read(tmp, path, pwd ? pwd : "");
        ASSERT_EQ(got.size(), files.size());
        auto it = files.begin();
        for (const PyEntry& e : got) {
            EXPECT_EQ(e.name, it->first);
            EXPECT_TRUE(e.content == it->second) << e.name;
            EXPECT_EQ(e.crc, crc_of(it->second));
            EXPECT_EQ(e.size, it->second.size());
            EXPECT_EQ(e.method, 8u);
            EXPECT_EQ(e.flags & 0x801, pwd ? 0x801u : 0x800u);
            EXPECT_EQ(e.date, "2023-11-30T23:59:58");
            ++it;
        }
        unzip_check(path, pwd ? pwd : "", files);
    }
}

// A UTF-8 name keeps its bytes and gets flag 0x800.  (Info-ZIP unzip warns about such a name
// in any archive whose entries say "made by FAT" and carry a local zip64 block, Python's
// included, so only its content is taken from unzip here.)
TEST_F(ZipWriterTest, Utf8Name) {
    std::string path = tmp.file("utf8.zip");
    ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(write_like_callers(z, "zażółć/plik.txt", "polish\n", nullptr, nullptr), ZIP_OK);
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
    auto got = python_read(tmp, path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "zażółć/plik.txt");
    EXPECT_EQ(got[0].flags & 0x800, 0x800u);
    EXPECT_EQ(got[0].content, "polish\n");
    ASSERT_TRUE(archtest::have_tool("unzip"));
    auto c = archtest::run("unzip -p " + quote(path) + " 2>/dev/null");
    EXPECT_EQ(c.output, "polish\n");
}

TEST_F(ZipWriterTest, StoredNullNameTextFlagAndDates) {
    std::string path = tmp.file("a.zip");
    ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    NewEntryInfo y121 = info_at(121, 0, 2, 3, 4, 6), y30 = info_at(30, 0, 2, 3, 4, 6);
    NewEntryInfo dos{};
    dos.dos_date = (41u << 25 | 7u << 21 | 9u << 16 | 10u << 11 | 11u << 5 | 6u);
    dos.external_attributes = 0644u << 16;
    ASSERT_EQ(zipOpenNewFileInZip(z, nullptr, &y121, nullptr, 0, nullptr, 0, nullptr, 0, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(z, "stored", 6), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    ASSERT_EQ(zipOpenNewFileInZip(z, "y30", &y30, nullptr, 0, nullptr, 0, "c", 0, 0), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    std::string text(100000, 'x');
    for (std::size_t i = 0; i < text.size(); i += 37)
        text[i] = ' ';
    std::string binary = mixed(100000, 9);
    ASSERT_EQ(zipOpenNewFileInZip64(z, "text", &dos, "LX", 2, "CX", 2, nullptr, 8, 9, 0), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(z, text.data(), static_cast<uint32_t>(text.size())), ZIP_OK);
    uint32_t crc = 0;
    ASSERT_EQ(zipCloseFileInZipRaw2_64(z, nullptr, &crc), ZIP_OK);
    EXPECT_EQ(crc, crc_of(text)); // handed back
    ASSERT_EQ(zipOpenNewFileInZip64(z, "binary", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 1, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(z, binary.data(), static_cast<uint32_t>(binary.size())), ZIP_OK);
    ASSERT_EQ(zipClose(z, "archive comment"), ZIP_OK); // closes the open entry

    auto got = python_read(tmp, path);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].name, "-");
    EXPECT_EQ(got[0].content, "stored");
    EXPECT_EQ(got[0].method, 0u);
    EXPECT_EQ(got[0].date, "2021-01-02T03:04:06");
    EXPECT_EQ(got[1].date, "2010-01-02T03:04:06"); // a year below 80 is taken as it is
    EXPECT_EQ(got[2].date, "2021-07-09T10:11:12");
    EXPECT_EQ(got[2].flags & 6, 2u); // level 9
    EXPECT_EQ(got[2].internal, 1u);  // zlib judged it text
    EXPECT_EQ(got[3].flags & 6, 6u); // level 1
    EXPECT_EQ(got[3].internal, 0u);
    EXPECT_TRUE(got[3].content == binary);
    auto r = python("import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).comment.decode())",
                    quote(path));
    EXPECT_EQ(r.output, "archive comment\n");
    unzip_check(path);
}

TEST_F(ZipWriterTest, ArgumentRules) {
    MemoryArchive m;
    ArchiveFileOps ops = m.ops();
    EXPECT_EQ(zipOpen2_64("x", 3, nullptr, &ops), nullptr);
    EXPECT_FALSE(m.open);
    ZipWriteState* z = zipOpen2_64("x", APPEND_STATUS_CREATE, nullptr, &ops);
    ASSERT_NE(z, nullptr);
    uint32_t crc = 0;
    uint64_t us = 0, cs = 0;
    auto open5 = [&](int method, int mode, uint32_t* c, uint64_t* u, uint64_t* k) {
        return zipOpenNewFileInZip5_64(z, "a", nullptr, nullptr, 0, nullptr, 0, nullptr, method, 6,
                                       mode, -15, 8, 0, nullptr, 0, 0, 0, 0, c, u, k);
    };
    EXPECT_EQ(open5(0, 0, &crc, nullptr, nullptr), ZIP_PARAMERROR);
    EXPECT_EQ(open5(0, 1, nullptr, &us, nullptr), ZIP_PARAMERROR);
    EXPECT_EQ(open5(0, 2, &crc, &us, nullptr), ZIP_PARAMERROR);
    EXPECT_EQ(open5(0, 0, nullptr, nullptr, &cs), ZIP_PARAMERROR);
    EXPECT_EQ(open5(0, 3, nullptr, nullptr, nullptr), ZIP_PARAMERROR);
    EXPECT_EQ(open5(12, 0, nullptr, nullptr, nullptr), ZIP_PARAMERROR);
    EXPECT_EQ(zipWriteInFileInZip(z, "x", 1), ZIP_PARAMERROR);
    EXPECT_EQ(zipCloseFileInZip(z), ZIP_PARAMERROR);
    EXPECT_EQ(zipTrunc64(z, -1), ZIP_PARAMERROR);
    std::string long_name(70000, 'n');
    EXPECT_EQ(
        zipOpenNewFileInZip(z, long_name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0),
        ZIP_PARAMERROR);
    EXPECT_EQ(zipOpenNewFileInZip64(z, "a", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 42, 0),
              Z_STREAM_ERROR); // zlib's own code for a bad level
    EXPECT_EQ(zipClose(z, nullptr), ZIP_OK);
    EXPECT_EQ(zipClose(nullptr, nullptr), ZIP_PARAMERROR);
    EXPECT_EQ(zipWriteInFileInZip(nullptr, "x", 1), ZIP_PARAMERROR);
    EXPECT_EQ(zipTrunc(nullptr, 0), ZIP_PARAMERROR);
    EXPECT_FALSE(m.open);
}

TEST_F(ZipWriterTest, AddingRefusesWhatIsNoArchiveAndTakesAnEmptyFile) {
    std::string junk = tmp.write("junk.bin", std::string(100, '\0') + "not an archive");
    EXPECT_EQ(zipOpen64(junk.c_str(), APPEND_STATUS_ADDINZIP), nullptr);
    EXPECT_EQ(TempDir::read(junk), std::string(100, '\0') + "not an archive");
    EXPECT_EQ(zipOpen64(tmp.file("missing.zip").c_str(), APPEND_STATUS_ADDINZIP), nullptr);
    std::string empty = tmp.write("empty.zip", "");
    ZipWriteState* z = zipOpen64(empty.c_str(), APPEND_STATUS_ADDINZIP);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(write_like_callers(z, "one", "1", nullptr, nullptr), ZIP_OK);
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
    auto got = python_read(tmp, empty);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].content, "1");
}

TEST_F(ZipWriterTest, AddToArchivesOfPythonAndZip) {
    ASSERT_TRUE(archtest::have_tool("zip"));
    tmp.write("src/a.txt", "alpha\n");
    tmp.write("src/b.txt", mixed(20000, 1));
    tmp.write("src/c.txt", "gamma\n");
    python(R"(
import sys, zipfile, os
with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
    z.comment = b'kept comment'
    for n in ['a.txt', 'b.txt', 'c.txt']:
        z.write(os.path.join(sys.argv[1], n), n)
)",
           quote(tmp.file("src")) + " " + quote(tmp.file("py.zip")));
    archtest::must(tmp.file("src"), "zip -q " + quote(tmp.file("info.zip")) + " a.txt b.txt c.txt");
    for (const char* name : {"py.zip", "info.zip"}) {
        std::string path = tmp.file(name);
        const char* comment = "unset";
        ZipWriteState* z = zipOpen2_64(path.c_str(), APPEND_STATUS_ADDINZIP, &comment, nullptr);
        ASSERT_NE(z, nullptr) << name;
        if (std::string(name) == "py.zip")
            EXPECT_STREQ(comment, "kept comment");
        else
            EXPECT_EQ(comment, nullptr);
        ASSERT_EQ(write_like_callers(z, "d.txt", "delta\n", nullptr, nullptr), ZIP_OK);
        ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
        auto got = python_read(tmp, path);
        ASSERT_EQ(got.size(), 4u) << name;
        EXPECT_EQ(got[0].content, "alpha\n");
        EXPECT_TRUE(got[1].content == TempDir::read(tmp.file("src/b.txt")));
        EXPECT_EQ(got[2].content, "gamma\n");
        EXPECT_EQ(got[3].name, "d.txt");
        EXPECT_EQ(got[3].content, "delta\n");
        unzip_check(path, "", {{"a.txt", "alpha\n"}, {"d.txt", "delta\n"}});
        if (std::string(name) == "py.zip") {
            auto r = python("import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).comment)",
                            quote(path));
            EXPECT_EQ(r.output, "b'kept comment'\n");
        }
    }
}

TEST_F(ZipWriterTest, AppendAfterAStub) {
    std::string stub(100, '#');
    std::string path = tmp.write("sfx.bin", stub);
    ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATEAFTER);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(write_like_callers(z, "inside.txt", "inside\n", nullptr, nullptr), ZIP_OK);
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
    EXPECT_EQ(TempDir::read(path).substr(0, 100), stub);
    auto got = python_read(tmp, path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].content, "inside\n");
    unzip_check(path);
    // A stub in front of an archive added to: its offsets stay relative to the archive, and
    // truncation is refused.
    z = zipOpen64(path.c_str(), APPEND_STATUS_ADDINZIP);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zipTrunc64(z, 0), ZIP_OK); // offsets were written from the file's start
    EXPECT_EQ(zipClose(z, nullptr), ZIP_OK);
    std::string archive = TempDir::read(tmp.file("sfx.bin"));
    tmp.write("prefixed.zip", stub);
    // Python's own archive behind a stub, offsets not adjusted: bytes before the archive.
    python("import sys,zipfile\nwith zipfile.ZipFile(sys.argv[1],'w') as z: z.writestr('p','p')",
           quote(tmp.file("plain.zip")));
    tmp.write("prefixed.zip", stub + TempDir::read(tmp.file("plain.zip")));
    z = zipOpen64(tmp.file("prefixed.zip").c_str(), APPEND_STATUS_ADDINZIP);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zipTrunc64(z, 0), ZIP_INTERNALERROR);
    ASSERT_EQ(write_like_callers(z, "q", "q", nullptr, nullptr), ZIP_OK);
    EXPECT_EQ(zipClose(z, nullptr), ZIP_OK);
    got = python_read(tmp, tmp.file("prefixed.zip"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].content, "q");
    unzip_check(tmp.file("prefixed.zip"), "", {{"q", "q"}}, true);
}

// Data deflated by Python's zlib, written raw with its CRC-32 and sizes.
TEST_F(ZipWriterTest, RawEntriesOfModeOneAndTwo) {
    std::string data = mixed(200000, 5);
    tmp.write("data.bin", data);
    python("import sys,zlib\nc=zlib.compressobj(6,zlib.DEFLATED,-15)\n"
           "d=open(sys.argv[1],'rb').read()\nopen(sys.argv[2],'wb').write(c.compress(d)+c.flush())",
           quote(tmp.file("data.bin")) + " " + quote(tmp.file("data.raw")));
    std::string raw = TempDir::read(tmp.file("data.raw"));
    uint32_t crc = crc_of(data);
    std::string path = tmp.file("raw.zip");
    ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    // Mode 1: the size and CRC-32 come at the close.
    ASSERT_EQ(zipOpenNewFileInZip4_64(z, "mode1", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 1,
                                      -15, 8, 0, nullptr, 0, 0, 0, 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(z, raw.data(), static_cast<uint32_t>(raw.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZipRaw64(z, data.size(), crc), ZIP_OK);
    // Mode 2: all stated up front, with and without zip64 flag and password.
    for (int variant = 0; variant < 3; ++variant) {
        uint32_t c = crc;
        uint64_t us = data.size(), cs = raw.size();
        const char* pwd = variant == 2 ? "pw" : nullptr;
        std::string name = "mode2_" + std::to_string(variant);
        ASSERT_EQ(zipOpenNewFileInZip5_64(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                          8, 6, 2, -15, 8, 0, pwd, crc, 0, 0, variant == 1, &c, &us,
                                          &cs),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(z, raw.data(), static_cast<uint32_t>(raw.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
    }
    // Less data than stated.
    uint32_t c = crc;
    uint64_t us = data.size(), cs = raw.size();
    ASSERT_EQ(zipOpenNewFileInZip5_64(z, "short", nullptr, nullptr, 0, nullptr, 0, nullptr, 8, 6, 2,
                                      -15, 8, 0, nullptr, 0, 0, 0, 0, &c, &us, &cs),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(z, raw.data(), 1000), ZIP_OK);
    EXPECT_EQ(zipCloseFileInZip(z), ZIP_INTERNALERROR);
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);

    // The failed entry is not in the directory: four entries, each whole.
    auto got = python_read(tmp, path, "pw");
    ASSERT_EQ(got.size(), 4u);
    for (const PyEntry& e : got) {
        EXPECT_TRUE(e.content == data) << e.name;
        EXPECT_EQ(e.crc, crc);
    }
    EXPECT_EQ(got[3].csize, raw.size() + 12);
    unzip_check(tmp.file("raw.zip"), "pw", {{"mode2_2", data}});
}

// An entry whose size needs the zip64 form gets version 4.5 in its central header; the host
// system above it stays what the caller gave, so readers still take its names as UTF-8 and its
// attributes as a Unix mode.
TEST_F(ZipWriterTest, Zip64FormKeepsTheHostOfVersionMadeBy) {
    std::string path = tmp.file("host.zip");
    ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    const uint32_t made_by[] = {0, (3u << 8) | 20u, (3u << 8) | 63u};
    for (uint32_t m : made_by)
        for (uint64_t stated : {uint64_t{10}, uint64_t{1} << 32}) {
            ASSERT_EQ(zipOpenNewFileInZip4_64(z, "e", nullptr, nullptr, 0, nullptr, 0, nullptr, 8,
                                              6, 1, -15, 8, 0, nullptr, 0, m, 0x800, 1),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(z, "\x03\x00", 2), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZipRaw64(z, stated, 0), ZIP_OK);
        }
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
    std::string b = TempDir::read(path);
    std::vector<std::pair<uint32_t, uint32_t>> got; // version made by, version needed
    for (std::size_t at = b.find("PK\x01\x02"); at != std::string::npos;
         at = b.find("PK\x01\x02", at + 4))
        got.emplace_back(static_cast<uint8_t>(b[at + 4]) | static_cast<uint8_t>(b[at + 5]) << 8,
                         static_cast<uint8_t>(b[at + 6]) | static_cast<uint8_t>(b[at + 7]) << 8);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{0, 20},     {45, 45},    {0x314, 20},
                                                             {0x32d, 45}, {0x33f, 20}, {0x33f, 45}};
    EXPECT_EQ(got, want);
}

TEST_F(ZipWriterTest, Truncation) {
    auto make = [&](const std::string& path) {
        ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        for (const char* n : {"one", "two", "three"})
            EXPECT_EQ(write_like_callers(z, n, std::string(n) + "\n", nullptr, nullptr), ZIP_OK);
        EXPECT_EQ(zipClose(z, nullptr), ZIP_OK);
    };
    struct Case {
        int64_t keep;
        std::size_t entries;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {7, 3}};
    for (const Case& c : cases) {
        std::string path = tmp.file("t" + std::to_string(c.keep) + ".zip");
        make(path);
        ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_ADDINZIP);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(zipTrunc64(z, c.keep), ZIP_OK);
        ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
        auto got = python_read(tmp, path);
        ASSERT_EQ(got.size(), c.entries) << c.keep;
        if (c.entries > 0) {
            EXPECT_EQ(got[0].content, "one\n");
        }
        if (c.keep == 0) { // the dropped data stays in the file
            EXPECT_NE(TempDir::read(path).find("three"), std::string::npos);
            // unzip takes no empty archive whose directory does not start the file (Python's
            // own included); libarchive's reader is the second peer here.
            ASSERT_TRUE(archtest::have_tool("bsdtar"));
            auto r = archtest::run("bsdtar -tf " + quote(path));
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output, "");
        } else {
            unzip_check(path);
        }
    }
    // A directory whose first header is damaged cannot be cut (-103), and one holding more
    // headers than its end record counts cannot be cut to that count (-104); neither changes
    // anything, and the archive closes as it was.
    make(tmp.file("base.zip"));
    std::string base = TempDir::read(tmp.file("base.zip"));
    std::size_t cd = base.find(std::string("PK\x01\x02", 4));
    std::size_t end = base.rfind(std::string("PK\x05\x06", 4));
    std::string damaged = base;
    damaged[cd + 3] = 3;
    std::string undercounted = base;
    undercounted[end + 8] = undercounted[end + 10] = 2;
    struct Bad {
        std::string bytes;
        int64_t keep;
        int result;
    } bad[] = {{damaged, 1, ZIP_BADZIPFILE}, {undercounted, 2, ZIP_INTERNALERROR}};
    for (const Bad& b : bad) {
        MemoryArchive m;
        m.bytes = b.bytes;
        ArchiveFileOps ops = m.ops();
        ZipWriteState* z = zipOpen2_64("x", APPEND_STATUS_ADDINZIP, nullptr, &ops);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(zipTrunc64(z, b.keep), b.result);
        EXPECT_EQ(zipClose(z, nullptr), ZIP_OK);
        EXPECT_EQ(m.bytes, b.bytes);
    }

    // While writing: cut back, then go on.
    std::string path = tmp.file("live.zip");
    ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_EQ(write_like_callers(z, "a", "a", nullptr, nullptr), ZIP_OK);
    ASSERT_EQ(zipOpenNewFileInZip(z, "b", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), ZIP_OK);
    EXPECT_EQ(zipTrunc(z, 1), ZIP_OK); // closes "b" first, then drops it
    ASSERT_EQ(write_like_callers(z, "c", "c", nullptr, nullptr), ZIP_OK);
    ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
    auto got = python_read(tmp, path);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "a");
    EXPECT_EQ(got[1].name, "c");
    unzip_check(path);
}

TEST_F(ZipWriterTest, Zip64RecordsFrom65535Entries) {
    for (int count : {65534, 65535}) {
        std::string path = tmp.file("n" + std::to_string(count) + ".zip");
        ZipWriteState* z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(z, nullptr);
        for (int i = 0; i < count; ++i) {
            std::string name = "f" + std::to_string(i);
            ASSERT_EQ(zipOpenNewFileInZip(z, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
                                          0, 0),
                      ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
        }
        ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
        std::string bytes = TempDir::read(path);
        bool has64 = bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos &&
                     bytes.find(std::string("PK\x06\x07", 4)) != std::string::npos;
        EXPECT_EQ(has64, count == 65535);
        auto r = python("import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
                        "print(len(z.infolist()), z.testzip())",
                        quote(path));
        EXPECT_EQ(r.output, std::to_string(count) + " None\n");
        unzip_check(path);
    }
}

TEST_F(ZipWriterTest, DiskFullIsReportedAndCloseStillFrees) {
    if (zt::in_child()) {
        zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
        if (!disk.ok()) {
            zt::SmallDisk::report_unavailable(disk.why());
            GTEST_SKIP();
        }
        ZipWriteState* z = zipOpen64((disk.path() + "/full.zip").c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(z, nullptr);
        std::string data = mixed(400000, 11);
        ASSERT_EQ(zipOpenNewFileInZip(z, "big", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0),
                  ZIP_OK);
        int r = ZIP_OK;
        for (std::size_t at = 0; at < data.size() && r == ZIP_OK; at += 50000)
            r = zipWriteInFileInZip(z, data.data() + at, 50000);
        EXPECT_EQ(r, ZIP_ERRNO);
        EXPECT_EQ(zipClose(z, nullptr), ZIP_ERRNO);
        return;
    }
    zt::SmallDisk::run_in_child();
}

// In an archive added to, the first new entry overwrites the old directory: a failure of a
// later entry inside zipClose must still leave the old and the earlier new entries readable.
TEST_F(ZipWriterTest, FailedLastEntryKeepsTheOthersOfAnAddedArchive) {
    python("import sys,zipfile\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
           " z.writestr('old1','o1')\n z.writestr('old2','o2')",
           quote(tmp.file("a.zip")));
    ZipWriteState* z = zipOpen64(tmp.file("a.zip").c_str(), APPEND_STATUS_ADDINZIP);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(write_like_callers(z, "new1", "n1", nullptr, nullptr), ZIP_OK);
    uint32_t crc = 0;
    uint64_t us = 100, cs = 100;
    ASSERT_EQ(zipOpenNewFileInZip5_64(z, "partial", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                      2, -15, 8, 0, nullptr, 0, 0, 0, 0, &crc, &us, &cs),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(z, "short", 5), ZIP_OK);
    EXPECT_EQ(zipClose(z, nullptr), ZIP_INTERNALERROR);
    auto got = python_read(tmp, tmp.file("a.zip"));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].content, "o1");
    EXPECT_EQ(got[1].content, "o2");
    EXPECT_EQ(got[2].content, "n1");
    unzip_check(tmp.file("a.zip"));
}

} // namespace
