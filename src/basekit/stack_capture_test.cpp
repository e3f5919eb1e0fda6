#include "basekit/stack_capture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

// Fixtures with known return addresses.
//  capture_by_call(SavedStack*): calls SaveStackC; it returns to capture_by_call_return.
//  capture_by_register(SavedStack*): calls SaveStackC through a register (an indirect call).
//  capture_by_forged_return(SavedStack*): pushes forged_return, which follows no call, and
//    jumps to SaveStackC, which returns there; forged_return then returns to the real caller.
//  Each keeps the stack aligned as a call would.
asm(R"(
    .text
    .globl capture_by_call, capture_by_call_return
    .globl capture_by_register, capture_by_register_return
    .globl capture_by_forged_return, forged_return

    .type capture_by_call, @function
capture_by_call:
    .cfi_startproc
    sub $8, %rsp
    .cfi_adjust_cfa_offset 8
    call SaveStackC@PLT
capture_by_call_return:
    add $8, %rsp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size capture_by_call, . - capture_by_call

    .type capture_by_register, @function
capture_by_register:
    .cfi_startproc
    sub $8, %rsp
    .cfi_adjust_cfa_offset 8
    mov SaveStackC@GOTPCREL(%rip), %rax
    call *%rax
capture_by_register_return:
    add $8, %rsp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size capture_by_register, . - capture_by_register

    .type capture_by_forged_return, @function
capture_by_forged_return:
    .cfi_startproc
    sub $8, %rsp
    .cfi_adjust_cfa_offset 8
    lea forged_return(%rip), %rax
    push %rax
    .cfi_adjust_cfa_offset 8
    jmp SaveStackC@PLT
    .cfi_adjust_cfa_offset -8
    .rept 8
    nop
    .endr
forged_return:
    add $8, %rsp
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size capture_by_forged_return, . - capture_by_forged_return
)");

extern "C" int32_t capture_by_call(SavedStack*);
extern "C" int32_t capture_by_register(SavedStack*);
extern "C" int32_t capture_by_forged_return(SavedStack*);
extern "C" char capture_by_call_return[], capture_by_register_return[], forged_return[];

namespace {

// Calls `f` from one place, so that captures through different fixtures share the frame
// above them.
__attribute__((noinline)) int32_t call_through(int32_t (*f)(SavedStack*), SavedStack* s) {
    int32_t (*volatile target)(SavedStack*) = f;
    int32_t r = target(s);
    asm volatile("" ::: "memory"); // keeps the call from becoming a jump
    return r;
}

std::string exe_module() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    return std::filesystem::path(exe).filename().string().substr(0, 19);
}

uint64_t addr(const void* p) { return reinterpret_cast<uint64_t>(p); }

bool holds(const SavedStack& s, uint64_t a) {
    for (const auto& e : s.entries)
        if (e.address == a)
            return true;
    return false;
}

TEST(StackCapture, InnermostEntryIsTheReturnIntoTheCallerNamedByModuleAndOffset) {
    SavedStack s;
    std::memset(&s, 0xAB, sizeof s);
    ASSERT_EQ(call_through(capture_by_call, &s), 10);
    const StackEntry& e = s.entries[9];
    EXPECT_EQ(e.address, addr(capture_by_call_return));
    EXPECT_STREQ(e.module, exe_module().c_str());
    Dl_info info{};
    ASSERT_NE(dladdr(capture_by_call_return, &info), 0);
    EXPECT_EQ(e.offset, static_cast<uint32_t>(addr(capture_by_call_return)) -
                            static_cast<uint32_t>(addr(info.dli_fbase)));
    // The next frame out is the return into call_through.
    EXPECT_NE(s.entries[8].address, 0u);
    EXPECT_STREQ(s.entries[8].module, exe_module().c_str());
    EXPECT_EQ(s.trailing[0], 0);
    EXPECT_EQ(s.trailing[1], 0);
}

TEST(StackCapture, ReturnAfterAnIndirectCallIsKept) {
    SavedStack direct, indirect;
    call_through(capture_by_call, &direct);
    call_through(capture_by_register, &indirect);
    EXPECT_EQ(indirect.entries[9].address, addr(capture_by_register_return));
    EXPECT_EQ(indirect.entries[8].address, direct.entries[8].address);
}

TEST(StackCapture, AddressThatFollowsNoCallIsNotRecorded) {
    SavedStack direct, forged;
    call_through(capture_by_call, &direct);
    ASSERT_EQ(call_through(capture_by_forged_return, &forged), 10);
    EXPECT_FALSE(holds(forged, addr(forged_return)));
    // The walk goes on past it: the innermost kept frame is the return into call_through.
    EXPECT_EQ(forged.entries[9].address, direct.entries[8].address);
}

