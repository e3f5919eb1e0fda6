// The zip reader against archives made by independent tools at test time: Python's zipfile,
// Info-ZIP zip and 7zz.  Contents are compared with the files the archives were made from.
#include "archkit/mixed_content_testing.h"
#include "archkit/zip_reader.h"

#include "archkit/archive_tools_testing.h"
#include "archkit/zip_format.h"
#include "archkit/zip_memory_ops.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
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

// Reads the current entry in pieces of `piece` bytes; the close result goes to `close`.
std::string read_entry(ZipReadState* z, uint32_t piece, int* close, const char* pwd = nullptr) {
    std::string out;
    int r = pwd ? unzOpenCurrentFilePassword(z, pwd) : unzOpenCurrentFile(z);
    EXPECT_EQ(r, UNZ_OK);
    std::vector<char> buf(piece);
    for (;;) {
        int n = unzReadCurrentFile(z, buf.data(), piece);
        if (n <= 0) {
            EXPECT_EQ(n, 0);
            break;
        }
        out.append(buf.data(), n);
    }
    *close = unzCloseCurrentFile(z);
    return out;
}

std::string current_name(ZipReadState* z) {
    char name[512];
    EXPECT_EQ(unzGetCurrentFileInfo64(z, nullptr, name, sizeof name, nullptr, 0, nullptr, 0),
              UNZ_OK);
    return name;
}

// Every entry's name and content.
std::map<std::string, std::string> read_all(ZipReadState* z, const char* pwd = nullptr) {
    std::map<std::string, std::string> out;
    int err = unzGoToFirstFile(z);
    while (err == UNZ_OK) {
        int close = -999;
        std::string name = current_name(z);
        out[name] = read_entry(z, 70000, &close, pwd);
        EXPECT_EQ(close, UNZ_OK) << name;
        err = unzGoToNextFile(z);
    }
    EXPECT_EQ(err, UNZ_END_OF_LIST_OF_FILE);
    return out;
}

// Source files for the fixtures, written into the test's directory.
struct Sources {
    std::map<std::string, std::string> files;
    explicit Sources(const TempDir& tmp) {
        files["stored.txt"] = "stored contents\n";
        files["deflated.bin"] = mixed(300000, 7);
        files["empty"] = "";
        files["zażółć.txt"] = "polish name\n";
        for (auto& [name, content] : files)
            tmp.write("src/" + name, content);
    }
};

// Python writes the source files: stored.txt stored, the others deflated, with a comment.
const char* kPythonBasic = R"(
import sys, zipfile, os
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w') as z:
    z.comment = b'archive comment'
    for name in sorted(os.listdir(src)):
        info = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8))
        info.compress_type = zipfile.ZIP_STORED if name == 'stored.txt' else zipfile.ZIP_DEFLATED
        if name == 'stored.txt':
            info.comment = b'entry comment'
        info.external_attr = 0o644 << 16
        z.writestr(info, open(os.path.join(src, name), 'rb').read())
)";

class ZipReaderTest : public zt::TempDirTest {
  protected:
    std::string make_basic() {
        std::string out = tmp.file("basic.zip");
        python(kPythonBasic, quote(tmp.file("src")) + " " + quote(out));
        return out;
    }
};

