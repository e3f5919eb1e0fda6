#include "sockhub/packet.h"

#include "testing/netpeer/packet.h"

#include <gtest/gtest.h>

#include <vector>

using namespace shub;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint32_t kIdent = 0x0025435A; // "ZC", version 37

TEST(Packet, HandEncodedGoldenPackets) {
    std::uint8_t p[kPacketSize];
    // Keep-alive: the checksum is the byte sum of the 16 bytes, its own field as 0.
    const Bytes keepalive = {0x5A, 0x43, 0x25, 0x00, 0xCA, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00};
    ASSERT_EQ(build_header_only(p, kIdent, PK_KEEPALIVE), 16u);
    EXPECT_EQ(Bytes(p, p + 16), keepalive);

    // "AB" as message number 1: checksum 0x20A, then the chained XOR from key byte 0x0A.
    const Bytes data = {0x5A, 0x43, 0x25, 0x00, 0x0A, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00,
                        0x00, 0x01, 0x00, 0x00, 0x00, 0x4B, 0x09, 0x53, 0x10, 0x35, 0x35};
    const std::uint8_t ab[] = {'A', 'B'};
    ASSERT_EQ(build_piece(p, kIdent, 1, PK_DATA, 2, 0, ab), data.size());
    EXPECT_EQ(Bytes(p, p + data.size()), data);

    const Bytes attach = {0x5A, 0x43, 0x25, 0x00, 0x17, 0x01, 0x00, 0x00, 0x0C, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x15, 0x15, 0x14, 0x14,
                          0x15, 0x15, 0x14, 0x34, 0x34, 0x34, 0x34, 0x34};
    ASSERT_EQ(build_attach(p, kIdent, 0x00010002, 0x20010001), 28u);
    EXPECT_EQ(Bytes(p, p + 28), attach);

    // And each reads back.
    for (const Bytes& g : {keepalive, data, attach}) {
        Bytes copy = g;
        PacketHeader h;
        EXPECT_EQ(check_packet(copy.data(), copy.size(), kIdent, &h), PacketCheck::ok);
    }
    Bytes copy = data;
    PacketHeader h;
    check_packet(copy.data(), copy.size(), kIdent, &h);
    EXPECT_EQ(copy[16], 'A');
    EXPECT_EQ(copy[17], 'B');
    EXPECT_EQ(h.work_id, 1);
}

TEST(Packet, ChainedXorAndChecksum) {
    std::uint8_t p[18] = {};
    p[4] = 0x10;
    p[16] = 0x41;
    p[17] = 0x42;
    xor_encipher(p, sizeof p);
    EXPECT_EQ(p[16], 0x51);
    EXPECT_EQ(p[17], 0x13);
    xor_decipher(p, sizeof p);
    EXPECT_EQ(p[16], 0x41);
    EXPECT_EQ(p[17], 0x42);

    std::uint8_t q[20];
    for (int i = 0; i < 20; ++i)
        q[i] = 0xFF;
    q[4] = q[5] = q[6] = 0;
    q[7] = 0x80; // bit 31 kept
    std::uint32_t field = make_checksum(q, sizeof q);
    EXPECT_EQ(field, 0x80000000u | (16u * 0xFF));
    EXPECT_TRUE(verify_checksum(q, sizeof q));
    q[19] ^= 1;
    EXPECT_FALSE(verify_checksum(q, sizeof q));
}

TEST(Packet, PieceSizes) {
    EXPECT_EQ(piece_count(0), 1u);
    EXPECT_EQ(piece_count(7980), 1u);
    EXPECT_EQ(piece_count(7981), 2u);
    EXPECT_EQ(piece_count(kMaxMessage), 64u);
    EXPECT_EQ(piece_body_length(7981, 1), 1u);
    EXPECT_EQ(piece_body_length(7980, 0), 7980u);
    EXPECT_EQ(piece_body_length(kMaxMessage, 63), 7980u);
    struct Case {
        std::uint32_t total;
        std::uint8_t flags, piece;
        long after;
    };
    const Case cases[] = {
        {0, PK_DATA, 0, 4},
        {7981, PK_DATA, 1, 5},
        {kMaxMessage, PK_DATA, 63, 7984},
        {kMaxMessage + 1, PK_DATA, 0, -1},
        {100, PK_DATA, 64, -1},
        {7980, PK_DATA, 1, -1},
        {0, PK_KEEPALIVE, 0, 0},
        {0, PK_CLOSING | PK_LAST, 0, 0},
        {12, PK_ATTACH, 0, 12},
        {0, PK_KEEPALIVE | PK_ABORT, 0, 4},
        {8, PK_USERS, 0, 12},
        {0, PK_DATA, 255, -1},
    };
    for (const Case& c : cases) {
        PacketHeader h{kIdent, 0, c.total, 0, c.flags, c.piece};
        EXPECT_EQ(bytes_after_header(h), c.after) << c.total << " " << int(c.piece);
    }
}

TEST(Packet, IdentifierComparison) {
    EXPECT_EQ(compare_ident(kIdent, kIdent), 0);
    EXPECT_EQ(compare_ident(0x0025445A, kIdent), 1);
    EXPECT_EQ(compare_ident(0x0023435A, kIdent), 2);
    EXPECT_EQ(compare_ident(0xFFFF435A, kIdent), 3);
    // Tags compare as text: nothing after a NUL counts.
    EXPECT_EQ(compare_ident(0x0025005A, 0x0025775A), 1);
    EXPECT_EQ(compare_ident(0x00250000, 0x00254300), 0);
}

