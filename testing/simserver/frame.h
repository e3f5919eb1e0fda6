// Codec of the simulated logic peer: frame headers, batches of whole messages, a message
// writer and reader (fixed fields at their offsets, a variable area of NUL-terminated texts
// whose u16 offsets count from the end of the fixed part), the administrator message and the
// zlib payloads.  Written from the wire formats alone, so that the terminal's own codec is
// checked against a second reading of them.
#pragma once

#include "testing/netpeer/packet.h"

#include <optional>
#include <string>
#include <vector>

namespace simserver {

using netpeer::Bytes;

constexpr uint32_t kFrameMagic = 0x45678723;
constexpr size_t kFrameHeader = 8;
constexpr size_t kMaxFrame = 15180;
constexpr size_t kMaxInflated = 15172;
constexpr size_t kMaxBatch = 15150;
constexpr size_t kCompressFrom = 256;

enum : uint16_t {
    FRAME_SINGLE = 0x0001,
    FRAME_MORE = 0x0002,
    FRAME_EMPTY = 0x0004,
    FRAME_LAST = 0x0008,
    FRAME_ZLIB = 0x0010,
};

// Message header and flags.
constexpr size_t kMsgHeader = 8;
enum : uint16_t {
    FLAG_PROC_RET = 0x0004,
    FLAG_PROC_CALL = 0x0008,
    FLAG_IS_RET_TYPE = 0x0040,
    FLAG_COMPRESSED = 0x0080,
    FLAG_CAN_BE_DELAYED = 0x0100,
    FLAG_TOKEN = 0x0200,
    FLAG_MULTI_PROC = 0x0400,
};
constexpr uint16_t kMsgFiller = 3812;
constexpr uint16_t kMsgAdm = 2801;

// Frames.
Bytes build_frame(uint16_t flags, const Bytes& payload);
Bytes empty_frame(); // header only, FRAME_EMPTY

struct Frame {
    uint32_t magic = 0;
    uint16_t length = 0;
    uint16_t flags = 0;
    Bytes raw;                   // the bytes as received
    Bytes payload;               // bytes 8 .. length-1 (empty when the length is not usable)
    Bytes batch;                 // the payload, inflated when FRAME_ZLIB
    std::vector<Bytes> messages; // the batch's messages, up to the first fault of the split
    int connection = 0;          // set by the logic peer: the connection it travelled on
    enum Error { NONE, SHORT, BAD_MAGIC, BAD_LENGTH, NO_INFLATE, NO_KNOWN_FLAG } error = NONE;
};
Frame parse_frame(const Bytes& raw);

// zlib.
Bytes deflate(const Bytes& in, int level);
std::optional<Bytes> inflate(const Bytes& in, size_t limit = kMaxInflated);

// Messages.
struct MsgHeader {
    uint16_t number = 0;
    uint16_t size = 0;
    uint16_t flags = 0;
    uint16_t reserved = 0;
};

// Writes a message: header, fixed fields at their offsets, then texts in the variable area.
class MsgWriter {
  public:
    MsgWriter(uint16_t number, size_t fixed_size, uint16_t flags = 0);
    MsgWriter& u8(size_t at, uint8_t v);
    MsgWriter& u16(size_t at, uint16_t v);
    MsgWriter& i16(size_t at, int16_t v) { return u16(at, uint16_t(v)); }
    MsgWriter& u32(size_t at, uint32_t v);
    MsgWriter& i32(size_t at, int32_t v) { return u32(at, uint32_t(v)); }
    MsgWriter& bytes(size_t at, const Bytes& b);
    // Appends the text and its NUL to the variable area; its offset goes into the u16 at `at`.
    MsgWriter& text(size_t at, const std::string& s);
    // Raw bytes appended to the variable area (for faults: a text without NUL).
    MsgWriter& raw(const Bytes& b);
    Bytes finish() const; // size field filled in
  private:
    Bytes m_;
    size_t fixed_;
    uint16_t flags_;
};

// Reads one message; every access is checked against its size.
class MsgView {
  public:
    explicit MsgView(Bytes m) : m_(std::move(m)) {}
    MsgHeader header() const;
    size_t size() const { return m_.size(); }
    const Bytes& bytes() const { return m_; }
    std::optional<uint8_t> u8(size_t at) const;
    std::optional<uint16_t> u16(size_t at) const;
    std::optional<int16_t> i16(size_t at) const;
    std::optional<uint32_t> u32(size_t at) const;
    // The text whose u16 offset is at `at`, in the variable area that starts at `fixed`.
    std::optional<std::string> text(size_t at, size_t fixed) const;

  private:
    Bytes m_;
};

Bytes filler_message();
// A header-only message, or one with a body.
Bytes message(uint16_t number, uint16_t flags, const Bytes& body = {});

// Batches.
Bytes pack_batch(const std::vector<Bytes>& messages);
struct Split {
    std::vector<Bytes> messages;
    enum Error {
        NONE,
        TOO_LONG,
        SIZE_ZERO,
        SIZE_BELOW_HEADER,
        PAST_BATCH,
        SHORT_REST
    } error = NONE;
};
// Splits a batch without reading past it; stops at the first fault.
Split split_batch(const Bytes& batch);

// The administrator message 2801.
struct AdmMessage {
    int16_t hour = 0;        // +8
    uint8_t minute = 0;      // +10
    uint8_t second = 0;      // +11
    std::string text;        // str at +12
    std::string title;       // str at +14
    bool resend_ack = false; // +16
    bool set_error = false;  // +17
};
constexpr size_t kAdmFixed = 18;
Bytes build_adm(const AdmMessage& a, uint16_t flags = 0);
std::optional<AdmMessage> parse_adm(const Bytes& m);

} // namespace simserver