TEST_F(ZipReaderTest, PythonArchiveEntriesAndContents) {
    Sources src(tmp);
    ZipReadState* z = unzOpen64(make_basic().c_str());
    ASSERT_NE(z, nullptr);
    ArchiveSummary g;
    ASSERT_EQ(unzGetGlobalInfo(z, &g), UNZ_OK);
    EXPECT_EQ(g.entry_count, 4u);
    EXPECT_EQ(g.comment_length, 15u);
    EXPECT_EQ(read_all(z), src.files);

    ASSERT_EQ(unzLocateFile(z, "stored.txt", UNZ_CASE_EXACT), UNZ_OK);
    EntryInfo64 info;
    char comment[64];
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, comment, sizeof comment),
              UNZ_OK);
    EXPECT_STREQ(comment, "entry comment");
    EXPECT_EQ(info.compression_method, 0u);
    EXPECT_EQ(info.uncompressed_size, 16u);
    EXPECT_EQ(info.compressed_size, 16u);
    EXPECT_EQ(info.crc, crc32(0, reinterpret_cast<const Bytef*>("stored contents\n"), 16));
    EXPECT_EQ(info.external_attributes >> 16, 0644u);
    EXPECT_EQ(info.time.year, 2021u);
    EXPECT_EQ(info.time.mon, 2u);
    EXPECT_EQ(info.time.mday, 4u);
    EXPECT_EQ(info.time.hour, 5u);
    EXPECT_EQ(info.time.min, 6u);
    EXPECT_EQ(info.time.sec, 8u);

    ASSERT_EQ(unzLocateFile(z, "zażółć.txt", UNZ_CASE_EXACT), UNZ_OK);
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.flags & 0x800, 0x800u); // the name is UTF-8

    ASSERT_EQ(unzLocateFile(z, "deflated.bin", UNZ_CASE_EXACT), UNZ_OK);
    EntryInfo32 info32;
    ASSERT_EQ(unzGetCurrentFileInfo(z, &info32, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info32.compression_method, 8u);
    EXPECT_EQ(info32.uncompressed_size, 300000u);
    EXPECT_LT(info32.compressed_size, 300000u);
    EXPECT_EQ(unzClose(z), UNZ_OK);
}

TEST_F(ZipReaderTest, PiecesOfOneByteMatchOneRead) {
    Sources src(tmp);
    ZipReadState* z = unzOpen64(make_basic().c_str());
    ASSERT_NE(z, nullptr);
    for (const char* name : {"deflated.bin", "stored.txt"}) {
        ASSERT_EQ(unzLocateFile(z, name, UNZ_CASE_EXACT), UNZ_OK);
        int c1 = -1, c2 = -1;
        std::string whole = read_entry(z, 1u << 20, &c1);
        std::string bytes = read_entry(z, 1, &c2);
        EXPECT_EQ(whole, src.files[name]);
        EXPECT_EQ(bytes, whole);
        EXPECT_EQ(c1, UNZ_OK);
        EXPECT_EQ(c2, UNZ_OK);
    }
    unzClose(z);
}

