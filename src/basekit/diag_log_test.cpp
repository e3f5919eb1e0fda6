#include "basekit/diag_log.h"

#include "basekit/diag_log_internal.h"
#include "basekit/diag_log_testing.h"
#include "platform/file_share.h"
#include "platform/path_map.h"
#include "platform/user_dirs.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Register fixtures.  regs_fixture loads rbx and r12 to r15 from values[0..4] and calls
// SaveToLogRegs; regs_fixture_log does the same and calls SaveToLog(4, format, value).
// Both restore the registers they changed, as the calling convention asks.
asm(R"(
    .text
    .globl regs_fixture, regs_fixture_return, regs_fixture_log
    .type regs_fixture, @function
regs_fixture:
    .cfi_startproc
    push %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    push %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r12, 0
    push %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r13, 0
    push %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r14, 0
    push %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r15, 0
    mov 0(%rdi), %rbx
    mov 8(%rdi), %r12
    mov 16(%rdi), %r13
    mov 24(%rdi), %r14
    mov 32(%rdi), %r15
    call SaveToLogRegs@PLT
regs_fixture_return:
    pop %r15
    .cfi_adjust_cfa_offset -8
    pop %r14
    .cfi_adjust_cfa_offset -8
    pop %r13
    .cfi_adjust_cfa_offset -8
    pop %r12
    .cfi_adjust_cfa_offset -8
    pop %rbx
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size regs_fixture, . - regs_fixture

    .type regs_fixture_log, @function
regs_fixture_log:
    .cfi_startproc
    push %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %rbx, 0
    push %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r12, 0
    push %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r13, 0
    push %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r14, 0
    push %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset %r15, 0
    mov 0(%rdi), %rbx
    mov 8(%rdi), %r12
    mov 16(%rdi), %r13
    mov 24(%rdi), %r14
    mov 32(%rdi), %r15
    mov $4, %edi
    xor %eax, %eax
    call SaveToLog@PLT
    pop %r15
    .cfi_adjust_cfa_offset -8
    pop %r14
    .cfi_adjust_cfa_offset -8
    pop %r13
    .cfi_adjust_cfa_offset -8
    pop %r12
    .cfi_adjust_cfa_offset -8
    pop %rbx
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size regs_fixture_log, . - regs_fixture_log
)");

extern "C" void regs_fixture(const uint64_t* values);
extern "C" void regs_fixture_log(const uint64_t* values, const char* format, uint64_t value);
extern "C" char regs_fixture_return[];