TEST(Packet, RefusedAndDamagedPackets) {
    std::uint8_t p[kPacketSize];
    const std::uint8_t ab[] = {'A', 'B'};
    std::size_t n = build_piece(p, kIdent, 1, PK_DATA, 2, 0, ab);
    PacketHeader h;
    Bytes bad(p, p + n);
    bad[17] ^= 0x20;
    EXPECT_EQ(check_packet(bad.data(), bad.size(), kIdent, &h), PacketCheck::bad_checksum);
    EXPECT_EQ(check_packet(p, 10, kIdent, &h), PacketCheck::short_packet);
    EXPECT_EQ(check_packet(p, n - 1, kIdent, &h), PacketCheck::short_packet);
    EXPECT_EQ(check_packet(p, n, 0x0025445A, &h), PacketCheck::foreign_tag);
    // Another version of the same tag is read whole; the caller tells it by the ident.
    Bytes copy(p, p + n);
    EXPECT_EQ(check_packet(copy.data(), n, 0x0026435A, &h), PacketCheck::ok);
    // A trailer that is not the ident: rebuilt with the checksum over the wrong trailer.
    std::uint8_t t[kPacketSize];
    n = build_piece(t, kIdent, 1, PK_DATA, 2, 0, ab);
    xor_decipher(t, n);
    put32(t + n - 4, 0x12345678);
    make_checksum(t, n);
    xor_encipher(t, n);
    EXPECT_EQ(check_packet(t, n, kIdent, &h), PacketCheck::bad_trailer);
    // A total the stream cannot be read on from.
    write_header(t, {kIdent, 0, kMaxMessage + 1, 1, PK_DATA, 0});
    EXPECT_EQ(check_packet(t, kPacketSize, kIdent, &h), PacketCheck::bad_size);
    write_header(t, {kIdent, kEncipheredBit, 2, 1, PK_DATA, 0});
    EXPECT_EQ(check_packet(t, 22, kIdent, &h), PacketCheck::key_missing);
}

// Both directions against the peer's codec, for the sizes that matter and every kind.
TEST(Packet, RoundTripsWithThePeersCodec) {
    for (std::uint32_t size : {0u, 1u, 7980u, 7981u, kMaxMessage}) {
        Bytes message(size);
        for (std::uint32_t i = 0; i < size; ++i)
            message[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        for (std::uint8_t kind : {PK_DATA, PK_USERS, PK_SETUP}) {
            for (std::uint8_t last : {std::uint8_t{0}, PK_LAST}) {
                std::uint8_t flags = kind | last;
                // Ours to the peer.
                Bytes got;
                std::uint32_t pieces = piece_count(size);
                for (std::uint32_t k = 0; k < pieces; ++k) {
                    std::uint8_t p[kPacketSize];
                    std::size_t n = build_piece(p, kIdent, 77, flags, size, k, message.data());
                    netpeer::Packet d = netpeer::decode_packet(Bytes(p, p + n), nullptr);
                    ASSERT_TRUE(d.checksum_ok) << size << " piece " << k;
                    ASSERT_TRUE(d.trailer_ok);
                    EXPECT_EQ(d.header.piece, k);
                    EXPECT_EQ(d.header.flags, flags);
                    EXPECT_EQ(d.header.work_id, 77);
                    EXPECT_EQ(d.header.total, size);
                    got.insert(got.end(), d.body.begin(), d.body.end());
                }
                EXPECT_EQ(got, message) << size;
                // The peer's to ours.
                std::vector<Bytes> wire =
                    netpeer::build_message(kIdent, 78, flags, message, nullptr);
                ASSERT_EQ(wire.size(), pieces);
                Bytes back;
                for (Bytes& w : wire) {
                    PacketHeader h;
                    ASSERT_EQ(check_packet(w.data(), w.size(), kIdent, &h), PacketCheck::ok);
                    EXPECT_EQ(h.flags, flags);
                    EXPECT_EQ(h.work_id, 78);
                    std::uint32_t len = piece_body_length(h.total, h.piece);
                    back.insert(back.end(), w.begin() + 16, w.begin() + 16 + len);
                }
                EXPECT_EQ(back, message) << size;
            }
        }
    }
    // Header-only and attach packets.
    for (std::uint8_t flags : {PK_KEEPALIVE, std::uint8_t(PK_KEEPALIVE | PK_LAST), PK_CLOSING,
                               std::uint8_t(PK_CLOSING | PK_LAST)}) {
        std::uint8_t p[16];
        build_header_only(p, kIdent, flags);
        netpeer::Packet d = netpeer::decode_packet(Bytes(p, p + 16), nullptr);
        EXPECT_TRUE(d.checksum_ok);
        EXPECT_EQ(d.header.flags, flags);
        Bytes theirs = (flags & PK_KEEPALIVE) ? netpeer::build_keepalive(kIdent, flags & PK_LAST)
                                              : netpeer::build_closing(kIdent, flags & PK_LAST);
        EXPECT_EQ(theirs, Bytes(p, p + 16));
    }
    std::uint8_t p[28];
    build_attach(p, kIdent, 0x11, 0x22);
    netpeer::Packet d = netpeer::decode_packet(Bytes(p, p + 28), nullptr);
    EXPECT_TRUE(d.checksum_ok);
    auto a = netpeer::decode_attach(d.body);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->first, 0x11u);
    EXPECT_EQ(a->second, 0x22u);
    Bytes theirs = netpeer::build_attach(kIdent, 0x33, 0x44);
    PacketHeader h;
    ASSERT_EQ(check_packet(theirs.data(), theirs.size(), kIdent, &h), PacketCheck::ok);
    EXPECT_EQ(get32(theirs.data() + 16), 0x33u);
    EXPECT_EQ(get32(theirs.data() + 20), 0x44u);
}

} // namespace
