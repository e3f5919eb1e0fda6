// do_extract_7z against archives made by 7zz at test time; the files written through the test
// table are compared with what `7zz x` unpacks from the same archive.
#include "archkit/mixed_content_testing.h"
#include "unseven/extract7z.h"

#include "archkit/archive_tools_testing.h"
#include "basekit/diag_log_testing.h"
#include "testing/temp_dir.h"
#include "unseven/staging.h"
#include "unseven/test_table_testing.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace {

using archtest::mixed;

using archtest::must;
using archtest::quote;
using unseventest::TestTable;
using zt::TempDir;

// Every file and directory below `root`: relative path -> "dir", or the content and the
// modification second.
std::map<std::string, std::string> tree(const std::string& root, const std::string& rel = "") {
    std::map<std::string, std::string> out;
    DIR* d = opendir((root + rel).c_str());
    if (!d)
        return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string r = rel + "/" + n;
        struct stat st;
        lstat((root + r).c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out[r] = "dir";
            auto sub = tree(root, r);
            out.insert(sub.begin(), sub.end());
        } else {
            out[r] = TempDir::read(root + r) + "@" + std::to_string(st.st_mtime);
        }
    }
    closedir(d);
    return out;
}

// "" when both trees are equal, else the paths that differ (contents are not printed).
std::string tree_diff(const std::map<std::string, std::string>& got,
                      const std::map<std::string, std::string>& want) {
    std::string out;
    for (const auto& [k, v] : want) {
        auto it = got.find(k);
        if (it == got.end())
            out += "missing " + k + "\n";
        else if (it->second != v)
            out += "differs " + k + " (" + std::to_string(it->second.size()) + " vs " +
                   std::to_string(v.size()) + " bytes)\n";
    }
    for (const auto& [k, v] : got)
        if (!want.count(k))
            out += "extra " + k + "\n";
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v)
        s += x + "\n";
    return s;
}

class Extract7zTest : public zt::TempDirTest {
  protected:
    void SetUp() override { ASSERT_TRUE(archtest::have_tool("7zz")); }

    // Source files: a directory tree with Polish names and mixed contents.
    std::string sources() {
        std::string src = tmp.file("src");
        tmp.write("src/a/b/c.txt", "nested\n");
        tmp.write("src/zażółć gęślą.txt", "polish name\n");
        tmp.write("src/top.bin", mixed(300000, 1));
        tmp.write("src/empty", "");
        must(src, "touch -d '2020-05-06 07:08:09.123456789' a/b/c.txt top.bin && "
                  "touch -d '2019-01-02 03:04:05' 'zażółć gęślą.txt' empty a a/b");
        return src;
    }
    // 7zz a with `switches` of the sources' entries; returns the archive path.
    std::string make(const std::string& name, const std::string& switches,
                     const std::string& what = "*") {
        std::string src = tmp.file("src");
        std::string out = tmp.file(name);
        must(src, "7zz a -bd -t7z " + switches + " " + quote(out) + " " + what + " >/dev/null");
        return out;
    }
    // Unpacks with our table into a new directory; returns do_extract_7z's result.
    int extract(const std::string& archive, TestTable& t) {
        _Mkdir(t.dest.c_str());
        return do_extract_7z(archive.c_str(), nullptr, nullptr, &t.cb);
    }
    std::map<std::string, std::string> reference(const std::string& archive) {
        std::string dir = tmp.file("ref_" + std::to_string(refs_++));
        must(tmp.path(), "7zz x -bd -y -o" + quote(dir) + " " + quote(archive) + " >/dev/null");
        return tree(dir);
    }
    int refs_ = 0;
};

TEST_F(Extract7zTest, SolidLzma2MatchesSevenZip) {
    sources();
    std::string archive = make("solid.7z", "-m0=LZMA2 -ms=on");
    TestTable t(tmp.file("out"));
    ASSERT_EQ(extract(archive, t), 0) << joined(t.calls) << t.errors.size();
    EXPECT_TRUE(t.errors.empty());
    auto got = tree(t.dest);
    EXPECT_EQ(tree_diff(got, reference(archive)), "");
    EXPECT_EQ(got.size(), 6u);
    // The directory entries come first, their paths with backslashes, and the destination
    // (an existing directory) is never asked for.
    bool opened_nested = false;
    for (const std::string& c : t.calls) {
        EXPECT_NE(c, "mkdir ");
        if (c.rfind("open a\\b\\c.txt ", 0) == 0)
            opened_nested = true;
    }
    EXPECT_TRUE(opened_nested);
}