namespace {

using basekit::diaglog::HeaderFields;
using basekit::diaglog::RecordBuffer;
using logtest::body;
using logtest::LogCapture;

std::string hex16(uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
    return b;
}

std::string hex(uint64_t v) {
    char b[17];
    std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
    return b;
}

class DiagLog : public zt::TempDirTest {};

// ---------------------------------------------------------------------------------------------
// The byte path and the header, with fixed values.

struct Collect {
    std::string bytes;
    std::vector<std::size_t> drains;
    static void drain(void* user, const char* b, std::size_t n) {
        auto* c = static_cast<Collect*>(user);
        c->bytes.append(b, n);
        c->drains.push_back(n);
    }
};

TEST(DiagLogBytes, FoldsPolishLettersToAsciiAndOtherHighBytesAndNulToQuestionMarks) {
    const std::pair<int, char> polish[] = {
        {0x86, 'a'}, {0x8D, 'c'}, {0x8F, 'A'}, {0x90, 'E'}, {0x91, 'e'}, {0x92, 'l'},
        {0x95, 'C'}, {0x98, 'S'}, {0x9C, 'L'}, {0x9E, 's'}, {0xA0, 'Z'}, {0xA1, 'Z'},
        {0xA2, 'o'}, {0xA3, 'O'}, {0xA4, 'n'}, {0xA5, 'N'}, {0xA6, 'z'}, {0xA7, 'z'},
    };
    for (int c = 0; c < 256; ++c) {
        char want = c == 0 ? '?' : c < 0x80 ? static_cast<char>(c) : '?';
        for (auto [byte, letter] : polish)
            if (byte == c)
                want = letter;
        EXPECT_EQ(static_cast<char>(basekit::diaglog::fold_byte(static_cast<unsigned char>(c))),
                  want)
            << "byte " << c;
    }
}

TEST(DiagLogBytes, LineEndsGetCarriageReturnsAndRawBytesStayUnchanged) {
    struct Case {
        std::vector<std::string> pieces;
        bool raw;
        std::string want;
    };
    const Case cases[] = {
        {{"a\nb"}, false, "a\r\nb"},
        {{"a\r\nb"}, false, "a\r\nb"},
        {{"\n\n"}, false, "\r\n\r\n"},
        {{"a\r", "\nb"}, false, "a\r\nb"}, // the byte before counts across pieces
        {{std::string("\x86\xA8\0z", 4)}, false, "a??z"},
        {{std::string("\x86\xA8\0\n", 4)}, true, std::string("\x86\xA8\0\r\n", 5)},
    };
    for (const auto& c : cases) {
        Collect out;
        RecordBuffer buf(Collect::drain, &out);
        buf.begin(c.raw);
        for (const auto& p : c.pieces)
            buf.put(p.data(), p.size());
        buf.flush();
        EXPECT_EQ(out.bytes, c.want);
    }
}

TEST(DiagLogBytes, FullBufferIsDrainedAndLineEndAtTheBoundaryStaysWhole) {
    Collect out;
    RecordBuffer buf(Collect::drain, &out);
    buf.begin(false);
    std::string text(4095, 'x');
    text += "\nend";
    buf.put(text.data(), text.size());
    buf.flush();
    EXPECT_EQ(out.bytes, std::string(4095, 'x') + "\r\nend");
    EXPECT_EQ(out.drains, (std::vector<std::size_t>{4096, 4}));
}

TEST(DiagLogBytes, HeaderLine) {
    struct Case {
        HeaderFields h;
        std::string want;
    };
    const Case cases[] = {
        {{4, 0, 5, 7, 3, 9, 9, 2025, 0x1a2b, 0x3c, "prog", 0, 0},
         "Thu Jan  5 07:03:09.009 2025 taks id 1a2b/3c 20.32 prog\r\n"},
        {{0, 11, 31, 23, 59, 59, 999, 1999, 1, 0xffffffff, "", 0, 0},
         "Sun Dec 31 23:59:59.999 1999 taks id 1/ffffffff 20.32 \r\n"},
        {{7, 12, 1, 0, 0, 0, 0, 2030, 2, 3, "p", 3, 39},
         "??? ???  1 00:00:00.000 2030 taks id 2/3 20.32 p oerrno 3 werrno 39\r\n"},
        {{-1, -1, 10, 1, 2, 3, 45, 2024, 2, 3, "p", 0, 39},
         "??? ??? 10 01:02:03.045 2024 taks id 2/3 20.32 p werrno 39\r\n"},
    };
    for (const auto& c : cases) {
        Collect out;
        RecordBuffer buf(Collect::drain, &out);
        buf.begin(false);
        basekit::diaglog::put_header(buf, c.h);
        buf.flush();
        EXPECT_EQ(out.bytes, logtest::kSeparator + c.want);
    }
}

TEST(DiagLogBytes, TemporaryNamesCountInBase26LeastSignificantLetterFirst) {
    const std::pair<int, const char*> cases[] = {
        {0, "zorvaa.log"},    {25, "zorvaz.log"},    {26, "zorvaab.log"},   {27, "zorvabb.log"},
        {675, "zorvazz.log"}, {676, "zorvaaab.log"}, {999, "zorvalmb.log"},
    };
    for (auto [i, want] : cases) {
        char name[16];
        basekit::diaglog::temp_log_name(i, name);
        EXPECT_STREQ(name, want) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Records in the log file.

TEST_F(DiagLog, RecordIsSeparatorHeaderAndTextAndLeavesErrnoAlone) {
    LogCapture log(tmp);
    SetErrorProgName("tester");
    errno = EILSEQ;
    SaveToLog(0, "abc");
    EXPECT_EQ(errno, EILSEQ);

    std::string t = log.text();
    ASSERT_EQ(t.rfind(logtest::kSeparator, 0), 0u) << t;
    std::string rest = t.substr(sizeof logtest::kSeparator - 1);
    std::size_t eol = rest.find("\r\n");
    ASSERT_NE(eol, std::string::npos);
    std::string header = rest.substr(0, eol);
    EXPECT_EQ(rest.substr(eol), "\r\nabc");
    // "Ddd Mmm dd hh:mm:ss.mmm yyyy ": letters, digits ('#') and a day that may start blank.
    const std::string layout = "Aaa Aaa _# ##:##:##.### #### ";
    ASSERT_GT(header.size(), layout.size()) << header;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        char c = header[i], l = layout[i];
        bool ok = l == '#'   ? std::isdigit(static_cast<unsigned char>(c))
                  : l == '_' ? c == ' ' || std::isdigit(static_cast<unsigned char>(c))
                  : l == 'A' ? std::isupper(static_cast<unsigned char>(c))
                  : l == 'a' ? std::islower(static_cast<unsigned char>(c))
                             : c == l;
        EXPECT_TRUE(ok) << "column " << i << " of " << header;
    }
    EXPECT_NE(std::string("SunMonTueWedThuFriSat").find(header.substr(0, 3)), std::string::npos);
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(header.substr(4, 3)),
              std::string::npos);
    EXPECT_EQ(header.substr(layout.size()),
              "taks id " + hex(static_cast<uint64_t>(getpid())) + "/" +
                  hex(static_cast<uint64_t>(syscall(SYS_gettid))) + " 20.32 tester");
}

TEST_F(DiagLog, ProgramNameIsCutAndFallsBackToTheExecutable) {
    LogCapture log(tmp);
    SetErrorProgName("a-program-name-longer-than-31-characters");
    SaveToLog(0, "1");
    SetErrorProgName(nullptr);
    SaveToLog(0, "2");
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_NE(recs[0].find(" 20.32 a-program-name-longer-than-31-c\r\n"), std::string::npos)
        << recs[0];
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string base = std::filesystem::path(exe).filename().string().substr(0, 31);
    EXPECT_NE(recs[1].find(" 20.32 " + base + "\r\n"), std::string::npos) << recs[1];
}

TEST_F(DiagLog, TextIsFormattedWithLineEndsAndFoldingUnlessRaw) {
    LogCapture log(tmp);
    SaveToLog(0, "l1\nl2\r\nl3 %c%c%c|%s", 0x86, 0xA8, 0, "\x9c\x90");
    SaveToLog(8, "l1\nl3 %c%c%c|", 0x86, 0xA8, 0);
    // More arguments than registers: the rest come from the stack.
    SaveToLog(0, "%d %d %d %d %d %d %d %s", 1, 2, 3, 4, 5, 6, 7, "eight");
    SaveToLogFFrm(0, "x/y.c", 12, "%d %d %d %s", 1, 2, 3, "four");
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(body(recs[0]), "l1\r\nl2\r\nl3 a??|LE");
    EXPECT_EQ(body(recs[1]), std::string("l1\r\nl3 \x86\xA8\0|", 11));
    EXPECT_EQ(body(recs[2]), "1 2 3 4 5 6 7 eight");
    EXPECT_EQ(body(recs[3]), "y.c(12) 1 2 3 four");
}

TEST_F(DiagLog, ContinuationGoesOnWithoutSeparatorOrHeader) {
    LogCapture log(tmp);
    SaveToLog(0, "one");
    SaveToLog(2, "two");
    SaveToLogF(2, "dir/src.c", 9);
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(body(recs[0]), "onetwosrc.c(9) ");
}

TEST_F(DiagLog, SourcePlaceIsTheNameWithoutDirectories) {
    struct Case {
        const char* source;
        int line;
        const char* want;
    };
    const Case cases[] = {
        {"dir/file.c", 113, "file.c(113) "}, {"dir/", 113, ""}, {"a\\b\\c.cpp", 7, "c.cpp(7) "},
        {"plain.c", -1, "plain.c(-1) "},     {"", 4, ""},
    };
    for (const auto& c : cases) {
        LogCapture log(tmp, std::string("src") + std::to_string(&c - cases) + ".log");
        SaveToLogF(0, c.source, c.line);
        auto recs = log.records();
        ASSERT_EQ(recs.size(), 1u) << c.source;
        EXPECT_EQ(body(recs[0]), c.want) << c.source;
    }
}

TEST_F(DiagLog, FlagsDecideOnRegisterRecordAndCallStack) {
    struct Case {
        uint32_t flags;
        bool register_record;
        bool stack;
    };
    const Case cases[] = {
        {0, false, false},   {1, true, true},     {4, true, false},
        {5, true, true},     {0x11, false, true}, {0x14, false, false},
        {0x15, false, true}, {0x105, true, true}, {0x100, false, false},
    };
    for (const auto& c : cases) {
        LogCapture log(tmp, "flags" + std::to_string(c.flags) + ".log");
        SaveToLog(c.flags, "text");
        auto recs = log.records();
        ASSERT_EQ(recs.size(), c.register_record ? 2u : 1u) << c.flags;
        if (c.register_record) {
            EXPECT_EQ(body(recs[0]).rfind("\r\n\trip: ", 0), 0u) << c.flags;
        }
        const std::string b = body(recs.back());
        EXPECT_EQ(b.rfind("text", 0), 0u) << c.flags;
        EXPECT_EQ(b.find("\r\n\tstack :\r\n") != std::string::npos, c.stack) << c.flags;
        EXPECT_EQ(b.find("rip: "), std::string::npos) << c.flags;
    }
}

TEST_F(DiagLog, CallStackEndsWithTheCallerOfTheLog) {
    LogCapture log(tmp);
    SaveToLog(0x11, "here");
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 1u);
    const std::string b = body(recs[0]);
    const std::string head = "here\r\n\tstack :\r\n", tail = "\r\n\r\n";
    ASSERT_EQ(b.substr(0, head.size()), head) << b;
    ASSERT_GE(b.size(), head.size() + tail.size());
    ASSERT_EQ(b.substr(b.size() - tail.size()), tail) << b;
    // Ten lines "\t:...\r\n".
    std::string lines = b.substr(head.size(), b.size() - head.size() - tail.size());
    std::size_t at = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(lines.compare(at, 2, "\t:"), 0) << lines;
        std::size_t eol = lines.find("\r\n", at);
        ASSERT_NE(eol, std::string::npos);
        ASSERT_GT(eol, at + 2);
        at = eol + 2;
    }
    ASSERT_EQ(at, lines.size()) << lines;
    // The innermost frame, printed last, is the return into this test's code.
    std::size_t last = lines.rfind("\t:", lines.size() - 3);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string module = std::filesystem::path(exe).filename().string().substr(0, 19);
    EXPECT_EQ(lines.substr(last, 3 + module.size()), "\t:" + module + "+") << lines;
}

