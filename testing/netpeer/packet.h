// Packet codec of the independent socket peer: the 16-byte packet header, its checksum and
// trailer, the chained XOR and the session-key cipher, the set-up, attach, user-count and
// file-transfer bodies.  Written from the wire formats alone, so that the socket layer's
// own codec is checked against a second reading of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace netpeer {

using Bytes = std::vector<uint8_t>;

// Packet kinds (bits 2-5 of the flags byte) and the two flag bits.
enum : uint8_t {
    PK_DATA = 0x00,
    PK_USERS = 0x04,
    PK_KEEPALIVE = 0x08,
    PK_CLOSING = 0x10,
    PK_SETUP = 0x20,
    PK_ATTACH = 0x24,
};
constexpr uint8_t PK_LAST = 0x01;
constexpr uint8_t PK_ABORT = 0x02;
constexpr uint8_t kKindMask = 0x3C;

constexpr size_t kHeaderSize = 16;
constexpr size_t kTrailerSize = 4;
constexpr uint32_t kPacketSize = 8000;
constexpr uint32_t kPieceBody = kPacketSize - 20; // 7980
constexpr uint32_t kMaxPieces = 64;
constexpr uint32_t kMaxMessage = kPieceBody * kMaxPieces; // 510720
constexpr uint32_t kAttachBody = 12;
constexpr uint32_t kEncipheredBit = 0x80000000u;

// A service identifier: tag characters in bytes 0-1, version in bytes 2-3.
constexpr uint32_t make_ident(char a, char b, uint16_t version) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(version) << 16;
}
constexpr uint32_t kIdentLauncher = make_ident('Z', 'C', 37);
constexpr uint32_t kIdentFileTransfer = make_ident('Z', 'C', 0xFFFF);
constexpr uint32_t kIdentTermFiles = make_ident('Z', 'D', 35);
constexpr uint16_t ident_tag(uint32_t ident) { return uint16_t(ident & 0xFFFF); }
constexpr uint16_t ident_version(uint32_t ident) { return uint16_t(ident >> 16); }

// Little-endian access.
uint16_t get16(const uint8_t* p);
uint32_t get32(const uint8_t* p);
void put16(uint8_t* p, uint16_t v);
void put32(uint8_t* p, uint32_t v);
void append16(Bytes& b, uint16_t v);
void append32(Bytes& b, uint32_t v);

// The 16-byte session key.
using SessionKey = std::array<uint8_t, 16>;

// The session-key cipher over n bytes in place: the keystream runs from the last byte to the
// first and restarts with every call.  Uses the peer's own OpenSSL library context.
void rc4_crypt(const SessionKey& key, uint8_t* data, size_t n);

struct PacketHeader {
    uint32_t ident = 0;
    uint32_t checksum = 0; // as on the wire, bit 31 included
    uint32_t total = 0;
    uint16_t work_id = 0;
    uint8_t flags = 0;
    uint8_t piece = 0;

    uint8_t kind() const { return flags & kKindMask; }
    bool last() const { return flags & PK_LAST; }
    bool abort() const { return flags & PK_ABORT; }
    bool enciphered() const { return checksum & kEncipheredBit; }
};

PacketHeader parse_header(const uint8_t* p);
void write_header(uint8_t* p, const PacketHeader& h);

// What follows a header on the wire: nothing for keep-alive and closing packets (unless
// PK_ABORT), 12 bytes for an attach, else the piece's body and the trailer.  Refuses
// (nullopt) a total above 510720, a piece index of 64 or more, and a piece that starts beyond
// its total.
std::optional<size_t> bytes_after_header(const PacketHeader& h);
// Body length of piece `piece` of a message of `total` bytes.
size_t piece_body_length(uint32_t total, uint8_t piece);
// Number of pieces of a message of `total` bytes (1 for an empty message).
size_t piece_count(uint32_t total);

// Checksum over a whole packet with the checksum field counted as 0; bit 31 of the field is
// kept.  `verify_checksum` compares the low 31 bits.
uint32_t byte_sum(const uint8_t* p, size_t n);
void make_checksum(Bytes& packet);
bool verify_checksum(const Bytes& packet);