TEST_F(Extract7zTest, MethodsAndFilters) {
    sources();
    for (const char* sw : {"-m0=Copy", "-m0=PPMd", "-mf=BCJ -m0=LZMA", "-m0=LZMA -ms=off"}) {
        std::string archive = make("m.7z", sw);
        TestTable t(tmp.file("out"));
        EXPECT_EQ(extract(archive, t), 0) << sw;
        EXPECT_EQ(tree_diff(tree(t.dest), reference(archive)), "") << sw;
        must(tmp.path(), "rm -rf out m.7z");
    }
}

TEST_F(Extract7zTest, DirectoryThenNestedFile) {
    tmp.write("src/a/b/c.txt", "x");
    // The file with its path, then the directory "a" alone: a/b has no entry of its own.
    make("d.7z", "", "a/b/c.txt");
    std::string archive = make("d.7z", "", "a '-x!a/*'");
    // A destination that does not exist, and callbacks that only record: the directories
    // are "made" without the destination coming into being.
    TestTable t(tmp.file("missing_dest"));
    t.cb.make_dir = [](Extract7zCallbacks* tb, const char* name) {
        TestTable::of(tb)->calls.push_back("mkdir " + std::string(name));
        return 0;
    };
    t.cb.open = [](void* ctx, const char* name, int w, int32_t percent) -> int32_t {
        if (!w)
            return _Open(name, _O_RDONLY | _O_BINARY);
        TestTable::of(ctx)->calls.push_back("open " + std::string(name) + " " +
                                            std::to_string(percent));
        return _Open3((TestTable::of(ctx)->dest + ".sink").c_str(),
                      _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    };
    t.cb.set_times = nullptr; // without slot 9 no times are set
    EXPECT_EQ(do_extract_7z(archive.c_str(), nullptr, nullptr, &t.cb), 0);
    EXPECT_EQ(TempDir::read(t.dest + ".sink"), "x");
    std::vector<std::string> want = {"mkdir a", "mkdir a", "mkdir a\\b", "mkdir ",
                                     "open a\\b\\c.txt 50"};
    EXPECT_EQ(t.calls, want);
}

TEST_F(Extract7zTest, TimesGivenToSlotNine) {
    sources();
    std::string archive = make("t.7z", "-mtc=on -mtm=on");
    TestTable t(tmp.file("out"));
    ASSERT_EQ(extract(archive, t), 0);
    // 7zz's own listing of the times, in UTC.
    auto r = archtest::run("TZ=UTC 7zz l -slt " + quote(archive));
    std::map<std::string, std::pair<std::string, std::string>> listed;
    std::istringstream in(r.output);
    std::string line, path;
    while (std::getline(in, line)) {
        if (line.rfind("Path = ", 0) == 0)
            path = line.substr(7);
        else if (line.rfind("Modified = ", 0) == 0)
            listed[path].first = line.substr(11);
        else if (line.rfind("Created = ", 0) == 0)
            listed[path].second = line.substr(10);
    }
    auto text = [](uint64_t ft) {
        int64_t secs = static_cast<int64_t>(ft / 10000000) - 11644473600;
        time_t tt = secs;
        struct tm tm;
        gmtime_r(&tt, &tm);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%07llu", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<unsigned long long>(ft % 10000000));
        return std::string(buf);
    };
    ASSERT_EQ(t.times.size(), 4u); // the four files
    for (const auto& c : t.times) {
        std::string p = c.name;
        for (char& ch : p)
            if (ch == '\\')
                ch = '/';
        ASSERT_EQ(c.has_mtime, 1);
        ASSERT_EQ(c.has_ctime, 1);
        EXPECT_EQ(text(c.mtime), listed[p].first) << p;
        EXPECT_EQ(text(c.ctime), listed[p].second) << p;
    }
    bool seen_nested = false;
    for (const auto& c : t.times) {
        if (c.name == "a\\b\\c.txt") {
            seen_nested = true;
            EXPECT_EQ(text(c.mtime).substr(0, 19), "2020-05-06 07:08:09");
        }
    }
    EXPECT_TRUE(seen_nested);

    std::string bare = make("nt.7z", "-mtm=off -mtc=off -mta=off");
    TestTable t2(tmp.file("out2"));
    ASSERT_EQ(extract(bare, t2), 0);
    EXPECT_TRUE(t2.times.empty());
}

TEST_F(Extract7zTest, LinkBecomesAFileWithItsTarget) {
    tmp.write("src/target.txt", "t");
    must(tmp.file("src"), "ln -s target.txt link");
    std::string archive = make("l.7z", "-snl", "target.txt link");
    TestTable t(tmp.file("out"));
    ASSERT_EQ(extract(archive, t), 0);
    struct stat st;
    ASSERT_EQ(lstat((t.dest + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(TempDir::read(t.dest + "/link"), "target.txt");
}

TEST_F(Extract7zTest, PercentsOfThreeEntries) {
    for (const char* n : {"x", "y", "z"})
        tmp.write(std::string("src/") + n, n);
    std::string archive = make("3.7z", "", "x y z");
    TestTable t(tmp.file("out"));
    ASSERT_EQ(extract(archive, t), 0);
    std::vector<std::string> want = {"open x 0", "open y 33", "open z 66"};
    EXPECT_EQ(t.calls, want);
}

TEST_F(Extract7zTest, UnsupportedMethodsAndEncryption) {
    sources();
    struct Case {
        const char* switches;
        const char* what;
    } cases[] = {{"-pkey", "top.bin"},
                 {"-pkey -mhe=on", "top.bin"},
                 {"-m0=Deflate64", "top.bin"},
                 {"-m0=ARM64 -m1=LZMA2", "top.bin"}};
    for (const Case& c : cases) {
        std::string archive = make("u.7z", c.switches, c.what);
        TestTable t(tmp.file("out"));
        EXPECT_EQ(extract(archive, t), 1) << c.switches;
        EXPECT_EQ(t.errors, std::vector<int>{ZUN7Z_UNSUPPORTED_ERR}) << c.switches;
        must(tmp.path(), "rm -rf out u.7z");
    }
}

TEST_F(Extract7zTest, DamagedArchives) {
    tmp.write("src/1.txt", mixed(5000, 1));
    tmp.write("src/2.txt", mixed(5000, 2));
    tmp.write("src/3.txt", mixed(5000, 3));
    std::string archive = make("c.7z", "-m0=Copy", "1.txt 2.txt 3.txt");
    std::string bytes = TempDir::read(archive);
    std::string second = mixed(5000, 2);
    std::size_t at = bytes.find(second.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    std::string flipped = bytes;
    flipped[at + 100] ^= 1;
    tmp.write("flipped.7z", flipped);
    TestTable t(tmp.file("out"));
    EXPECT_EQ(extract(tmp.file("flipped.7z"), t), 1);
    EXPECT_EQ(t.errors, std::vector<int>{ZUN7Z_CRC_ERR});
    EXPECT_EQ(TempDir::read(t.dest + "/1.txt"), mixed(5000, 1));
    struct stat st;
    EXPECT_NE(stat((t.dest + "/2.txt").c_str(), &st), 0); // the damaged file was never opened

    tmp.write("half.7z", bytes.substr(0, bytes.size() / 2));
    TestTable h(tmp.file("out_half"));
    EXPECT_EQ(extract(tmp.file("half.7z"), h), 1);
    EXPECT_EQ(h.errors, std::vector<int>{ZUN7Z_DECOMPRESS_ERR});

    // A start header that puts the archive's header beyond the end of the file: refused
    // before libarchive would allocate the stated size.
    std::string huge = bytes;
    huge[27] = 0x10;
    tmp.write("huge.7z", huge);
    TestTable hg(tmp.file("out_huge"));
    EXPECT_EQ(extract(tmp.file("huge.7z"), hg), 1);
    EXPECT_EQ(hg.errors, std::vector<int>{ZUN7Z_DECOMPRESS_ERR});

    // A damaged header: its CRC no longer matches.
    std::string header = bytes;
    header[header.size() - 5] ^= 0x40;
    tmp.write("header.7z", header);
    TestTable hd(tmp.file("out_header"));
    EXPECT_EQ(extract(tmp.file("header.7z"), hd), 1);
    EXPECT_EQ(hd.errors, std::vector<int>{ZUN7Z_CRC_ERR});
}

TEST_F(Extract7zTest, NoArchiveAndLogReports) {
    tmp.write("src/a.txt", "a");
    must(tmp.file("src"), "7zz a -bd -tzip " + quote(tmp.file("z.zip")) + " a.txt >/dev/null");
    std::string sfx = "MZ stub " + TempDir::read(make("s.7z", "", "a.txt"));
    tmp.write("sfx.7z", sfx);
    for (const char* name : {"z.zip", "sfx.7z"}) {
        TestTable t(tmp.file("out"));
        EXPECT_EQ(extract(tmp.file(name), t), 1);
        EXPECT_EQ(t.errors, std::vector<int>{ZUN7Z_NO_ARCHIVE_ERR}) << name;
        // (code, 0, 0, the archive path as the caller gave it, the error data)
        EXPECT_EQ(t.error_args, std::vector<std::string>{"0 null " + tmp.file(name)}) << name;
    }
    // Without an error callback the report goes to the log.
    logtest::LogCapture log(tmp);
    TestTable t(tmp.file("out"));
    t.cb.error = nullptr;
    EXPECT_EQ(extract(tmp.file("z.zip"), t), 1);
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(logtest::body(recs[0]), "7zExtract(652) - ZUN7Z_NO_ARCHIVE_ERR error\r\n");
    // A missing archive: the open callback fails and nothing is reported.
    TestTable m(tmp.file("out"));
    EXPECT_EQ(extract(tmp.file("missing.7z"), m), 1);
    EXPECT_TRUE(m.errors.empty());
    EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(Extract7zTest, CallbackFailures) {
    sources();
    std::string archive = make("f.7z", "");
    // A short write.
    TestTable w(tmp.file("out_w"));
    w.short_write = true;
    EXPECT_EQ(extract(archive, w), 1);
    EXPECT_EQ(w.errors, std::vector<int>{ZUN7Z_DECOMPRESS_ERR});
    // A directory the callback could not make and has reported: a silent stop.
    logtest::LogCapture log(tmp);
    TestTable d(tmp.file("out_d"));
    d.dir_result = 2;
    d.cb.error = nullptr;
    EXPECT_EQ(extract(archive, d), 1);
    EXPECT_TRUE(log.records().empty());
    // No slot 1: code 18 before the archive is opened.
    TestTable n(tmp.file("out_n"));
    n.cb.get_context = nullptr;
    n.cb.open = [](void*, const char*, int, int32_t) -> int32_t {
        ADD_FAILURE() << "opened";
        return -1;
    };
    EXPECT_EQ(extract(archive, n), 1);
    EXPECT_EQ(n.errors, std::vector<int>{ZUN7Z_DECOMPRESS_ERR});
}

TEST_F(Extract7zTest, LargeFilesGoThroughTheStagingFileInPieces) {
    tmp.write("src/big.bin", mixed(3u << 20, 4));
    tmp.write("src/small.bin", mixed(1000, 5));
    std::string archive = make("b.7z", "", "big.bin small.bin");
    unseven::set_staging_memory_limit(64 * 1024);
    TestTable t(tmp.file("out"));
    int r = extract(archive, t);
    unseven::set_staging_memory_limit(std::size_t{64} << 20);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(tree_diff(tree(t.dest), reference(archive)), "");
    std::vector<uint64_t> want = {1u << 20, 1u << 20, 1u << 20, 1000};
    EXPECT_EQ(t.write_sizes, want);
}

// Archives with a name patched in: header uncompressed (-mhc=off), a name of the same length
// replaced in its UTF-16 form, and both header CRCs recomputed.
const char* kPatchName = R"(
import sys, zlib, struct
path, old, new = sys.argv[1], sys.argv[2], sys.argv[3]
b = bytearray(open(path, 'rb').read())
o, n = old.encode('utf-16-le'), new.encode('utf-16-le')
assert len(o) == len(n)
i = b.index(o, 32)
b[i:i+len(n)] = n
off, size = struct.unpack_from('<QQ', b, 12)
hdr = b[32+off:32+off+size]
struct.pack_into('<I', b, 28, zlib.crc32(hdr))
struct.pack_into('<I', b, 8, zlib.crc32(bytes(b[12:32])))
open(path, 'wb').write(b)
)";

TEST_F(Extract7zTest, NamesOutsideTheDestinationAreRefused) {
    struct Case {
        const char* made;
        const char* patched;
    } cases[] = {{"dddd", "../x"}, {"aaaa", "/abs"}, {"Cxx", "C:x"}, {"a_.._x", "a\\..\\x"}};
    for (const Case& c : cases) {
        tmp.write("src/0first", "1");
        tmp.write(std::string("src/") + c.made, "evil");
        std::string archive = make("n.7z", "-mhc=off -ms=off", std::string("0first ") + c.made);
        archtest::python(kPatchName, quote(archive) + " " + quote(c.made) + " " + quote(c.patched));
        // 7zz itself still reads the patched archive (its CRCs are right).
        must(tmp.path(), "7zz l " + quote(archive) + " >/dev/null");
        logtest::LogCapture log(tmp);
        TestTable t(tmp.file("out"));
        EXPECT_EQ(extract(archive, t), 1) << c.patched;
        EXPECT_EQ(t.errors, std::vector<int>{ZUN7Z_DECOMPRESS_ERR}) << c.patched;
        auto recs = log.records();
        ASSERT_EQ(recs.size(), 1u) << c.patched;
        EXPECT_NE(logtest::body(recs[0]).find(c.patched), std::string::npos);
        // Nothing of that entry was done; the entry before it was unpacked.
        std::vector<std::string> want = {"open 0first 0"};
        EXPECT_EQ(t.calls, want) << c.patched;
        must(tmp.path(), "rm -rf out n.7z src");
    }
}

TEST(Lzma, RoundTripsWithXz) {
    zt::TempDir tmp;
    ASSERT_TRUE(archtest::have_tool("xz"));
    std::string data = mixed(200000, 8);
    std::vector<unsigned char> out(data.size() + 1024);
    size_t out_len = out.size(), props_len = 5;
    unsigned char props[5];
    ASSERT_EQ(LzmaCompress(out.data(), &out_len,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(), props,
                           &props_len, 5, 1 << 20, 3, 0, 2, 32, 1),
              0);
    EXPECT_EQ(props_len, 5u);
    // The .lzma form: properties, the size as 8 bytes, the stream.
    std::string file(reinterpret_cast<char*>(props), 5);
    for (int i = 0; i < 8; ++i)
        file += static_cast<char>(static_cast<uint64_t>(data.size()) >> (8 * i));
    file.append(reinterpret_cast<char*>(out.data()), out_len);
    tmp.write("ours.lzma", file);
    auto r = archtest::run("xz --format=lzma -dc " + quote(tmp.file("ours.lzma")));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.output == data);

    tmp.write("plain.bin", data);
    must(tmp.path(), "xz --format=lzma -k plain.bin");
    std::string xz = TempDir::read(tmp.file("plain.bin.lzma"));
    std::vector<unsigned char> back(data.size());
    size_t back_len = back.size(), src_len = xz.size() - 13;
    EXPECT_EQ(LzmaUncompress(back.data(), &back_len,
                             reinterpret_cast<const unsigned char*>(xz.data()) + 13, &src_len,
                             reinterpret_cast<const unsigned char*>(xz.data()), 5),
              0);
    EXPECT_EQ(back_len, data.size());
    EXPECT_TRUE(std::string(back.begin(), back.end()) == data);
    // A cut stream: input end.
    back_len = back.size();
    src_len = 100;
    EXPECT_EQ(LzmaUncompress(back.data(), &back_len,
                             reinterpret_cast<const unsigned char*>(xz.data()) + 13, &src_len,
                             reinterpret_cast<const unsigned char*>(xz.data()), 5),
              6);
    // Too little room for the output.
    out_len = 10;
    props_len = 5;
    EXPECT_EQ(LzmaCompress(out.data(), &out_len,
                           reinterpret_cast<const unsigned char*>(data.data()), data.size(), props,
                           &props_len, 5, 1 << 20, 3, 0, 2, 32, 1),
              7);
}

} // namespace