// The part of a register record that follows "name: value".
std::string after_register(const std::string& rec, const std::string& name) {
    std::size_t at = rec.find("\r\n\t" + name + ": ");
    if (at == std::string::npos)
        return {};
    return rec.substr(at + 3 + name.size() + 2);
}

TEST_F(DiagLog, RegisterRecordHoldsTheCallersRegistersAndMemoryNearThem) {
    LogCapture log(tmp);
    alignas(16) static uint64_t words[4] = {0x0123456789abcdefull, 0xfedcba9876543210ull,
                                            0x1111111122222222ull, 0x3333333344444444ull};
    const uint64_t values[5] = {
        0x1122334455667788ull,                     // rbx
        0x0badc0ffee0ddf00ull,                     // r12
        reinterpret_cast<uint64_t>(&words[0]) + 3, // r13: dumped from the word below
        0x10,                                      // r14: nothing readable there
        0x8877665544332211ull,                     // r15
    };
    regs_fixture(values);
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 1u);
    const std::string b = body(recs[0]);

    // Every register once, in order, each on its own line.
    std::size_t at = 0;
    for (const char* name : {"rip", "rax", "rbx", "rcx", "rdx", "rdi", "rsi", "rbp", "r8", "r9",
                             "r10", "r11", "r12", "r13", "r14", "r15", "psp"}) {
        std::size_t next = b.find(std::string("\r\n\t") + name + ": ", at);
        ASSERT_NE(next, std::string::npos) << name;
        at = next + 1;
    }
    EXPECT_EQ(b.find("rsp: "), std::string::npos);
    EXPECT_EQ(b.rfind("\r\n\trip: " + hex16(reinterpret_cast<uint64_t>(regs_fixture_return)), 0),
              0u);
    EXPECT_EQ(after_register(b, "rbx").substr(0, 16), hex16(values[0]));
    EXPECT_EQ(after_register(b, "r12").substr(0, 16), hex16(values[1]));
    EXPECT_EQ(after_register(b, "r15").substr(0, 16), hex16(values[4]));
    uint64_t w = reinterpret_cast<uint64_t>(&words[0]);
    const std::string r13 = hex16(values[2]) + "\r\n\t\t" + hex16(w) + ": " + hex16(words[0]) +
                            " " + hex16(words[1]) + " \r\n\t\t" + hex16(w + 16) + ": " +
                            hex16(words[2]) + " " + hex16(words[3]) + " ";
    EXPECT_EQ(after_register(b, "r13").substr(0, r13.size()), r13);
    EXPECT_EQ(after_register(b, "r14").substr(0, 16 + 6), hex16(0x10) + "\r\n\tr15");

    // The stack dump starts at the stack pointer of the capture, where the return address lies.
    std::string psp = after_register(b, "psp");
    ASSERT_GE(psp.size(), 16u + 4 + 16 + 2 + 16);
    EXPECT_EQ(psp.substr(16, 4), "\r\n\t\t");
    EXPECT_EQ(psp.substr(20, 16), psp.substr(0, 16));
    EXPECT_EQ(psp.substr(38, 16), hex16(reinterpret_cast<uint64_t>(regs_fixture_return)));
}

