#include "testing/netpeer/packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace netpeer {

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void append16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

PacketHeader parse_header(const uint8_t* p) {
    PacketHeader h;
    h.ident = get32(p);
    h.checksum = get32(p + 4);
    h.total = get32(p + 8);
    h.work_id = get16(p + 12);
    h.flags = p[14];
    h.piece = p[15];
    return h;
}

void write_header(uint8_t* p, const PacketHeader& h) {
    put32(p, h.ident);
    put32(p + 4, h.checksum);
    put32(p + 8, h.total);
    put16(p + 12, h.work_id);
    p[14] = h.flags;
    p[15] = h.piece;
}

size_t piece_count(uint32_t total) {
    return total == 0 ? 1 : (total + kPieceBody - 1) / kPieceBody;
}

size_t piece_body_length(uint32_t total, uint8_t piece) {
    uint64_t start = uint64_t(piece) * kPieceBody;
    if (start >= total)
        return 0;
    uint64_t left = total - start;
    return left < kPieceBody ? size_t(left) : kPieceBody;
}

std::optional<size_t> bytes_after_header(const PacketHeader& h) {
    uint8_t kind = h.kind();
    if ((kind == PK_KEEPALIVE || kind == PK_CLOSING) && !h.abort())
        return 0;
    if (kind == PK_ATTACH)
        return kAttachBody;
    if (h.total > kMaxMessage || h.piece >= kMaxPieces)
        return std::nullopt;
    // Only the empty message has a piece that starts at its total.
    if (uint64_t(h.piece) * kPieceBody >= h.total && !(h.total == 0 && h.piece == 0))
        return std::nullopt;
    return piece_body_length(h.total, h.piece) + kTrailerSize;
}

uint32_t byte_sum(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}

namespace {
uint32_t sum_without_field(const Bytes& packet) {
    uint32_t s = byte_sum(packet.data(), packet.size());
    if (packet.size() >= 8)
        s -= byte_sum(packet.data() + 4, 4);
    return s & 0x7FFFFFFF;
}
} // namespace

void make_checksum(Bytes& packet) {
    uint32_t bit = get32(packet.data() + 4) & kEncipheredBit;
    put32(packet.data() + 4, sum_without_field(packet) | bit);
}

bool verify_checksum(const Bytes& packet) {
    if (packet.size() < kHeaderSize)
        return false;
    return (get32(packet.data() + 4) & 0x7FFFFFFF) == sum_without_field(packet);
}

void xor_encipher(Bytes& packet) {
    uint8_t key = packet[4];
    for (size_t i = kHeaderSize; i < packet.size(); ++i) {
        packet[i] ^= key;
        key = packet[i];
    }
}

void xor_decipher(Bytes& packet) {
    uint8_t key = packet[4];
    for (size_t i = kHeaderSize; i < packet.size(); ++i) {
        uint8_t received = packet[i];
        packet[i] ^= key;
        key = received;
    }
}

void seal(Bytes& packet, const SessionKey* key, uint32_t checksum_delta, bool force_plain) {
    PacketHeader h = parse_header(packet.data());
    bool with_key =
        key && !force_plain && ((h.kind() != PK_SETUP && h.kind() != PK_ATTACH) || h.abort());
    uint32_t field = get32(packet.data() + 4) & ~kEncipheredBit;
    put32(packet.data() + 4, field | (with_key ? kEncipheredBit : 0));
    make_checksum(packet);
    if (checksum_delta) {
        uint32_t c = get32(packet.data() + 4);
        put32(packet.data() + 4, (c & kEncipheredBit) | ((c + checksum_delta) & 0x7FFFFFFF));
    }
    if (with_key) {
        if (packet.size() > kHeaderSize)
            rc4_crypt(*key, packet.data() + kHeaderSize, packet.size() - kHeaderSize);
    } else {
        xor_encipher(packet);
    }
}

Bytes build_packet(const PacketSpec& spec, const SessionKey* key) {
    // Sized once for header, body and trailer (appending to a 16-byte vector also drew a false
    // out-of-bounds warning from GCC 12 in optimised builds).
    Bytes p;
    p.reserve(kHeaderSize + spec.body.size() + 4);
    p.resize(kHeaderSize);
    PacketHeader h;
    h.ident = spec.ident;
    h.total = spec.total;
    h.work_id = spec.work_id;
    h.flags = spec.flags;
    h.piece = spec.piece;
    write_header(p.data(), h);
    p.insert(p.end(), spec.body.begin(), spec.body.end());
    if (spec.trailer)
        append32(p, spec.trailer_value.value_or(spec.ident));
    seal(p, key, spec.checksum_delta, spec.force_plain);
    return p;
}

Bytes build_keepalive(uint32_t ident, bool last) {
    PacketSpec s;
    s.ident = ident;
    s.flags = PK_KEEPALIVE | (last ? PK_LAST : 0);
    s.trailer = false;
    return build_packet(s, nullptr);
}

Bytes build_closing(uint32_t ident, bool last) {
    PacketSpec s;
    s.ident = ident;
    s.flags = PK_CLOSING | (last ? PK_LAST : 0);
    s.trailer = false;
    return build_packet(s, nullptr);
}

Bytes build_attach(uint32_t ident, uint32_t first, uint32_t second, uint32_t third) {
    PacketSpec s;
    s.ident = ident;
    s.total = kAttachBody;
    s.flags = PK_ATTACH;
    s.trailer = false;
    append32(s.body, first);
    append32(s.body, second);
    append32(s.body, third);
    return build_packet(s, nullptr);
}