TEST_F(ZipReaderTest, ReadAndCloseRules) {
    Sources src(tmp);
    ZipReadState* z = unzOpen64(make_basic().c_str());
    ASSERT_NE(z, nullptr);
    char buf[8];
    EXPECT_EQ(unzReadCurrentFile(z, buf, sizeof buf), UNZ_PARAMERROR); // nothing open
    EXPECT_EQ(unzCloseCurrentFile(z), UNZ_PARAMERROR);
    ASSERT_EQ(unzLocateFile(z, "deflated.bin", UNZ_CASE_EXACT), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(z), UNZ_OK);
    EXPECT_EQ(unzReadCurrentFile(z, buf, 0), 0);
    EXPECT_EQ(unzReadCurrentFile(z, buf, sizeof buf), 8);
    EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK); // not all read: no CRC check
    // Opening again while one is open closes the first.
    ASSERT_EQ(unzOpenCurrentFile(z), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(z), UNZ_OK);
    EXPECT_EQ(unzReadCurrentFile(z, buf, sizeof buf), 8);
    EXPECT_EQ(std::string(buf, 8), src.files["deflated.bin"].substr(0, 8));
    EXPECT_EQ(unzClose(z), UNZ_OK); // closes the open entry as well

    EXPECT_EQ(unzClose(nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzGoToFirstFile(nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzOpenCurrentFile(nullptr), UNZ_PARAMERROR);
    EXPECT_EQ(unzGetGlobalInfo(nullptr, nullptr), UNZ_PARAMERROR);
}

TEST_F(ZipReaderTest, NameAndCommentBuffers) {
    Sources src(tmp);
    ZipReadState* z = unzOpen64(make_basic().c_str());
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzLocateFile(z, "stored.txt", UNZ_CASE_EXACT), UNZ_OK);
    char name[11];
    std::memset(name, '#', sizeof name);
    ASSERT_EQ(unzGetCurrentFileInfo64(z, nullptr, name, 10, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(std::string(name, 11), "stored.txt#"); // cut to the buffer, no terminator
    ASSERT_EQ(unzGetCurrentFileInfo64(z, nullptr, name, 11, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_STREQ(name, "stored.txt");
    char comment[6];
    std::memset(comment, '#', sizeof comment);
    ASSERT_EQ(unzGetCurrentFileInfo64(z, nullptr, nullptr, 0, nullptr, 0, comment, 5), UNZ_OK);
    EXPECT_EQ(std::string(comment, 6), "entry#");
    unzClose(z);
}

TEST_F(ZipReaderTest, LocateByCaseMode) {
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for n in ['first.txt', 'Readme.TXT', 'Żółw.txt', 'x' * 256, 'last']:
        z.writestr(n, n)
)";
    python(script, quote(tmp.file("case.zip")));
    ZipReadState* z = unzOpen64(tmp.file("case.zip").c_str());
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzLocateFile(z, "last", UNZ_CASE_EXACT), UNZ_OK);
    // Exact mode: a difference of case is no match, and the current entry stays.
    EXPECT_EQ(unzLocateFile(z, "readme.txt", UNZ_CASE_EXACT), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(current_name(z), "last");
    for (int mode : {0, 2, 7}) {
        ASSERT_EQ(unzLocateFile(z, "readme.txt", mode), UNZ_OK) << mode;
        EXPECT_EQ(current_name(z), "Readme.TXT");
    }
    // Letters outside ASCII match only exactly, in both modes.
    EXPECT_EQ(unzLocateFile(z, "żółw.txt", 0), UNZ_END_OF_LIST_OF_FILE);
    EXPECT_EQ(current_name(z), "Readme.TXT");
    EXPECT_EQ(unzLocateFile(z, "Żółw.TXT", 0), UNZ_OK);
    // A wanted name of 256 bytes is refused; an entry name of 256 bytes never matches.
    EXPECT_EQ(unzLocateFile(z, std::string(256, 'x').c_str(), 0), UNZ_PARAMERROR);
    EXPECT_EQ(unzLocateFile(z, std::string(255, 'x').c_str(), 0), UNZ_END_OF_LIST_OF_FILE);
    unzClose(z);
}

// Python writing to a pipe cannot seek back: every entry carries a data descriptor.
TEST_F(ZipReaderTest, DataDescriptorsFromAPipe) {
    Sources src(tmp);
    const char* script = R"(
import sys, zipfile, os
src = sys.argv[1]
with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(src)):
        with z.open(name, 'w') as f:
            f.write(open(os.path.join(src, name), 'rb').read())
)";
    std::string out = tmp.file("pipe.zip");
    auto r = archtest::run("python3 -c " + quote(script) + " " + quote(tmp.file("src")) +
                           " | cat > " + quote(out));
    ASSERT_EQ(r.status, 0) << r.output;
    ZipReadState* z = unzOpen64(out.c_str());
    ASSERT_NE(z, nullptr);
    EntryInfo64 info;
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.flags & 8, 8u);
    EXPECT_EQ(read_all(z), src.files);
    unzClose(z);
}

TEST_F(ZipReaderTest, Zip64FormsFromPythonAndZip) {
    Sources src(tmp);
    const char* script = R"(
import sys, zipfile, os
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(src)):
        with z.open(name, 'w', force_zip64=True) as f:
            f.write(open(os.path.join(src, name), 'rb').read())
)";
    python(script, quote(tmp.file("src")) + " " + quote(tmp.file("py64.zip")));
    ASSERT_TRUE(archtest::have_tool("zip"));
    archtest::must(tmp.file("src"), "zip -q -fz " + quote(tmp.file("fz.zip")) + " *");
    // zip -fz writes zip64 extra fields into the central directory as well.
    for (const char* name : {"py64.zip", "fz.zip"}) {
        ZipReadState* z = unzOpen64(tmp.file(name).c_str());
        ASSERT_NE(z, nullptr) << name;
        EXPECT_EQ(read_all(z), src.files) << name;
        unzClose(z);
    }
}

