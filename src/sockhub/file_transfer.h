// File transfer over socket contexts: a client of tag ZC version 0xFFFF asks for a file chunk
// by chunk, one request and one reply each; a listener opened with a file reader answers on
// its accepted contexts, which switch into file transfer at their first packet of that
// identifier.
//
// Request: u32 0x01010101, u32 offset, the name with its NUL.  Reply: u32 0x01010102, u32
// data length, u32 more (non-zero: the file goes on), i32 the reader's status, the data.  A
// request that is none is answered by the single word 0x01010100.
#pragma once

#include "sockhub/context_record.h"

#include <cstdint>

namespace shub {

inline constexpr std::uint32_t kFtRequestWord = 0x01010101;
inline constexpr std::uint32_t kFtReplyWord = 0x01010102;
inline constexpr std::uint32_t kFtNotUnderstoodWord = 0x01010100;
inline constexpr std::uint32_t kFtBuffer = 48000; // request and reply buffer of both sides
inline constexpr std::uint32_t kFtReplyHead = 16;
inline constexpr std::uint32_t kFtMaxData = kFtBuffer - kFtReplyHead; // 47984
inline constexpr std::uint32_t kFtRequestHead = 8;
inline constexpr std::uint32_t kFtMaxName = kFtBuffer - kFtRequestHead - 1; // 47991
inline constexpr std::uint32_t kFtIdent = 'Z' | ('C' << 8) | (0xFFFFu << 16);

// A reply as the client reads it.
struct FtReply {
    std::uint32_t length;
    std::uint32_t more;
    std::int32_t status;
    const std::uint8_t* data;
};
enum class FtReplyCheck {
    ok,
    not_a_reply, // too short for its head, or another first word
    bad_length,  // more data announced than a reply holds or than arrived
    no_progress, // no data, yet more to come: the next request would be the same
    past_offsets // the next offset does not fit the request's 32 bits
};
// Reads a reply of `received` bytes (the message's length as it arrived; at most `kFtBuffer`
// of it are in `buf`) to a request at `offset`.  On a failure `*word` is the value the log
// names (the first word, or the length word).
FtReplyCheck read_ft_reply(const std::uint8_t* buf, std::uint32_t received, std::uint32_t offset,
                           FtReply* out, std::uint32_t* word);

// The request a server takes from a message of n bytes: false when it is none (another
// first word, too short, or a name without its NUL inside the message).
bool read_ft_request(const std::uint8_t* msg, std::uint32_t n, std::uint32_t* offset,
                     const char** name);
// Fills `block` (kFtBuffer bytes) with the reply to a request read by `fFileRead`; its length.
std::uint32_t build_ft_reply(std::uint8_t* block, std::uint32_t offset, const char* name,
                             SockFileReadFunc fFileRead, SockCntx* c);

// The receive step met `received` where the context's own identifier was expected: true when
// the context has turned into a file-transfer context and the packet is to be handled as its
// own.
bool switch_to_file_transfer(SockCntx* c, std::uint32_t received);

} // namespace shub