std::vector<Bytes> build_message(uint32_t ident, uint16_t work_id, uint8_t kind_and_flags,
                                 const Bytes& message, const SessionKey* key) {
    std::vector<Bytes> out;
    size_t n = piece_count(uint32_t(message.size()));
    for (size_t k = 0; k < n; ++k) {
        PacketSpec s;
        s.ident = ident;
        s.total = uint32_t(message.size());
        s.work_id = work_id;
        s.flags = kind_and_flags;
        s.piece = uint8_t(k);
        size_t start = k * kPieceBody;
        size_t len = piece_body_length(s.total, s.piece);
        s.body.assign(message.begin() + start, message.begin() + start + len);
        out.push_back(build_packet(s, key));
    }
    return out;
}

Packet decode_packet(const Bytes& wire, const SessionKey* key) {
    Packet out;
    if (wire.size() < kHeaderSize)
        return out;
    out.header = parse_header(wire.data());
    Bytes p = wire;
    if (out.header.enciphered()) {
        if (key) {
            if (p.size() > kHeaderSize)
                rc4_crypt(*key, p.data() + kHeaderSize, p.size() - kHeaderSize);
        } else {
            out.key_missing = true;
        }
    } else {
        xor_decipher(p);
    }
    out.checksum_ok = !out.key_missing && verify_checksum(p);
    uint8_t kind = out.header.kind();
    bool has_trailer = !(kind == PK_ATTACH ||
                         ((kind == PK_KEEPALIVE || kind == PK_CLOSING) && !out.header.abort()));
    if (has_trailer) {
        if (p.size() >= kHeaderSize + kTrailerSize) {
            out.trailer = get32(p.data() + p.size() - kTrailerSize);
            out.body.assign(p.begin() + kHeaderSize, p.end() - kTrailerSize);
        }
        out.trailer_ok = out.trailer && *out.trailer == out.header.ident;
    } else {
        out.body.assign(p.begin() + kHeaderSize, p.end());
        out.trailer_ok = true;
    }
    return out;
}

Bytes encode_setup(const SessionSetup& s) {
    Bytes b;
    append32(b, s.icntx);
    append32(b, s.maxdisconnect);
    append32(b, uint32_t(s.blob.size()));
    append32(b, uint32_t(s.status));
    b.insert(b.end(), s.blob.begin(), s.blob.end());
    return b;
}

std::optional<SessionSetup> decode_setup(const Bytes& body) {
    if (body.size() < 16)
        return std::nullopt;
    SessionSetup s;
    s.icntx = get32(body.data());
    s.maxdisconnect = get32(body.data() + 4);
    uint32_t n = get32(body.data() + 8);
    s.status = int32_t(get32(body.data() + 12));
    if (body.size() != 16 + uint64_t(n))
        return std::nullopt;
    s.blob.assign(body.begin() + 16, body.end());
    return s;
}

namespace {
const char kSrc4Tag[8] = {'s', 'r', 'c', '4', 'k', 'e', 'y', 0};
const char kRc4Tag[8] = {'r', 'c', '4', 'k', 'e', 'y', 's', 0};
} // namespace

Bytes make_src4key(const Bytes& wrapped) {
    Bytes b(kSrc4Tag, kSrc4Tag + 8);
    append32(b, uint32_t(wrapped.size()));
    append32(b, 16);
    b.insert(b.end(), wrapped.begin(), wrapped.end());
    return b;
}

std::optional<Bytes> split_src4key(const Bytes& blob) {
    if (blob.size() < 16 || std::memcmp(blob.data(), kSrc4Tag, 8) != 0)
        return std::nullopt;
    uint32_t n = get32(blob.data() + 8);
    if (blob.size() != 16 + uint64_t(n) || get32(blob.data() + 12) != 16)
        return std::nullopt;
    return Bytes(blob.begin() + 16, blob.end());
}

Bytes make_rc4keys(const SessionKey& key) {
    Bytes b(kRc4Tag, kRc4Tag + 8);
    append32(b, 16);
    b.insert(b.end(), key.begin(), key.end());
    return b;
}

std::optional<AttachBody> decode_attach(const Bytes& body) {
    if (body.size() != kAttachBody)
        return std::nullopt;
    return AttachBody{get32(body.data()), get32(body.data() + 4), get32(body.data() + 8)};
}

Bytes encode_ft_request(const FtRequest& r) {
    Bytes b;
    append32(b, kFtRequestMagic);
    append32(b, r.offset);
    b.insert(b.end(), r.name.begin(), r.name.end());
    b.push_back(0);
    return b;
}

std::optional<FtRequest> decode_ft_request(const Bytes& m) {
    if (m.size() < 9 || get32(m.data()) != kFtRequestMagic)
        return std::nullopt;
    auto nul = std::find(m.begin() + 8, m.end(), uint8_t(0));
    if (nul == m.end())
        return std::nullopt;
    return FtRequest{get32(m.data() + 4), std::string(m.begin() + 8, nul)};
}

Bytes encode_ft_reply(const FtReply& r) {
    Bytes b;
    append32(b, kFtReplyMagic);
    append32(b, uint32_t(r.data.size()));
    append32(b, r.more);
    append32(b, uint32_t(r.status));
    b.insert(b.end(), r.data.begin(), r.data.end());
    return b;
}

std::optional<FtReply> decode_ft_reply(const Bytes& m) {
    if (m.size() < 16 || get32(m.data()) != kFtReplyMagic)
        return std::nullopt;
    uint32_t len = get32(m.data() + 4);
    if (m.size() < 16 + uint64_t(len))
        return std::nullopt;
    FtReply r;
    r.more = get32(m.data() + 8);
    r.status = int32_t(get32(m.data() + 12));
    r.data.assign(m.begin() + 16, m.begin() + 16 + len);
    return r;
}

std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", p[i]);
        s += buf;
    }
    return s;
}

} // namespace netpeer
