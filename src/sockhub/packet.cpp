#include "sockhub/packet.h"

#include "certkit/session_key.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// The byte sum with the checksum field (bytes 4 to 7) counted as 0.  A plain loop over the
// whole packet, which the compiler turns into vector code, then the field taken off.
std::uint32_t byte_sum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += p[i];
    for (std::size_t i = 4; i < 8 && i < n; ++i)
        sum -= p[i];
    return sum;
}

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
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

// Each byte is XORed with the byte enciphered before it: a running XOR.  Sixteen (or eight)
// bytes at a time as a prefix XOR inside the block, which blocks compute independently,
// carried on by the block's last byte.
void xor_encipher(std::uint8_t* packet, std::size_t n) {
    std::uint8_t key = packet[4];
    std::size_t i = kHeaderSize;
#if defined(__SSE2__)
    __m128i carry = _mm_set1_epi8(static_cast<char>(key));
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packet + i));
        x = _mm_xor_si128(x, _mm_slli_si128(x, 1));
        x = _mm_xor_si128(x, _mm_slli_si128(x, 2));
        x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
        x = _mm_xor_si128(x, _mm_slli_si128(x, 8));
        x = _mm_xor_si128(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(packet + i), x);
        // The last byte, in every position.
        __m128i top = _mm_unpackhi_epi8(x, x);
        top = _mm_shufflehi_epi16(top, 0xFF);
        carry = _mm_unpackhi_epi64(top, top);
    }
    key = static_cast<std::uint8_t>(_mm_cvtsi128_si32(carry));
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = load64(packet + i);
        x ^= x << 8;
        x ^= x << 16;
        x ^= x << 32;
        x ^= 0x0101010101010101ull * key;
        store64(packet + i, x);
        key = static_cast<std::uint8_t>(x >> 56);
    }
    for (; i < n; ++i) {
        packet[i] ^= key;
        key = packet[i];
    }
}

// Deciphering needs only the received bytes: each byte is XORed with the received byte
// before it, eight at a time.
void xor_decipher(std::uint8_t* packet, std::size_t n) {
    std::uint8_t last = packet[4];
    std::size_t i = kHeaderSize;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = load64(packet + i);
        store64(packet + i, x ^ ((x << 8) | last));
        last = static_cast<std::uint8_t>(x >> 56);
    }
    for (; i < n; ++i) {
        std::uint8_t received = packet[i];
        packet[i] ^= last;
        last = received;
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
                        const std::uint8_t* message, const void* rc4key) {
    std::uint32_t len = piece_body_length(total, piece);
    write_header(packet, {ident, 0, total, work_id, flags, static_cast<std::uint8_t>(piece)});
    if (len != 0)
        std::memcpy(packet + kHeaderSize, message + static_cast<std::size_t>(piece) * kPieceBody,
                    len);
    put32(packet + kHeaderSize + len, ident);
    std::size_t n = kHeaderSize + len + kTrailerSize;
    encipher_packet(packet, n, (flags & kKindMask) == PK_SETUP ? nullptr : rc4key);
    return n;
}

void encipher_packet(std::uint8_t* packet, std::size_t n, const void* rc4key) {
    if (rc4key == nullptr) {
        put32(packet + 4, 0);
        make_checksum(packet, n);
        xor_encipher(packet, n);
        return;
    }
    // The checksum is made over the plain packet, with bit 31 already saying it is
    // enciphered; the key's stream then runs over body and trailer.
    put32(packet + 4, kEncipheredBit);
    make_checksum(packet, n);
    if (n > kHeaderSize)
        CLRC4Crypt(static_cast<const CLBlob*>(rc4key), packet + kHeaderSize,
                   static_cast<int>(n - kHeaderSize));
}

void rc4_decipher(std::uint8_t* packet, std::size_t n, const void* rc4key) {
    if (n > kHeaderSize)
        CLRC4Crypt(static_cast<const CLBlob*>(rc4key), packet + kHeaderSize,
                   static_cast<int>(n - kHeaderSize));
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
