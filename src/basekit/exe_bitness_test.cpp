#include "basekit/exe_bitness.h"

#include "basekit/diag_log_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace {

using ExeBitness = zt::TempDirTest;

// A Windows executable's first bytes: "MZ", the new header's offset at 60, the signature and the
// machine code there.
std::string pe_image(uint16_t machine, uint32_t header_at = 128, const char* signature = "PE") {
    const bool inside = header_at <= 4096; // else the offset points past the end
    std::string s(inside ? header_at + 24 : 64, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    for (int i = 0; i < 4; ++i)
        s[60 + i] = static_cast<char>(header_at >> (8 * i));
    if (inside) {
        s[header_at] = signature[0];
        s[header_at + 1] = signature[1];
        s[header_at + 4] = static_cast<char>(machine & 0xFF);
        s[header_at + 5] = static_cast<char>(machine >> 8);
    }
    return s;
}

std::string elf_ident(char cls, char data, char version) {
    std::string s = "\x7F" "ELF";
    s += cls;
    s += data;
    s += version;
    s.resize(64, '\0');
    return s;
}

TEST_F(ExeBitness, WindowsExecutables) {
    struct Case {
        std::string content;
        int bits;
    };
    const Case cases[] = {
        {pe_image(0x014C), 32},
        {pe_image(0x8664), 64},
        {pe_image(0xAA64), 0}, // Arm64
        {pe_image(0x8664, 64), 64},
        {pe_image(0x8664, 128, "PX"), 0},
        {pe_image(0x8664).substr(0, 130), 0}, // header cut short
        {pe_image(0x8664, 0x10000), 0}, // header beyond the end
        {"MZ", 0},
        {"just a text file\n", 0},
        {"", 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = tmp.write("pe" + std::to_string(i++), c.content);
        EXPECT_EQ(PeReadBits(path.c_str()), c.bits) << i;
    }
    EXPECT_EQ(PeReadBits(tmp.file("missing.exe").c_str()), -ENOENT);
}

TEST_F(ExeBitness, NegativeHeaderOffsetIsLogged) {
    logtest::LogCapture log(tmp);
    const std::string path = tmp.write("neg.exe", pe_image(0x8664, 0xFFFFFFFF));
    EXPECT_EQ(PeReadBits(path.c_str()), 0);
    EXPECT_NE(log.text().find("peread("), std::string::npos) << log.text();
}

TEST_F(ExeBitness, ElfFiles) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    EXPECT_EQ(ElfReadBits(self), 64);
    struct Case {
        std::string content;
        int bits;
    };
    const Case cases[] = {
        {elf_ident(1, 1, 1), 32},
        {elf_ident(2, 1, 1), 64},
        {elf_ident(2, 2, 1), 0}, // big-endian
        {elf_ident(2, 1, 0), 0}, // no version
        {elf_ident(3, 1, 1), 0},
        {elf_ident(2, 1, 1).substr(0, 15), 0},
        {pe_image(0x8664), 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = tmp.write("elf" + std::to_string(i++), c.content);
        EXPECT_EQ(ElfReadBits(path.c_str()), c.bits) << i;
    }
}

TEST_F(ExeBitness, ElfFilesThatCannotBeOpened) {
    logtest::LogCapture log(tmp);
    EXPECT_EQ(ElfReadBits(tmp.file("missing").c_str()), -ENOENT);
    EXPECT_TRUE(log.records().empty()) << log.text();
    // A directory cannot be opened as a file: that is reported and logged.
    const int rc = ElfReadBits(tmp.path().c_str());
    EXPECT_LT(rc, 0);
    EXPECT_NE(rc, -ENOENT);
    EXPECT_NE(log.text().find("elfread("), std::string::npos) << log.text();
}

} // namespace