TEST_F(ZipReaderTest, PrefixWithAndWithoutAdjustedOffsets) {
    Sources src(tmp);
    std::string basic = make_basic();
    std::string prefix(100, '\x7f');
    std::string raw = prefix + TempDir::read(basic);
    tmp.write("prefixed.zip", raw);
    tmp.write("adjusted.zip", raw);
    ASSERT_TRUE(archtest::have_tool("zip"));
    archtest::must(tmp.path(), "zip -q -A adjusted.zip");
    ASSERT_NE(TempDir::read(tmp.file("adjusted.zip")), raw); // the offsets did change
    for (const char* name : {"prefixed.zip", "adjusted.zip"}) {
        ZipReadState* z = unzOpen64(tmp.file(name).c_str());
        ASSERT_NE(z, nullptr) << name;
        EXPECT_EQ(read_all(z), src.files) << name;
        unzClose(z);
    }
}

TEST_F(ZipReaderTest, ManyEntriesAroundTheSixteenBitCount) {
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(int(sys.argv[2])):
        z.writestr('f%d' % i, b'')
)";
    for (int count : {65535, 65536}) {
        std::string path = tmp.file("many" + std::to_string(count) + ".zip");
        python(script, quote(path) + " " + std::to_string(count));
        ZipReadState* z = unzOpen64(path.c_str());
        ASSERT_NE(z, nullptr);
        ArchiveSummary g;
        unzGetGlobalInfo(z, &g);
        EXPECT_EQ(g.entry_count, static_cast<uint32_t>(count));
        int walked = 1, err;
        while ((err = unzGoToNextFile(z)) == UNZ_OK)
            ++walked;
        EXPECT_EQ(walked, count);
        // At exactly 65535 the walk has no end test and stops at the zip64 end record.
        EXPECT_EQ(err, count == 65535 ? UNZ_BADZIPFILE : UNZ_END_OF_LIST_OF_FILE);
        EXPECT_EQ(unzGoToNextFile(z), UNZ_END_OF_LIST_OF_FILE);
        ASSERT_EQ(unzGoToFirstFile(z), UNZ_OK);
        ASSERT_EQ(unzLocateFile(z, "f65534", UNZ_CASE_EXACT), UNZ_OK);
        unzClose(z);
    }
}

TEST_F(ZipReaderTest, EncryptedWithZipPassword) {
    Sources src(tmp);
    ASSERT_TRUE(archtest::have_tool("zip"));
    archtest::must(tmp.file("src"),
                   "zip -q -P 'sekret hasło' " + quote(tmp.file("enc.zip")) + " *");
    ZipReadState* z = unzOpen64(tmp.file("enc.zip").c_str());
    ASSERT_NE(z, nullptr);
    EntryInfo64 info;
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.flags & 1, 1u);
    EXPECT_EQ(read_all(z, "sekret hasło"), src.files);
    // A wrong password is only seen in the data: zlib's error, a CRC mismatch, or (when the
    // garbage happens to end a deflate stream early) bytes that are not the file's.
    ASSERT_EQ(unzLocateFile(z, "deflated.bin", UNZ_CASE_EXACT), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFilePassword(z, "wrong"), UNZ_OK);
    std::vector<char> buf(400000);
    int n = unzReadCurrentFile(z, buf.data(), static_cast<uint32_t>(buf.size()));
    int c = unzCloseCurrentFile(z);
    EXPECT_TRUE(n < 0 || c == UNZ_CRCERROR ||
                std::string(buf.data(), n) != src.files["deflated.bin"])
        << n << " " << c;
    // Without a password the cipher text does not pass for data either.
    ASSERT_EQ(unzLocateFile(z, "stored.txt", UNZ_CASE_EXACT), UNZ_OK);
    int close = 0;
    std::string text = read_entry(z, 100, &close);
    EXPECT_NE(text, src.files["stored.txt"]);
    unzClose(z);
}