TEST(StackCapture, ShortChainLeavesTheFirstEntriesEmpty) {
    SavedStack s;
    std::memset(&s, 0xAB, sizeof s);
    std::thread([&] { capture_by_call(&s); }).join();
    EXPECT_EQ(s.entries[9].address, addr(capture_by_call_return));
    int filled = 0;
    while (filled < 10 && s.entries[9 - filled].address != 0)
        ++filled;
    ASSERT_LT(filled, 10);
    for (int i = 0; i < 10 - filled; ++i) {
        EXPECT_EQ(s.entries[i].address, 0u);
        EXPECT_EQ(s.entries[i].offset, 0u);
        EXPECT_EQ(s.entries[i].module[0], 0);
    }
    char text[1024];
    int n = StackToMemoryC(text, sizeof text, s.entries);
    ASSERT_LT(n, static_cast<int>(sizeof text));
    EXPECT_EQ(std::string(text, n).substr(0, 8 + 19), "stack :\n\t:0000000000000000\n");
}

TEST(StackCapture, LimitPassesOverFramesBelowItAndByteAreaIsCleared) {
    StackEntry e[17];
    std::memset(e, 0xAB, sizeof e);
    uint8_t bytes[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    // A limit above every frame keeps none.
    EXPECT_EQ(MSaveStack(reinterpret_cast<const void*>(~uintptr_t{0}), e, bytes, 17), 17);
    for (const auto& x : e) {
        EXPECT_EQ(x.address, 0u);
        EXPECT_EQ(x.module[0], 0);
    }
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0); // (17 - 1) / 8 + 1 bytes
    EXPECT_EQ(bytes[3], 0xAB);
    EXPECT_EQ(MSaveStack(nullptr, nullptr, bytes, 10), 0);
    EXPECT_EQ(SaveStackC(nullptr), 0);
}

TEST(StackCapture, CountsBelowOneFillNothingAndAreAnsweredAsGiven) {
    for (int32_t count : {0, -1, -9, INT32_MIN}) {
        StackEntry e[1];
        std::memset(e, 0xAB, sizeof e);
        uint8_t bytes[2] = {0xAB, 0xAB};
        EXPECT_EQ(MSaveStack(__builtin_frame_address(0), e, bytes, count), count);
        EXPECT_EQ(bytes[0], 0) << count;
        EXPECT_EQ(bytes[1], 0xAB) << count;
        EXPECT_EQ(e[0].address, 0xABABABABABABABABu) << count;
    }
}

StackEntry entry(uint64_t address, uint32_t offset, const char* module) {
    StackEntry e{};
    e.address = address;
    e.offset = offset;
    std::snprintf(e.module, sizeof e.module, "%s", module);
    return e;
}

TEST(StackCapture, TextForm) {
    StackEntry e[10];
    for (int i = 0; i < 10; ++i)
        e[i] = entry(0, 0, "");
    e[7] = entry(0xDEADBEEF, 0, "");
    e[8] = entry(0x7f0000001234, 0x1a2b, "libbasekit.so");
    e[9] = entry(0x55550000abcd, 0xabcd, "prog");
    std::string want = "stack :\n";
    for (int i = 0; i < 7; ++i)
        want += "\t:0000000000000000\n";
    want += "\t:00000000DEADBEEF\n\t:libbasekit.so+0x1a2b\n\t:prog+0xabcd\n\n\n";

    char big[1024];
    ASSERT_EQ(StackToMemoryC(big, sizeof big, e), static_cast<int>(want.size()));
    EXPECT_EQ(std::string(big, want.size()), want);

    // Only whole pieces are appended; a later, shorter piece may still fit.
    char small[16];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(StackToMemoryC(small, 8, e), static_cast<int>(want.size()));
    EXPECT_EQ(std::string(small, 9), "stack :\n#");
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(StackToMemoryC(small, 10, e), static_cast<int>(want.size()));
    EXPECT_EQ(std::string(small, 11), "stack :\n\n\n#");
    EXPECT_EQ(StackToMemoryC(big, sizeof big, nullptr), 0);

    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SaveStackToFileC(f, e), static_cast<int>(want.size()));
    std::rewind(f);
    char back[1024];
    std::size_t got = std::fread(back, 1, sizeof back, f);
    std::fclose(f);
    EXPECT_EQ(std::string(back, got), want);
    EXPECT_EQ(SaveStackToFileC(stdout, nullptr), 0);
}

} // namespace