// Chained XOR of bytes 16.. of a packet, key byte from the low byte of the checksum field.
void xor_encipher(Bytes& packet);
void xor_decipher(Bytes& packet);

// Finishes a packet whose header, body and trailer are in place: checksum, then the cipher
// (session key when given and the kind is not PK_SETUP or PK_ABORT is set, else the
// chained XOR).  An attach is never enciphered with the key.
void seal(Bytes& packet, const SessionKey* key, uint32_t checksum_delta = 0,
          bool force_plain = false);

// One packet as built for the wire.
struct PacketSpec {
    uint32_t ident = kIdentLauncher;
    uint32_t total = 0;
    uint16_t work_id = 0;
    uint8_t flags = 0;
    uint8_t piece = 0;
    Bytes body;
    bool trailer = true;                   // kinds without trailer set this false
    std::optional<uint32_t> trailer_value; // default: the ident
    uint32_t checksum_delta = 0;           // a wrong checksum, for faults
    bool force_plain = false;              // chained XOR even with a key, for faults
};
Bytes build_packet(const PacketSpec& spec, const SessionKey* key);

// Packets without body: keep-alive, closing (optionally PK_LAST) and the 28-byte attach.
Bytes build_keepalive(uint32_t ident, bool last);
Bytes build_closing(uint32_t ident, bool last);
Bytes build_attach(uint32_t ident, uint32_t first, uint32_t second, uint32_t third = 0);

// Cuts a message into its packets.
std::vector<Bytes> build_message(uint32_t ident, uint16_t work_id, uint8_t kind_and_flags,
                                 const Bytes& message, const SessionKey* key);

// One packet read back: header as received, deciphered body and trailer.
struct Packet {
    PacketHeader header;
    Bytes body;
    std::optional<uint32_t> trailer;
    bool checksum_ok = false;
    bool trailer_ok = false;  // true for kinds without trailer
    bool key_missing = false; // bit 31 set but no key to decipher with
};
// Decodes one whole packet (header and what follows, `bytes_after_header` long).
Packet decode_packet(const Bytes& wire, const SessionKey* key);

// Session set-up body.
struct SessionSetup {
    uint32_t icntx = 0;
    uint32_t maxdisconnect = 0;
    int32_t status = -19;
    Bytes blob; // "src4key" blob, or empty
};
Bytes encode_setup(const SessionSetup& s);
std::optional<SessionSetup> decode_setup(const Bytes& body);

// The "src4key" blob: tag, u32 N, u32 16, N wrapped bytes.  `split_src4key` gives the
// wrapped bytes when the layout holds for a blob of the given size.
Bytes make_src4key(const Bytes& wrapped);
std::optional<Bytes> split_src4key(const Bytes& blob);
// The 28-byte "rc4keys" blob.
Bytes make_rc4keys(const SessionKey& key);

// Attach body {first, second, third}.
struct AttachBody {
    uint32_t first = 0, second = 0, third = 0;
};
std::optional<AttachBody> decode_attach(const Bytes& body);

// File transfer.
constexpr uint32_t kFtRequestMagic = 0x01010101;
constexpr uint32_t kFtReplyMagic = 0x01010102;
constexpr uint32_t kFtNotUnderstood = 0x01010100;
constexpr uint32_t kFtReplyData = 48000 - 16; // 47984
struct FtRequest {
    uint32_t offset = 0;
    std::string name;
};
struct FtReply {
    uint32_t more = 0;
    int32_t status = 0;
    Bytes data;
};
Bytes encode_ft_request(const FtRequest& r);
std::optional<FtRequest> decode_ft_request(const Bytes& m);
Bytes encode_ft_reply(const FtReply& r);
std::optional<FtReply> decode_ft_reply(const Bytes& m);

// Hex text of bytes, "5a 43 25 00", for test messages.
std::string hex(const uint8_t* p, size_t n);
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

} // namespace netpeer