TEST_F(DiagLog, VariadicWriterCapturesRegistersAndStillFormats) {
    LogCapture log(tmp);
    const uint64_t values[5] = {0xa1a2a3a4a5a6a7a8ull, 0xb1b2b3b4b5b6b7b8ull, 0xc1c2c3c4c5c6c7c8ull,
                                0xd1d2d3d4d5d6d7d8ull, 0xe1e2e3e4e5e6e7e8ull};
    regs_fixture_log(values, "value %x", 0x5eed);
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 2u);
    const std::string regs = body(recs[0]);
    EXPECT_EQ(after_register(regs, "rbx").substr(0, 16), hex16(values[0]));
    EXPECT_EQ(after_register(regs, "r14").substr(0, 16), hex16(values[3]));
    EXPECT_EQ(after_register(regs, "rdi").substr(0, 16), hex16(4));
    EXPECT_EQ(after_register(regs, "rdx").substr(0, 16), hex16(0x5eed));
    EXPECT_EQ(body(recs[1]), "value 5eed");
}

TEST_F(DiagLog, RecordBegunInsideTheWritingIsDropped) {
    LogCapture log(tmp);
    basekit::diaglog::g_inside_record_hook = [] {
        SaveToLog(0, "inner");
        SaveToLogF(0, "inner.c", 1);
    };
    SaveToLog(0, "outer");
    basekit::diaglog::g_inside_record_hook = nullptr;
    SaveToLog(0, "after");
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 2u) << log.text();
    EXPECT_EQ(body(recs[0]), "outer");
    EXPECT_EQ(body(recs[1]), "after");
}

