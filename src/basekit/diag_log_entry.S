// Entries of the log writers: they save the registers exactly as the caller left them, before
// any compiled code can change one, then call the writer proper.
//
// Frame of an entry (344 bytes below the return address, so the calls inside are aligned):
//     0   va_list of the variadic writers {gp_offset, fp_offset, overflow_arg_area,
//         reg_save_area}
//    32   register save area of the va_list: rdi rsi rdx rcx r8 r9, then xmm0 to xmm7
//   208   the register snapshot: rax rbx rcx rdx rdi rsi rbp rsp r8-r15 rip, whose end is the
//         address of the return address (the stack pointer at capture time)
// Only lea and mov run before the snapshot is taken: neither changes a register other than
// the one it writes, nor the flags.

#define FRAME 344
#define VA 0
#define SAVE 32
#define SNAP 208

.macro TAKE_SNAPSHOT
    lea -FRAME(%rsp), %rsp
    .cfi_adjust_cfa_offset FRAME
    mov %rax, SNAP+0(%rsp)
    mov %rbx, SNAP+8(%rsp)
    mov %rcx, SNAP+16(%rsp)
    mov %rdx, SNAP+24(%rsp)
    mov %rdi, SNAP+32(%rsp)
    mov %rsi, SNAP+40(%rsp)
    mov %rbp, SNAP+48(%rsp)
    lea FRAME+8(%rsp), %rax          // the stack pointer at the call
    mov %rax, SNAP+56(%rsp)
    mov %r8, SNAP+64(%rsp)
    mov %r9, SNAP+72(%rsp)
    mov %r10, SNAP+80(%rsp)
    mov %r11, SNAP+88(%rsp)
    mov %r12, SNAP+96(%rsp)
    mov %r13, SNAP+104(%rsp)
    mov %r14, SNAP+112(%rsp)
    mov %r15, SNAP+120(%rsp)
    mov FRAME(%rsp), %rax            // the return address: the caller's place
    mov %rax, SNAP+128(%rsp)
    mov SNAP+0(%rsp), %rax
.endm

// A va_list over the arguments after the first `fixed` integer ones.
.macro MAKE_VA_LIST fixed
    mov %rdi, SAVE+0(%rsp)
    mov %rsi, SAVE+8(%rsp)
    mov %rdx, SAVE+16(%rsp)
    mov %rcx, SAVE+24(%rsp)
    mov %r8, SAVE+32(%rsp)
    mov %r9, SAVE+40(%rsp)
    movups %xmm0, SAVE+48(%rsp)
    movups %xmm1, SAVE+64(%rsp)
    movups %xmm2, SAVE+80(%rsp)
    movups %xmm3, SAVE+96(%rsp)
    movups %xmm4, SAVE+112(%rsp)
    movups %xmm5, SAVE+128(%rsp)
    movups %xmm6, SAVE+144(%rsp)
    movups %xmm7, SAVE+160(%rsp)
    movl $(\fixed * 8), VA+0(%rsp)
    movl $48, VA+4(%rsp)
    lea FRAME+8(%rsp), %rax          // arguments passed on the stack
    mov %rax, VA+8(%rsp)
    lea SAVE(%rsp), %rax
    mov %rax, VA+16(%rsp)
.endm

.macro LEAVE_ENTRY
    lea FRAME(%rsp), %rsp
    .cfi_adjust_cfa_offset -FRAME
    ret
.endm

.macro ENTRY name
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    .cfi_startproc
.endm

.macro END name
    .cfi_endproc
    .size \name, . - \name
.endm

    .text

// void SaveToLog(uint32_t flags, const char* format, ...)
ENTRY SaveToLog
    TAKE_SNAPSHOT
    MAKE_VA_LIST 2
    // zorva_log_entry(flags, NULL, 0, format, &va_list, &snapshot)
    mov %rsi, %rcx
    xor %esi, %esi
    xor %edx, %edx
    lea VA(%rsp), %r8
    lea SNAP(%rsp), %r9
    call zorva_log_entry@PLT
    LEAVE_ENTRY
END SaveToLog

// void SaveToLogFFrm(uint32_t flags, const char* source, int32_t line, const char* format, ...)
ENTRY SaveToLogFFrm
    TAKE_SNAPSHOT
    MAKE_VA_LIST 4
    lea VA(%rsp), %r8
    lea SNAP(%rsp), %r9
    call zorva_log_entry@PLT
    LEAVE_ENTRY
END SaveToLogFFrm

// void SaveToLogF(uint32_t flags, const char* source, int32_t line)
ENTRY SaveToLogF
    TAKE_SNAPSHOT
    xor %ecx, %ecx
    xor %r8d, %r8d
    lea SNAP(%rsp), %r9
    call zorva_log_entry@PLT
    LEAVE_ENTRY
END SaveToLogF

// void SaveToLogRegs(void)
ENTRY SaveToLogRegs
    TAKE_SNAPSHOT
    lea SNAP(%rsp), %rdi
    call zorva_log_registers_entry@PLT
    LEAVE_ENTRY
END SaveToLogRegs

    .section .note.GNU-stack, "", @progbits
