// The platform's version notes, read from files the toolchain made (compared with what
// `readelf -n` shows), from a hand-made 32-bit file, and from damaged copies.
#include "platform/file_version.h"

#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using zplat::FileVersion;

std::string put(const zt::TempDir& tmp, const std::string& name, const std::string& bytes) {
    return tmp.write(name, bytes);
}

// The note of a file as the reader sees it: "major.minor.build.revision", or "error N".
std::string version_of(const std::string& path) {
    FileVersion v;
    if (!zplat::read_file_version(path, v))
        return "error " + std::to_string(zplat::last_error());
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) +
           "." + std::to_string(v.revision);
}

const std::string kNoVersion = "error 1812";

template <class T> T get(const std::string& s, std::size_t at) {
    T v;
    std::memcpy(&v, s.data() + at, sizeof v);
    return v;
}
template <class T> void set(std::string& s, std::size_t at, T v) {
    std::memcpy(s.data() + at, &v, sizeof v);
}

// Where the version note's segment and the note itself lie in a 64-bit file.
struct Layout {
    std::size_t phdr;    // the PT_NOTE program header holding the version note
    std::size_t segment; // its file offset
    std::size_t note;    // the version note's header
};

Layout find_layout(const std::string& f) {
    auto eh = get<Elf64_Ehdr>(f, 0);
    for (int i = 0; i < eh.e_phnum; ++i) {
        std::size_t at = eh.e_phoff + i * eh.e_phentsize;
        auto ph = get<Elf64_Phdr>(f, at);
        if (ph.p_type != PT_NOTE)
            continue;
        for (std::size_t n = ph.p_offset; n + 12 <= ph.p_offset + ph.p_filesz;) {
            auto nh = get<Elf64_Nhdr>(f, n);
            if (nh.n_namesz == 6 && f.compare(n + 12, 5, "Zorva") == 0)
                return {at, ph.p_offset, n};
            n += 12 + ((nh.n_namesz + 3) & ~3u) + ((nh.n_descsz + 3) & ~3u);
        }
    }
    return {0, 0, 0};
}

TEST(FileVersion, NotesOfToolchainFilesAsReadelfShowsThem) {
    struct Case {
        const char* file;
        const char* version;
        const char* description; // readelf's "description data"
    };
    for (const Case& c : {Case{FAKE_SQLGATE_12037, "120.37.20.32", "78 00 25 00 14 00 20 00"},
                          Case{FAKE_SQLGATE_12036, "120.36.20.32", "78 00 24 00 14 00 20 00"}}) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(version_of(c.file), c.version);
        zt::TempDir tmp;
        std::string out;
        ASSERT_EQ(zt::shell(tmp.path(), std::string("readelf -n '") + c.file + "'", &out), 0);
        std::size_t at = out.find("Zorva");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_NE(out.find(std::string("description data: ") + c.description, at),
                  std::string::npos)
            << out;
    }
    EXPECT_EQ(version_of(FAKE_SQLGATE_NONOTE), kNoVersion);
    EXPECT_EQ(version_of("/proc/self/exe"), kNoVersion) << "a file with notes, none of ours";
}

TEST(FileVersion, AHandMade32BitFile) {
    // ELF header (52 bytes), one PT_NOTE program header (32 bytes), the note (28 bytes).
    std::string f(52 + 32 + 28, '\0');
    std::memcpy(f.data(),
                "\x7F"
                "ELF\x01\x01\x01",
                7);
    set<std::uint32_t>(f, 28, 52);      // e_phoff
    set<std::uint16_t>(f, 42, 32);      // e_phentsize
    set<std::uint16_t>(f, 44, 1);       // e_phnum
    set<std::uint32_t>(f, 52, PT_NOTE); // p_type
    set<std::uint32_t>(f, 56, 84);      // p_offset
    set<std::uint32_t>(f, 68, 28);      // p_filesz
    set<std::uint32_t>(f, 80, 4);       // p_align
    set<std::uint32_t>(f, 84, 6);
    set<std::uint32_t>(f, 88, 8);
    set<std::uint32_t>(f, 92, 1);
    std::memcpy(f.data() + 96, "Zorva", 6);
    for (int i = 0; i < 4; ++i)
        set<std::uint16_t>(f, 104 + 2 * i, static_cast<std::uint16_t>(1 + i));
    zt::TempDir tmp;
    EXPECT_EQ(version_of(put(tmp, "v32", f)), "1.2.3.4");
    set<std::uint32_t>(f, 92, 2); // another note type
    EXPECT_EQ(version_of(put(tmp, "type2", f)), kNoVersion);
}

TEST(FileVersion, DamagedFilesHaveNoVersion) {
    std::string good = zt::read_whole(FAKE_SQLGATE_12037);
    Layout l = find_layout(good);
    ASSERT_NE(l.note, 0u);
    auto eh = get<Elf64_Ehdr>(good, 0);
    struct Case {
        const char* what;
        std::size_t at; // offset of the damaged field, or the length kept (cut)
        int width;      // 2, 4 or 8 bytes; 0: cut the file
        std::uint64_t value;
    };
    const Case cases[] = {
        {"cut inside the ELF header", 40, 0, 0},
        {"cut inside the program headers", eh.e_phoff + 10, 0, 0},
        {"cut inside the note", l.note + 14, 0, 0},
        {"not an ELF file", 1, 1, 'X'},
        {"big-endian", 5, 1, 2},
        {"program headers past the end", 32, 8, good.size()},
        {"program headers at an offset that wraps", 32, 8, ~0ull - 8},
        {"program header entries too small", 54, 2, 8},
        {"no program headers", 56, 2, 0},
        {"note segment past the end", l.phdr + 8, 8, good.size() + 1},
        {"note segment size past the end", l.phdr + 32, 8, ~0ull},
        {"note name size that overflows", l.note, 4, 0xFFFFFFFCu},
        {"note description size that overflows", l.note + 4, 4, 0xFFFFFFFFu},
        {"note description too short", l.note + 4, 4, 4},
        {"note name another", l.note + 12, 1, 'z'},
    };
    zt::TempDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string f = good;
        if (c.width == 0)
            f.resize(c.at);
        else if (c.width == 1)
            f[c.at] = static_cast<char>(c.value);
        else if (c.width == 2)
            set<std::uint16_t>(f, c.at, static_cast<std::uint16_t>(c.value));
        else if (c.width == 4)
            set<std::uint32_t>(f, c.at, static_cast<std::uint32_t>(c.value));
        else
            set<std::uint64_t>(f, c.at, c.value);
        EXPECT_EQ(version_of(put(tmp, "damaged", f)), kNoVersion);
    }
    EXPECT_EQ(version_of(put(tmp, "empty", "")), kNoVersion);
    EXPECT_EQ(version_of(put(tmp, "text",
                             "just some text, longer than an ELF header......."
                             "..........................")),
              kNoVersion);
}

TEST(FileVersion, FilesThatCannotBeRead) {
    zt::TempDir tmp;
    EXPECT_EQ(version_of(tmp.file("missing")), "error 2");
    EXPECT_EQ(version_of(tmp.path()), "error 1") << "a directory";
    EXPECT_EQ(version_of("/proc/self/mem"), "error 31") << "an I/O error";
    EXPECT_EQ(version_of("/dev/null"), kNoVersion);
}

} // namespace