TEST_F(DiagLog, ThreadsWriteWholeRecords) {
    LogCapture log(tmp);
    std::vector<std::thread> threads;
    for (char c = 'a'; c < 'e'; ++c)
        threads.emplace_back([c] {
            std::string text(5000, c);
            for (int i = 0; i < 25; ++i)
                SaveToLog(0, "%s", text.c_str());
        });
    for (auto& t : threads)
        t.join();
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 100u);
    for (const auto& r : recs) {
        std::string b = body(r);
        ASSERT_EQ(b.size(), 5000u);
        EXPECT_EQ(b.find_first_not_of(b[0]), std::string::npos);
    }
}

TEST_F(DiagLog, SetErrorLogNameChecksTheDirectoryAndRecordsTheMove) {
    std::string first = tmp.file("first.log");
    std::string second = tmp.file("second.log");
    EXPECT_EQ(SetErrorLogName(nullptr), -1);
    EXPECT_EQ(SetErrorLogName(first.c_str()), 0);
    EXPECT_EQ(SetErrorLogName(first.c_str()), 0);
    SaveToLog(0, "in first");
    EXPECT_EQ(SetErrorLogName(second.c_str()), 0);
    // The move is recorded once, in the new file.
    EXPECT_EQ(SetErrorLogName(tmp.file("third.log").c_str()), 0);
    auto recs = LogCapture::split_records(logtest::read_file(second));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(body(recs[0]), "Zmienione polozenie pliku log z " + first + " na " + second);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("third.log")));

    char name[388];
    EXPECT_EQ(GetErrorLogName(name), name);
    EXPECT_EQ(std::string(name), tmp.file("third.log"));
    EXPECT_EQ(SetErrorLogName((tmp.path() + "/missing/x.log").c_str()), -1);
    EXPECT_EQ(std::string(GetErrorLogName(name)), tmp.path() + "/missing/x.log");
    EXPECT_EQ(SetErrorLogName("no-directory.log"), 0);
    std::string drive_root = "C:\\x.log";
    EXPECT_EQ(SetErrorLogName(drive_root.c_str()), 0);
    // The first 387 characters are kept.
    std::string long_name = tmp.path() + "/" + std::string(400, 'n');
    SetErrorLogName(long_name.c_str());
    EXPECT_EQ(std::string(GetErrorLogName(name)), long_name.substr(0, 387));
}