TEST_F(ZipReaderTest, SevenZipBzip2IsRawAndAesIsRefused) {
    Sources src(tmp);
    ASSERT_TRUE(archtest::have_tool("7zz"));
    archtest::must(tmp.file("src"), "7zz a -bd -tzip -mm=BZip2 " + quote(tmp.file("bz.zip")) +
                                        " deflated.bin >/dev/null");
    archtest::must(tmp.file("src"), "7zz a -bd -tzip -pkey -mem=AES256 " +
                                        quote(tmp.file("aes.zip")) + " stored.txt >/dev/null");
    ZipReadState* z = unzOpen64(tmp.file("bz.zip").c_str());
    ASSERT_NE(z, nullptr);
    EntryInfo64 info;
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.compression_method, 12u);
    int close = -1;
    std::string raw = read_entry(z, 5000, &close);
    EXPECT_EQ(close, UNZ_OK);
    EXPECT_EQ(raw.size(), info.compressed_size);
    tmp.write("raw.bz2", raw);
    auto r = python(
        "import bz2,sys; sys.stdout.buffer.write(bz2.decompress(open(sys.argv[1],'rb').read()))",
        quote(tmp.file("raw.bz2")));
    EXPECT_TRUE(r.output == src.files["deflated.bin"]);
    unzClose(z);

    z = unzOpen64(tmp.file("aes.zip").c_str());
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(info.compression_method, 99u);
    EXPECT_EQ(unzOpenCurrentFilePassword(z, "key"), UNZ_BADZIPFILE);
    unzClose(z);
}

// Offsets of a Python archive's pieces, found by Python itself.
std::map<std::string, uint64_t> offsets(const std::string& path) {
    const char* script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    print(i.filename, i.header_offset)
)";
    std::map<std::string, uint64_t> out;
    std::istringstream in(python(script, quote(path)).output);
    std::string name;
    uint64_t off;
    while (in >> name >> off)
        out[name] = off;
    return out;
}

TEST_F(ZipReaderTest, DamagedArchives) {
    Sources src(tmp);
    std::string good = TempDir::read(make_basic());
    auto at = offsets(tmp.file("basic.zip"));
    uint64_t stored = at["stored.txt"];
    uint64_t data = stored + 30 + 10; // stored.txt has no local extra field

    std::string flipped = good;
    flipped[data + 3] ^= 0x20;
    std::string method = good;
    method[stored + 8] = 8;
    std::string half = good.substr(0, good.size() / 2);

    MemoryArchive m;
    m.bytes = flipped;
    ArchiveFileOps ops = m.ops();
    ZipReadState* z = unzOpen2_64("flipped", &ops);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzLocateFile(z, "stored.txt", UNZ_CASE_EXACT), UNZ_OK);
    int close = 0;
    read_entry(z, 100, &close);
    EXPECT_EQ(close, UNZ_CRCERROR);
    unzClose(z);

    m.bytes = method;
    z = unzOpen2_64("method", &ops);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzLocateFile(z, "stored.txt", UNZ_CASE_EXACT), UNZ_OK);
    EXPECT_EQ(unzOpenCurrentFile(z), UNZ_BADZIPFILE);
    unzClose(z);

    // A deflate stream that starts with an invalid block type: zlib's own -3 comes through.
    std::string bad_deflate = good;
    bad_deflate[at["deflated.bin"] + 30 + 12] = static_cast<char>(0xff);
    m.bytes = bad_deflate;
    z = unzOpen2_64("inflate", &ops);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzLocateFile(z, "deflated.bin", UNZ_CASE_EXACT), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(z), UNZ_OK);
    char buf[100];
    EXPECT_EQ(unzReadCurrentFile(z, buf, sizeof buf), Z_DATA_ERROR);
    unzClose(z);

    m.bytes = half;
    EXPECT_EQ(unzOpen2_64("half", &ops), nullptr);
    EXPECT_FALSE(m.open); // the file was closed again
    EXPECT_EQ(unzOpen64(tmp.file("missing.zip").c_str()), nullptr);
}

