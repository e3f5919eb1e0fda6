// Pieces of the diagnostic log that its tests reach directly: the register snapshot, the byte
// path of a record (line ends, folding, the buffer) and the header line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace basekit::diaglog {

// The processor state that the writers' entries save, in this order.  rip is the return
// address of the call into the log, rsp the stack pointer at the call; the stack pointer at
// capture time is the address just after the snapshot.
struct RegisterSnapshot {
    std::uint64_t rax, rbx, rcx, rdx, rdi, rsi, rbp, rsp;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    std::uint64_t rip;
};
static_assert(sizeof(RegisterSnapshot) == 17 * 8);

inline constexpr std::size_t kRecordBufferSize = 4096;

// The byte every byte of a record becomes unless bytes go unchanged: NUL and bytes from 0x80
// up are "?", except the Polish letters of the Mazovia code page, which become plain letters.
unsigned char fold_byte(unsigned char c);

// The record buffer.  Every LF put into it gets a CR in front unless the byte before it was a
// CR; bytes are folded unless `raw` is set.  A full buffer, and the rest at the end of a
// record, go to `drain`.
class RecordBuffer {
  public:
    using Drain = void (*)(void* user, const char* bytes, std::size_t len);

    constexpr RecordBuffer(Drain drain, void* user) : drain_(drain), user_(user) {}
    void put(const char* bytes, std::size_t len);
    void put(const char* text);
    void put_byte(unsigned char c);
    void flush();
    // Starts a record: empties the buffer (the last byte put is kept across records).
    void begin(bool raw);
    void set_drain(Drain drain, void* user) { drain_ = drain, user_ = user; }

  private:
    void store(unsigned char c);

    Drain drain_;
    void* user_;
    char bytes_[kRecordBufferSize] = {};
    std::size_t count_ = 0;
    unsigned char last_ = 0;
    bool raw_ = false;
};

struct HeaderFields {
    int weekday; // 0 Sunday .. 6 Saturday
    int month;   // 0 January .. 11 December
    int day;     // 1 ..
    int hour, minute, second, millisecond;
    int year; // full year
    std::uint32_t pid, tid;
    const char* program;
    std::uint32_t open_error;  // 0 when none
    std::uint32_t write_error; // 0 when none
};

// Puts the separator (two line ends and 20 asterisks on a line) and the header line.
void put_header(RecordBuffer& out, const HeaderFields& h);

// The fallback log name for index i (0 to 999): "zorva", i in base 26 with the letters a to z
// least significant first, ".log".  `out` holds at least 16 bytes.
void temp_log_name(int i, char* out);

// Called while a record is being written, after its header: a test sets it to begin another
// record from inside the writing.  NULL outside tests.
extern void (*g_inside_record_hook)();

} // namespace basekit::diaglog