TEST_F(DiagLog, SystemErrorRecordNamesTheErrorFunctionAndContext) {
    LogCapture log(tmp);
    MSaveSystemError(ENOENT, 257, "opening x");
    auto recs = log.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(body(recs[0]).rfind("\r\n\trip: ", 0), 0u);
    std::string want = std::string("Errno ") + std::strerror(ENOENT) +
                       ",\r\n ErrFunc 257,\r\n Context opening x\r\n\tstack :\r\n";
    EXPECT_EQ(body(recs[1]).substr(0, want.size()), want);
}

// ---------------------------------------------------------------------------------------------
// Per-process state (the default name, pending errors) in child processes.

// The Linux path of the default log for the user's data directory `dir`.
std::string default_log(const std::string& dir) { return dir + "/ZorvaBASE/zorva.log"; }

std::string windows_form(const std::string& native) {
    std::string w;
    EXPECT_TRUE(zplat::windows_path(native, w)) << native;
    return w;
}

std::string temp_log() {
    std::string dir;
    EXPECT_TRUE(zplat::temp_dir(dir, zplat::PathForm::native));
    return dir + "/zorvaa.log";
}

// The shared test main gives the binary a directory of its own before the first test, so
// a test without a fixture of its own logs there, never into the user's files.  A child sees
// what the binary was given, with the log's default name not yet chosen.
TEST(TestIsolation, UserDirectoriesAndTheDefaultLogAreTheBinarysOwn) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    const std::string dir = zt::binary_temp_dir();
    ASSERT_FALSE(dir.empty());
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_NE(dir, std::string(pw->pw_dir));
    for (const char* var : {"HOME", "APPDATA", "TMPDIR", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(var);
        EXPECT_STREQ(v, dir.c_str()) << var;
    }
    EXPECT_EQ(std::getenv("USERPROFILE"), nullptr);
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    char name[388];
    GetErrorLogName(name);
    EXPECT_EQ(std::string(name), windows_form(dir) + "\\ZorvaBASE\\zorva.log");
    SaveToLog(0, "where a test logs");
    EXPECT_NE(logtest::read_file(default_log(dir)).find("where a test logs"), std::string::npos);
}

