// The frames of the message channel: after the login the launcher's connection is run as a
// service by the socket layer, whose thread (the network thread) hands every received frame to
// RecvFrameFromLog and asks SendFrameToLog for the frame to answer it with.  The exchange is
// strictly alternating, one frame each way; a batch too long for one frame's turn goes as a
// multi-frame transfer (FRAME_MORE ..., FRAME_LAST) that the peer answers with empty frames.
//
// All four callbacks run on the network thread with the access lock held on entry.
// RecvFrameFromLog leaves it only around its wait for the acknowledgement gate, SendFrameToLog
// leaves it and the level mutex only around its wait for outgoing data, and takes the level
// mutex back before the access lock.
#pragma once

#include "sockhub/sockhub.h"

#include <cstdint>

// 8 bytes, little-endian, at the start of every frame.
struct FrameHeader {
    std::uint32_t magic;
    std::uint16_t length; // the frame's bytes, header included
    std::uint16_t flags;
};
static_assert(sizeof(FrameHeader) == 8);

inline constexpr std::uint32_t kFrameMagic = 0x45678723;
inline constexpr std::uint16_t FRAME_SINGLE = 0x0001; // one whole batch, the whole transfer
inline constexpr std::uint16_t FRAME_MORE = 0x0002;   // a batch of a transfer; more follow
inline constexpr std::uint16_t FRAME_EMPTY = 0x0004;  // header only: the peer is in a transfer
inline constexpr std::uint16_t FRAME_LAST = 0x0008;   // the last batch of a transfer
inline constexpr std::uint16_t FRAME_ZLIB = 0x0010;   // the payload is zlib-compressed

inline constexpr std::uint32_t kFrameMaxSize = 15180;     // the service's buffer
inline constexpr std::uint32_t kFrameMaxInflated = 15172; // kFrameMaxSize less the header
inline constexpr std::uint32_t kFrameCompressFrom = 256;  // shorter batches go plain
inline constexpr std::uint32_t kFrameIdleWaitMs = 60000;

// The socket service's callbacks.
int RecvFrameFromLog(SockRecvInfo* info) noexcept;
int SendFrameToLog(SockSendInfo* info) noexcept;
void CloseLogConnection(std::uint32_t icntx, std::uint64_t id) noexcept;
// Called once a second while the service waits for the peer: non-zero stops the service.
int NetTimeOutFunc(std::uint32_t icntx, int reason, int error) noexcept;

// Turns the calling thread's connected launcher context into its message channel: the service
// with the callbacks above, the keep-alive, the time-out hook, and the binding of the thread's
// connection record to the context.  The caller holds the access lock, so the network thread
// sees the binding before its first frame.  The result of RunSockCntxAsService.
int StartMessageChannel(std::uint32_t icntx) noexcept;

// For tests: the wait for outgoing data before the idle frame (kFrameIdleWaitMs unless set).
void SetFrameIdleWaitForTests(std::uint32_t ms) noexcept;
