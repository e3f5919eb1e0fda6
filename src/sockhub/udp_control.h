// Datagram contexts: the control datagrams between a datagram client and its listener, and the
// client's side of their two exchanges.
//
// A control datagram is a packet header (ident, checksum, payload length, sequence number,
// flags 2, 0), a body {u32 kind (0 connect, 1 check), i32 status, u32 sender's handle, u32
// peer's handle, and for a connect: u16 data port (network order), u16 packet size, u16 count,
// u16 complete, count handles}, and the ident again; checksum and chained XOR as for packets.
// A check is 36 bytes, a connect 44 + 4 x count, at most 204.
#pragma once

#include "sockhub/context_record.h"

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

namespace shub {

inline constexpr std::uint32_t UDP_CONNECT = 0;
inline constexpr std::uint32_t UDP_CHECK = 1;
inline constexpr std::size_t kUdpMaxHandles = 40;
inline constexpr std::size_t kUdpControlMax = 204;

struct UdpControl {
    std::uint16_t seq;
    std::uint8_t flags;
    std::uint32_t kind;
    std::int32_t status;
    std::uint32_t sender;
    std::uint32_t peer;
    std::uint16_t port; // network order
    std::uint16_t packet_size;
    std::uint16_t count;
    std::uint16_t complete;
    std::uint32_t handles[kUdpMaxHandles];
};

// Builds the datagram of `m` (its count cut to 40) into `out` (kUdpControlMax bytes); its
// length.
std::size_t build_control(std::uint8_t* out, std::uint32_t ident, const UdpControl& m);

enum class UdpRead {
    ok,
    too_short,    // fewer bytes than a header
    foreign_tag,  // another service: nothing else was read
    bad_datagram, // length, checksum, kind, count or trailer wrong
};
// Checks and reads a received datagram of n bytes in place (it is deciphered).  `*version`
// says whether the sender's version differs from `own`'s (a foreign tag aside); the datagram
// is still read then.
UdpRead read_control(std::uint8_t* d, std::size_t n, std::uint32_t own, UdpControl* out,
                     bool* version);

// The log line of a datagram that is not the service's, and of one of another format.
void log_foreign_datagram(bool other_version);

// The client's exchange with the listener at `to`: kind 0 connect (0 connected), kind 1 check
// (0 the peer waits for data, 1 it is busy, -3 it is gone); -2 when the time allowed ran out,
// -1 on failure.  The context may be released meanwhile: it is looked up by `icntx`.
inline constexpr int kUdpPeerGone = -3;
int udp_client_exchange(std::uint32_t icntx, const sockaddr_in& to, std::uint32_t kind);

// The errors after which a datagram is taken as lost.
bool lost_datagram_error(int err);
// The wait of a datagram context's receive step, in ms (0: no limit).
std::uint32_t udp_receive_wait(const SockCntx* c);
// A datagram client's wait for data ended without data: checks its peer and sends again or
// waits again.
void udp_repeat_rule(SockCntx* c);

// A datagram socket's receive buffer takes the 64 datagrams of the largest message at once
// (the system may cap it): a message's pieces come as one burst, and what does not fit is lost.
inline constexpr std::uint32_t kDatagramRoom = 1u << 20;
void make_room_for_a_message(SockCntx* c, Socket s);
// The second socket of a datagram client, for the control exchanges; false when it cannot be
// made (reported).
bool open_control_socket(SockCntx* c);
// The connect step of a datagram client (state SOCK_BEFORE_CONNECT).
void udp_connect_step(SockCntx* c);

// For the tests: the process-wide sequence base.
std::uint16_t udp_sequence_base();

} // namespace shub