TEST_F(ZipReaderTest, EndRecordSearchLimits) {
    const char* script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a', 'a')
    z.comment = b'c' * int(sys.argv[2])
)";
    python(script, quote(tmp.file("c1.zip")) + " 65000");
    python(script, quote(tmp.file("c2.zip")) + " 65535");
    ZipReadState* z = unzOpen64(tmp.file("c1.zip").c_str());
    ASSERT_NE(z, nullptr);
    unzClose(z);
    EXPECT_EQ(unzOpen64(tmp.file("c2.zip").c_str()), nullptr);

    std::string bytes = TempDir::read(tmp.file("c1.zip"));
    tmp.write("tail.zip", bytes + std::string(1000, '\0'));
    EXPECT_EQ(unzOpen64(tmp.file("tail.zip").c_str()), nullptr);
    // An archive of no entries is the end record alone, at position 0.
    python("import sys,zipfile; zipfile.ZipFile(sys.argv[1],'w').close()",
           quote(tmp.file("empty.zip")));
    z = unzOpen64(tmp.file("empty.zip").c_str());
    ASSERT_NE(z, nullptr);
    ArchiveSummary g;
    unzGetGlobalInfo(z, &g);
    EXPECT_EQ(g.entry_count, 0u);
    EXPECT_EQ(unzOpenCurrentFile(z), UNZ_PARAMERROR); // no valid current entry
    EXPECT_EQ(unzGoToNextFile(z), UNZ_END_OF_LIST_OF_FILE);
    unzClose(z);
}

// Crafted archives for what no tool writes: values whose sums do not fit in 64 bits, and an
// extra-field block longer than its field.
struct Crafted {
    std::string bytes;
    void u16(uint32_t v) { bytes.append({char(v), char(v >> 8)}); }
    void u32(uint32_t v) { u16(v), u16(v >> 16); }
    void u64(uint64_t v) { u32(uint32_t(v)), u32(uint32_t(v >> 32)); }

    // One stored entry "a" with content "x"; central sizes and offset as given, the central
    // extra field as given; zip64 end records when `zip64` (with the directory offset given).
    static std::string make(uint32_t csize, uint32_t usize, uint32_t local, std::string extra,
                            bool zip64, uint64_t cd_offset_override = 0, std::string prefix = "") {
        Crafted c;
        c.bytes = prefix;
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("x"), 1));
        c.u32(0x04034b50), c.u16(20), c.u16(0), c.u16(0), c.u32(0), c.u32(crc), c.u32(1), c.u32(1),
            c.u16(1), c.u16(0);
        c.bytes += "ax";
        uint64_t cd = c.bytes.size() - prefix.size();
        c.u32(0x02014b50), c.u16(20), c.u16(20), c.u16(0), c.u16(0), c.u32(0), c.u32(crc);
        c.u32(csize), c.u32(usize), c.u16(1), c.u16(static_cast<uint32_t>(extra.size()));
        c.u16(0), c.u16(0), c.u16(0), c.u32(0), c.u32(local);
        c.bytes += "a" + extra;
        uint64_t cd_size = c.bytes.size() - prefix.size() - cd;
        if (zip64) {
            uint64_t rec = c.bytes.size() - prefix.size();
            c.u32(0x06064b50), c.u64(44), c.u16(45), c.u16(45), c.u32(0), c.u32(0), c.u64(1);
            c.u64(1), c.u64(cd_size), c.u64(cd_offset_override ? cd_offset_override : cd);
            c.u32(0x07064b50), c.u32(0), c.u64(rec + prefix.size()), c.u32(1);
        }
        c.u32(0x06054b50), c.u16(0), c.u16(0), c.u16(1), c.u16(1),
            c.u32(static_cast<uint32_t>(cd_size)), c.u32(static_cast<uint32_t>(cd)), c.u16(0);
        return c.bytes;
    }
};

std::string zip64_extra(std::initializer_list<uint64_t> values, uint32_t stated_length) {
    Crafted c;
    c.u16(1), c.u16(stated_length);
    for (uint64_t v : values)
        c.u64(v);
    return c.bytes;
}

TEST(ZipReaderCrafted, CraftedBaselineReads) {
    MemoryArchive m;
    m.bytes = Crafted::make(1, 1, 0, "", true);
    ArchiveFileOps ops = m.ops();
    ZipReadState* z = unzOpen2_64("x", &ops);
    ASSERT_NE(z, nullptr);
    int close = -1;
    EXPECT_EQ(read_entry(z, 10, &close), "x");
    EXPECT_EQ(close, UNZ_OK);
    unzClose(z);
    // Central zip64 values in the order uncompressed, compressed, offset.
    m.bytes = Crafted::make(0xffffffff, 0xffffffff, 0xffffffff, zip64_extra({1, 1, 0}, 24), false);
    z = unzOpen2_64("x", &ops);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(read_entry(z, 10, &close), "x");
    EXPECT_EQ(close, UNZ_OK);
    unzClose(z);
}