class DiagLogProcess : public zt::TempDirTest {};

TEST_F(DiagLogProcess, DefaultNameComesFromAppdataThenUserprofileThenHome) {
    if (!zt::in_child()) {
        for (const char* tag : {"appdata", "userprofile", "home", "toolong", "none"}) {
            auto r = zt::rerun_in_child({}, tag);
            EXPECT_TRUE(r.passed) << tag << "\n" << r.output;
        }
        return;
    }
    std::string tag = zt::child_tag();
    std::string a = tmp.path() + "/a", u = tmp.path() + "/u", h = tmp.path() + "/h";
    for (const auto& d : {a, u, h})
        std::filesystem::create_directory(d);
    setenv("APPDATA", a.c_str(), 1);
    setenv("USERPROFILE", u.c_str(), 1);
    setenv("HOME", h.c_str(), 1);
    std::string dir;
    if (tag == "appdata") {
        dir = a;
    } else if (tag == "userprofile") {
        unsetenv("APPDATA");
        dir = u;
    } else if (tag == "home") {
        unsetenv("APPDATA");
        unsetenv("USERPROFILE");
        dir = h;
    } else if (tag == "toolong") {
        std::string deep = a + "/" + std::string(190 - a.size(), 'd');
        setenv("APPDATA", deep.c_str(), 1);
    } else {
        unsetenv("APPDATA");
        unsetenv("USERPROFILE");
        unsetenv("HOME");
    }
    char home[195];
    char name[388];
    GetErrorLogName(name);
    if (dir.empty()) {
        EXPECT_EQ(FillHomeDir(home), 0);
        EXPECT_STREQ(name, "zorva.log");
        return;
    }
    EXPECT_EQ(std::string(name), windows_form(dir) + "\\ZorvaBASE\\zorva.log");
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/ZorvaBASE"));
    ASSERT_EQ(FillHomeDir(home), 1);
    EXPECT_EQ(std::string(home), windows_form(dir) + "\\ZorvaBASE");
    SaveToLog(0, "to the default");
    auto recs = LogCapture::split_records(logtest::read_file(default_log(dir)));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(body(recs[0]), "to the default");
    struct stat st {};
    ASSERT_EQ(stat(default_log(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DiagLogProcess, FailedOpenGoesToDefaultAndTemporaryLogsWithItsCode) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    std::string missing_dir = tmp.path() + "/missing";
    std::string set = missing_dir + "/set.log";
    EXPECT_EQ(SetErrorLogName(set.c_str()), -1);
    SaveToLog(0, "first");
    for (const auto& path : {default_log(tmp.path()), temp_log()}) {
        auto recs = LogCapture::split_records(logtest::read_file(path));
        ASSERT_EQ(recs.size(), 1u) << path;
        EXPECT_NE(recs[0].find(" oerrno 3\r\nfirst"), std::string::npos) << recs[0];
    }
    // Later records still try the set name first, and once it opens it alone gets them.
    std::filesystem::create_directory(missing_dir);
    SaveToLog(0, "second");
    auto recs = LogCapture::split_records(logtest::read_file(set));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(body(recs[0]), "second");
    EXPECT_EQ(recs[0].find("errno"), std::string::npos);
    EXPECT_EQ(LogCapture::split_records(logtest::read_file(default_log(tmp.path()))).size(), 1u);

    // A pending error that no header printed is reported by SaveToLogDone.
    std::filesystem::remove(set);
    std::filesystem::remove(missing_dir);
    SaveToLog(2, " more");
    std::filesystem::create_directory(missing_dir);
    SaveToLogDone();
    recs = LogCapture::split_records(logtest::read_file(set));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(body(recs[0]), "merror(1727) 3");
    SaveToLogDone();
    EXPECT_EQ(LogCapture::split_records(logtest::read_file(set)).size(), 1u);
}

TEST_F(DiagLogProcess, PermissionFailureIsNotRetriedAsASharingConflict) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    std::string set = tmp.write("read-only.log", "");
    ASSERT_EQ(chmod(set.c_str(), 0400), 0);
    SetErrorLogName(set.c_str());
    SaveToLog(0, "r");
    auto recs = LogCapture::split_records(logtest::read_file(default_log(tmp.path())));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_NE(recs[0].find(" oerrno 5\r\nr"), std::string::npos) << recs[0];
}

TEST_F(DiagLogProcess, LogHeldByAnotherWriterIsRetriedThenLeftForTheTemporaryLog) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    char name[388];
    GetErrorLogName(name); // builds the default name and its directory
    zplat::OpenRequest rq;
    rq.access = zplat::kAccessWrite;
    rq.share = zplat::kShareRead;
    rq.disposition = zplat::Disposition::open_always;
    auto holder = zplat::File::open(name, rq);
    ASSERT_TRUE(holder);
    SaveToLog(0, "r");
    auto recs = LogCapture::split_records(logtest::read_file(temp_log()));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_NE(recs[0].find(" oerrno 32\r\nr"), std::string::npos) << recs[0];
    EXPECT_EQ(logtest::read_file(default_log(tmp.path())), "");
    holder.reset();
    SaveToLog(0, "s");
    recs = LogCapture::split_records(logtest::read_file(default_log(tmp.path())));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(body(recs[0]), "s");
}

