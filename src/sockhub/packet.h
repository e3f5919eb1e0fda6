// The packet codec of stream and datagram contexts.
//
// A packet is a 16-byte header (ident, checksum, total, work id, flags, piece; little-endian),
// a body and a 4-byte trailer that repeats the ident.  The checksum is the byte sum of the
// whole packet with its own field counted as 0, modulo 2^31, made before enciphering; its bit
// 31 says that body and trailer are enciphered with the session key.  Without a session key
// (and for set-up packets) body and trailer are enciphered by a chained XOR whose first key
// byte is the checksum's low byte.  A message of up to 510720 bytes travels as at most 64
// pieces of 7980 bytes; the last piece carries the rest, an empty message one empty piece.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shub {

inline constexpr std::uint32_t kPacketSize = 8000;
inline constexpr std::uint32_t kHeaderSize = 16;
inline constexpr std::uint32_t kTrailerSize = 4;
inline constexpr std::uint32_t kPieceBody = kPacketSize - 20; // 7980
inline constexpr std::uint32_t kMaxPieces = 64;
inline constexpr std::uint32_t kMaxMessage = kPieceBody * kMaxPieces; // 510720
inline constexpr std::uint32_t kAttachBody = 12;
inline constexpr std::uint32_t kEncipheredBit = 0x80000000u;

// Flag bits and kinds (flags & kKindMask).
inline constexpr std::uint8_t PK_LAST = 0x01;
inline constexpr std::uint8_t PK_ABORT = 0x02;
inline constexpr std::uint8_t PK_DATA = 0x00;
inline constexpr std::uint8_t PK_USERS = 0x04;
inline constexpr std::uint8_t PK_KEEPALIVE = 0x08;
inline constexpr std::uint8_t PK_CLOSING = 0x10;
inline constexpr std::uint8_t PK_SETUP = 0x20;
inline constexpr std::uint8_t PK_ATTACH = 0x24;
inline constexpr std::uint8_t kKindMask = 0x3C;

struct PacketHeader {
    std::uint32_t ident;
    std::uint32_t checksum;
    std::uint32_t total;
    std::uint16_t work_id;
    std::uint8_t flags;
    std::uint8_t piece;

    std::uint8_t kind() const { return flags & kKindMask; }
};

std::uint32_t get32(const std::uint8_t* p);
std::uint16_t get16(const std::uint8_t* p);
void put32(std::uint8_t* p, std::uint32_t v);
void put16(std::uint8_t* p, std::uint16_t v);

void write_header(std::uint8_t* p, const PacketHeader& h);
PacketHeader read_header(const std::uint8_t* p);

// Number of pieces of a message (1 for an empty one), and the body length of one piece.
std::uint32_t piece_count(std::uint32_t total);
std::uint32_t piece_body_length(std::uint32_t total, std::uint32_t piece);

// The bytes that follow a header on the wire: nothing for keep-alive and closing packets
// without PK_ABORT, 12 for an attach, else the piece's body and the trailer.  -1 when the
// header's sizes cannot be trusted (a total above 510720, a piece index of 64 or more, or a
// piece beyond the last one of its total): the stream cannot be read on from there.
long bytes_after_header(const PacketHeader& h);

// Makes the checksum of a packet of n bytes in place (bit 31 kept) and returns the field.
std::uint32_t make_checksum(std::uint8_t* packet, std::size_t n);
// True when the low 31 bits of the field are the byte sum; the field is left as it was.
bool verify_checksum(const std::uint8_t* packet, std::size_t n);

// The chained XOR over bytes 16.. of a packet of n bytes.
void xor_encipher(std::uint8_t* packet, std::size_t n);
void xor_decipher(std::uint8_t* packet, std::size_t n);

// 0 equal, 1 other tags (compared as text ending at a NUL), 2 same tag and another version,
// 3 same tag and a received version of 0xFFFF.
int compare_ident(std::uint32_t received, std::uint32_t own);

// Builds piece `piece` of a message into `packet` (room for kPacketSize bytes): header,
// body copied from `message` + piece * 7980, trailer, checksum, chained XOR.  Returns the
// packet's length.
std::size_t build_piece(std::uint8_t* packet, std::uint32_t ident, std::uint16_t work_id,
                        std::uint8_t flags, std::uint32_t total, std::uint32_t piece,
                        const std::uint8_t* message, const void* rc4key = nullptr);
// Checksum and cipher of a whole packet of n bytes in place: with a session key ("rc4keys"
// blob) the key's stream over bytes 16.. and bit 31 set, else the chained XOR.
void encipher_packet(std::uint8_t* packet, std::size_t n, const void* rc4key);
// Deciphers bytes 16.. of a packet received with bit 31 set.
void rc4_decipher(std::uint8_t* packet, std::size_t n, const void* rc4key);
// A header-only packet (keep-alive, closing) of 16 bytes; an attach packet of 28.
std::size_t build_header_only(std::uint8_t* packet, std::uint32_t ident, std::uint8_t flags);
std::size_t build_attach(std::uint8_t* packet, std::uint32_t ident, std::uint32_t first,
                         std::uint32_t second);

// What a check of a received packet found.
enum class PacketCheck {
    ok,
    foreign_tag,  // another service tag: nothing after the header was read
    bad_size,     // sizes not to be trusted: the stream is lost
    short_packet, // fewer bytes than the header announces
    bad_checksum,
    bad_trailer,
    key_missing, // enciphered with a session key this side does not have
};

// Checks and deciphers one whole packet as received (header and what follows it) for a
// context of identifier `own` without a session key.  The header is returned in *h.
PacketCheck check_packet(std::uint8_t* packet, std::size_t n, std::uint32_t own, PacketHeader* h);

} // namespace shub