TEST(ZipReaderCrafted, SumsThatWouldWrapAreMalformed) {
    MemoryArchive m;
    ArchiveFileOps ops = m.ops();
    // Directory offset + size beyond 2^64.
    m.bytes = Crafted::make(1, 1, 0, "", true, UINT64_MAX - 4);
    EXPECT_EQ(unzOpen2_64("x", &ops), nullptr);
    // A local header offset that wraps when the prefix is added.
    m.bytes = Crafted::make(1, 1, 0xffffffff, zip64_extra({UINT64_MAX - 20}, 8), false, 0,
                            std::string(40, 'p'));
    ZipReadState* z = unzOpen2_64("x", &ops);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(unzOpenCurrentFile(z), UNZ_BADZIPFILE);
    unzClose(z);
}

TEST(ZipReaderCrafted, ExtraBlockLongerThanItsFieldGivesNothing) {
    MemoryArchive m;
    ArchiveFileOps ops = m.ops();
    // The block says 16 bytes, the field holds 4 of them; a zip64 size must not come from
    // the bytes that follow the field.
    m.bytes =
        Crafted::make(1, 0xffffffff, 0, zip64_extra({}, 16) + std::string("\x01\0\0\0", 4), false);
    ZipReadState* z = unzOpen2_64("x", &ops);
    ASSERT_NE(z, nullptr);
    EntryInfo64 info;
    char extra[64];
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, nullptr, 0, extra, sizeof extra, nullptr, 0),
              UNZ_OK);
    EXPECT_EQ(info.uncompressed_size, 0xffffffffu);
    EXPECT_EQ(info.extra_length, 8u);
    EXPECT_EQ(std::string(extra, 4), std::string("\x01\0\x10\0", 4));
    unzClose(z);
}

TEST(ZipReaderCrafted, FailedReadsAreFileErrors) {
    MemoryArchive m;
    m.bytes = Crafted::make(1, 1, 0, "", false);
    ArchiveFileOps ops = m.ops();
    ZipReadState* z = unzOpen2_64("x", &ops);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(unzOpenCurrentFile(z), UNZ_OK);
    m.fail_reads = true;
    char buf[4];
    EXPECT_EQ(unzReadCurrentFile(z, buf, sizeof buf), UNZ_ERRNO);
    EXPECT_EQ(unzGoToFirstFile(z), UNZ_ERRNO);
    EXPECT_EQ(unzGetCurrentFileInfo64(z, nullptr, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_ERRNO);
    EXPECT_EQ(unzOpenCurrentFile(z), UNZ_PARAMERROR); // the failed read left no current entry
    unzClose(z);
}

TEST(ZipReaderCrafted, UnreadableEncryptionHeaderLeavesNothingOpen) {
    MemoryArchive m;
    // An entry at the very end of the file: its 12-byte header runs past the end.
    std::string bytes = Crafted::make(1, 1, 0, "", false);
    std::size_t cd = bytes.find("PK\x01\x02");
    // Move the data to the end: local offset points at a copy of the local header placed
    // after the end record, with nothing following it.
    std::string local = bytes.substr(0, 31);
    m.bytes = bytes + local;
    uint32_t new_local = static_cast<uint32_t>(bytes.size());
    std::memcpy(&m.bytes[cd + 42], &new_local, 4);
    ArchiveFileOps ops = m.ops();
    ZipReadState* z = unzOpen2_64("x", &ops);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(unzOpenCurrentFilePassword(z, "pw"), UNZ_INTERNALERROR);
    char buf[4];
    EXPECT_EQ(unzReadCurrentFile(z, buf, sizeof buf), UNZ_PARAMERROR);
    EXPECT_EQ(unzCloseCurrentFile(z), UNZ_PARAMERROR);
    unzClose(z);
}

} // namespace
