#include "sockhub/packet.h"

#include <cstring>

namespace shub {

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void write_header(std::uint8_t* p, const PacketHeader& h) {
    put32(p, h.ident);
    put32(p + 4, h.checksum);
    put32(p + 8, h.total);
    put16(p + 12, h.work_id);
    p[14] = h.flags;
    p[15] = h.piece;
}

PacketHeader read_header(const std::uint8_t* p) {
    return {get32(p), get32(p + 4), get32(p + 8), get16(p + 12), p[14], p[15]};
}

std::uint32_t piece_count(std::uint32_t total) {
    return total == 0 ? 1 : (total + kPieceBody - 1) / kPieceBody;
}

std::uint32_t piece_body_length(std::uint32_t total, std::uint32_t piece) {
    std::uint32_t start = piece * kPieceBody;
    if (start >= total)
        return 0;
    std::uint32_t rest = total - start;
    return rest < kPieceBody ? rest : kPieceBody;
}

long bytes_after_header(const PacketHeader& h) {
    std::uint8_t kind = h.kind();
    if ((kind == PK_KEEPALIVE || kind == PK_CLOSING) && (h.flags & PK_ABORT) == 0)
        return 0;
    if (kind == PK_ATTACH)
        return kAttachBody;
    // The body length follows from the total and the piece index, both the peer's: a value
    // out of range would make the length meaningless.
    if (h.total > kMaxMessage || h.piece >= kMaxPieces || h.piece >= piece_count(h.total))
        return -1;
    return static_cast<long>(piece_body_length(h.total, h.piece) + kTrailerSize);
}

namespace {
std::uint32_t byte_sum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (i < 4 || i >= 8)
            sum += p[i];
    return sum;
}
} // namespace

std::uint32_t make_checksum(std::uint8_t* packet, std::size_t n) {
    std::uint32_t bit31 = get32(packet + 4) & kEncipheredBit;
    std::uint32_t field = (byte_sum(packet, n) & 0x7FFFFFFF) | bit31;
    put32(packet + 4, field);
    return field;
}

bool verify_checksum(const std::uint8_t* packet, std::size_t n) {
    return (get32(packet + 4) & 0x7FFFFFFF) == (byte_sum(packet, n) & 0x7FFFFFFF);
}

void xor_encipher(std::uint8_t* packet, std::size_t n) {
    std::uint8_t key = packet[4];
    for (std::size_t i = kHeaderSize; i < n; ++i) {
        packet[i] ^= key;
        key = packet[i];
    }
}

void xor_decipher(std::uint8_t* packet, std::size_t n) {
    std::uint8_t key = packet[4];
    for (std::size_t i = kHeaderSize; i < n; ++i) {
        std::uint8_t received = packet[i];
        packet[i] ^= key;
        key = received;
    }
}

int compare_ident(std::uint32_t received, std::uint32_t own) {
    char a[3] = {static_cast<char>(received), static_cast<char>(received >> 8), 0};
    char b[3] = {static_cast<char>(own), static_cast<char>(own >> 8), 0};
    if (std::strcmp(a, b) != 0)
        return 1;
    if ((received >> 16) == (own >> 16))
        return 0;
    return (received >> 16) == 0xFFFF ? 3 : 2;
}

std::size_t build_piece(std::uint8_t* packet, std::uint32_t ident, std::uint16_t work_id,
                        std::uint8_t flags, std::uint32_t total, std::uint32_t piece,
                        const std::uint8_t* message) {
    std::uint32_t len = piece_body_length(total, piece);
    write_header(packet, {ident, 0, total, work_id, flags, static_cast<std::uint8_t>(piece)});
    if (len != 0)
        std::memcpy(packet + kHeaderSize, message + static_cast<std::size_t>(piece) * kPieceBody,
                    len);
    put32(packet + kHeaderSize + len, ident);
    std::size_t n = kHeaderSize + len + kTrailerSize;
    make_checksum(packet, n);
    xor_encipher(packet, n);
    return n;
}

std::size_t build_header_only(std::uint8_t* packet, std::uint32_t ident, std::uint8_t flags) {
    write_header(packet, {ident, 0, 0, 0, flags, 0});
    make_checksum(packet, kHeaderSize);
    return kHeaderSize;
}

std::size_t build_attach(std::uint8_t* packet, std::uint32_t ident, std::uint32_t first,
                         std::uint32_t second) {
    write_header(packet, {ident, 0, kAttachBody, 0, PK_ATTACH, 0});
    put32(packet + 16, first);
    put32(packet + 20, second);
    put32(packet + 24, 0);
    std::size_t n = kHeaderSize + kAttachBody;
    make_checksum(packet, n);
    xor_encipher(packet, n);
    return n;
}

PacketCheck check_packet(std::uint8_t* packet, std::size_t n, std::uint32_t own, PacketHeader* h) {
    if (n < kHeaderSize)
        return PacketCheck::short_packet;
    *h = read_header(packet);
    if (compare_ident(h->ident, own) == 1)
        return PacketCheck::foreign_tag;
    long after = bytes_after_header(*h);
    if (after < 0)
        return PacketCheck::bad_size;
    if (n < kHeaderSize + static_cast<std::size_t>(after))
        return PacketCheck::short_packet;
    n = kHeaderSize + static_cast<std::size_t>(after);
    if (h->checksum & kEncipheredBit)
        return PacketCheck::key_missing;
    xor_decipher(packet, n);
    if (!verify_checksum(packet, n))
        return PacketCheck::bad_checksum;
    std::uint8_t kind = h->kind();
    bool has_trailer = after != 0 && kind != PK_ATTACH;
    if (has_trailer &&
        (after < static_cast<long>(kTrailerSize) || get32(packet + n - kTrailerSize) != h->ident))
        return PacketCheck::bad_trailer;
    return PacketCheck::ok;
}

} // namespace shub