TEST_F(DiagLogProcess, FailedWriteIsReportedByTheNextHeaderOrBySaveToLogDone) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    // Writes past the file-size limit fail (EFBIG) instead of raising SIGXFSZ.
    constexpr off_t kLimit = 1 << 20;
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(kLimit), static_cast<rlim_t>(kLimit)};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    std::string set = tmp.file("set.log");
    SetErrorLogName(set.c_str());

    ASSERT_EQ(truncate(tmp.write("set.log", "").c_str(), kLimit), 0);
    SaveToLog(0, "lost");
    ASSERT_EQ(truncate(set.c_str(), 0), 0);
    SaveToLog(0, "next");
    auto recs = LogCapture::split_records(logtest::read_file(set));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_NE(recs[0].find(" werrno 39\r\nnext"), std::string::npos) << recs[0];
    recs = LogCapture::split_records(logtest::read_file(default_log(tmp.path())));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(body(recs[0]), "next");

    ASSERT_EQ(truncate(set.c_str(), kLimit), 0);
    SaveToLog(0, "lost again");
    ASSERT_EQ(truncate(set.c_str(), 0), 0);
    SaveToLogDone();
    recs = LogCapture::split_records(logtest::read_file(set));
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(body(recs[0]), "merror(1732) 39");
    EXPECT_EQ(recs[0].find("werrno"), std::string::npos);
}

TEST_F(DiagLogProcess, TwoProcessesAppendRecordsThatNeverInterleave) {
    constexpr int kRecords = 60;
    constexpr std::size_t kText = 9000; // more than one buffer: three writes per record
    if (zt::in_child()) {
        const char* path = std::getenv("LOG_UNDER_TEST");
        ASSERT_NE(path, nullptr);
        SetErrorLogName(path);
        std::string text(kText, zt::child_tag()[0]);
        for (int i = 0; i < kRecords; ++i)
            SaveToLog(0, "%s", text.c_str());
        return;
    }
    std::string path = tmp.file("shared.log");
    std::vector<std::string> env = {"LOG_UNDER_TEST=" + path};
    zt::SpawnedChild a(env, "a"), b(env, "b");
    auto ra = a.wait();
    auto rb = b.wait();
    ASSERT_TRUE(ra.passed) << ra.output;
    ASSERT_TRUE(rb.passed) << rb.output;
    auto recs = LogCapture::split_records(logtest::read_file(path));
    ASSERT_EQ(recs.size(), 2u * kRecords);
    int count_a = 0;
    for (const auto& r : recs) {
        std::string t = body(r);
        ASSERT_EQ(t.size(), kText);
        ASSERT_EQ(t.find_first_not_of(t[0]), std::string::npos) << "records interleaved";
        count_a += t[0] == 'a';
    }
    EXPECT_EQ(count_a, kRecords);
}

} // namespace
