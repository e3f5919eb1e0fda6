#include "termproto/frame_transport.h"

#include "basekit/diag_log.h"
#include "platform/owned_mutex.h"
#include "platform/semaphore.h"
#include "platform/tick_count.h"
#include "taskgate/taskgate.h"
#include "termproto/net_layer.h"
#include "termproto/term_data.h"
#include "termproto/term_pl.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr char kTermsiec[] = "..\\..\\ck\\n\\t\\termsiec";
constexpr char kLncomcli[] = "ck/n/t/lncomcli";
constexpr std::uint32_t kHeader = sizeof(FrameHeader);
constexpr std::uint16_t kKnownSequence = FRAME_SINGLE | FRAME_MORE | FRAME_EMPTY | FRAME_LAST;
constexpr std::int32_t kKeepAliveSeconds = 15;
constexpr std::int32_t kTimeOutPeriodSeconds = 1;
// The wait for outgoing data is cut into slices, so that a closed connection does not keep the
// network thread for the rest of a minute.
constexpr std::uint32_t kWaitSliceMs = 100;

// Log lines of the frames the layer cannot read.
constexpr int kLineShortFrame = 590;
constexpr int kLineBadLength = 595;
constexpr int kLineNoInflate = 602;
constexpr int kLineBatchTooLong = 608;
constexpr int kLineUnknownFlags = 640;
constexpr int kLinePartialPut = 650;
constexpr int kLineBatchTooBig = 660;
constexpr int kLineTransferTooLong = 670;

// The most batches one multi-frame transfer of the peer may hold before it is delivered. With
// a batch of at most MSG_MAX_BATCH bytes this bounds an unfinished transfer at about 60 MiB,
// far beyond the largest answer a logic sends in one turn; a peer that keeps sending
// FRAME_MORE past it has its transfer dropped like an unreadable frame.
constexpr std::int32_t kMaxTransferBatches = 4096;

std::atomic<std::uint32_t> g_idle_wait_ms{kFrameIdleWaitMs};

std::uint16_t u16_at(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint32_t u32_at(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool take(zplat::OwnedMutex* m) {
    zplat::WaitResult r = m->wait(zplat::kInfinite);
    return r == zplat::WaitResult::signaled || r == zplat::WaitResult::abandoned;
}

void no_waiter(void*) {}

// Empties the partial queue: a transfer that cannot be completed must not be delivered later.
void abandon_transfer(NetLayerData* r, std::int32_t id) {
    static thread_local std::uint8_t drop[MSG_MAX_QUEUE_ENTRY];
    while (QueueCount(&r->partial) > 0 &&
           QueueGet(&r->partial, drop, sizeof drop, true, nullptr, nullptr) > 0) {
    }
    NetSetPeerMultiFrame(id, false);
}

// A frame the layer cannot read: logged, the network error -16, the connection goes on.
void drop_frame(NetLayerData* r, std::int32_t id, int line, bool of_transfer) {
    SaveToLog(1, "%s(%d)", kTermsiec, line);
    if (of_transfer)
        abandon_transfer(r, id);
    SetNetErrorCode(id, kNetErrorBadFrame);
}

// Splits the complete batches into the terminal's current level; where the gate is due, waits
// for the terminal's acknowledgement of the previous delivery, then counts this one and wakes
// the terminal.  The caller holds the access lock and not the data-received lock.
void deliver(NetLayerData* r, std::uint32_t icntx, bool gate_always, const std::uint8_t* batch,
             std::uint32_t length, bool merge_partial) {
    auto id = static_cast<std::int32_t>(icntx);
    std::recursive_mutex* dr = NetDataReceivedLock(id);
    if (!dr)
        return;
    std::uint8_t passed = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(*dr);
        if (merge_partial)
            QueueMerge(&r->complete, &r->partial);
        else if (QueuePut(&r->complete, batch, length, false, false) != 0)
            SaveToLog(1, "%s(%d)", kTermsiec, kLinePartialPut);
        RecvMessagesFromLog(&passed, icntx);
    }
    if (!gate_always && !passed)
        return;
    ImpSignalAccess();
    if (r->gate)
        r->gate->wait(zplat::kInfinite);
    ImpWaitForAccess();
    {
        std::lock_guard<std::recursive_mutex> hold(*dr);
        NetDataReceivedAdd(id, 1);
    }
    // Woken only once the lock is free: the first thing the terminal does is take it to
    // acknowledge, and woken under it, it would at once wait for this thread again.  The count
    // is in before the wake, so the terminal finds the delivery whatever the order.
    NetSetWakeEvent(id);
}

// Waits (at most the idle period, in slices) for a batch in the send queue; false when none
// came or the connection was closed meanwhile.
bool wait_for_batch(NetLayerData* r, std::int32_t id) {
    std::uint32_t total = g_idle_wait_ms.load();
    for (std::uint32_t waited = 0; waited < total; waited += kWaitSliceMs) {
        std::uint32_t slice = total - waited < kWaitSliceMs ? total - waited : kWaitSliceMs;
        if (r->send.fill && r->send.fill->wait(slice) == zplat::WaitResult::signaled)
            return true;
        if (!r->connected.load() || !IsValidSockCntx(static_cast<std::uint32_t>(id)))
            return false;
    }
    return false;
}

// Takes the next batch into `payload` (at most `capacity` bytes): the terminal's, or the
// filler message when none came within the idle period.  Its length.
std::uint32_t next_batch(NetLayerData* r, std::int32_t id, std::uint8_t* payload,
                         std::uint32_t capacity, bool* no_compress) {
    std::int32_t n = QueueGet(&r->send, payload, capacity, true, no_waiter, nullptr, no_compress);
    if (n == 0) {
        wait_for_batch(r, id);
        // A queue still empty runs the empty-queue hook: the filler message.
        n = QueueGet(&r->send, payload, capacity, true, no_waiter, nullptr, no_compress);
    }
    if (n < 0 || static_cast<std::uint32_t>(n) > capacity) {
        // Packing never makes such a batch; the frame must not carry a cut one.
        SaveToLog(1, "%s(%d)", kTermsiec, kLineBatchTooBig);
        return 0;
    }
    return static_cast<std::uint32_t>(n);
}

// Compresses the batch in place when zlib makes it shorter.
bool compress_batch(std::uint8_t* payload, std::uint32_t* length) {
    static thread_local std::uint8_t scratch[kFrameMaxInflated];
    uLongf out = *length;
    if (compress(scratch, &out, payload, *length) != Z_OK || out >= *length)
        return false;
    std::memcpy(payload, scratch, out);
    *length = static_cast<std::uint32_t>(out);
    return true;
}

} // namespace

int RecvFrameFromLog(SockRecvInfo* info) noexcept {
    if (!info)
        return 0;
    std::uint32_t icntx = info->icntx;
    auto id = static_cast<std::int32_t>(icntx);
    if (!NetConnected(id) || !IsValidSockCntx(icntx))
        return 0;
    NetLayerData* r = NetRecordOfContext(icntx);
    if (!r)
        return 0;
    const auto* p = static_cast<const std::uint8_t*>(info->data);
    std::uint32_t received = p ? info->length : 0;
    bool peer_transfer = NetPeerMultiFrame(id);
    if (received < kHeader) {
        drop_frame(r, id, kLineShortFrame, peer_transfer);
        return 0;
    }
    if (u32_at(p) != kFrameMagic)
        return 0;
    std::uint16_t length = u16_at(p + 4);
    std::uint16_t flags = u16_at(p + 6);
    bool of_transfer = peer_transfer || (flags & (FRAME_MORE | FRAME_LAST)) != 0;
    if (length < kHeader || length > received) {
        drop_frame(r, id, kLineBadLength, of_transfer);
        return 0;
    }
    const std::uint8_t* batch = p + kHeader;
    std::uint32_t batch_length = length - kHeader;
    static thread_local std::uint8_t inflated[kFrameMaxInflated];
    if (flags & FRAME_ZLIB) {
        uLongf out = sizeof inflated;
        if (uncompress(inflated, &out, batch, batch_length) != Z_OK) {
            drop_frame(r, id, kLineNoInflate, of_transfer);
            return 0;
        }
        batch = inflated;
        batch_length = static_cast<std::uint32_t>(out);
    }
    if (batch_length > MSG_MAX_BATCH) {
        // The splitter reads batches through a buffer of this size.
        drop_frame(r, id, kLineBatchTooLong, of_transfer);
        return 0;
    }
    if (flags & FRAME_SINGLE) {
        deliver(r, icntx, false, batch, batch_length, false);
    } else if (flags & FRAME_MORE) {
        if (QueueCount(&r->partial) >= kMaxTransferBatches) {
            drop_frame(r, id, kLineTransferTooLong, true);
            return 0;
        }
        if (QueuePut(&r->partial, batch, batch_length, true, false) != 0)
            SaveToLog(1, "%s(%d)", kTermsiec, kLinePartialPut);
        NetSetPeerMultiFrame(id, true);
    } else if (flags & FRAME_LAST) {
        if (QueuePut(&r->partial, batch, batch_length, true, false) != 0)
            SaveToLog(1, "%s(%d)", kTermsiec, kLinePartialPut);
        NetSetPeerMultiFrame(id, false);
        deliver(r, icntx, true, nullptr, 0, true);
    } else if (!(flags & kKnownSequence)) {
        SaveToLog(1, "%s(%d)", kTermsiec, kLineUnknownFlags);
        SetNetErrorCode(id, kNetErrorBadFrame);
    }
    return 0;
}

int SendFrameToLog(SockSendInfo* info) noexcept {
    if (!info)
        return 0;
    std::uint32_t capacity = info->length;
    info->length = 0;
    std::uint32_t icntx = info->icntx;
    auto id = static_cast<std::int32_t>(icntx);
    auto* frame = static_cast<std::uint8_t*>(info->data);
    if (!frame || capacity < kHeader || !IsValidSockCntx(icntx))
        return 0;
    NetLayerData* r = NetRecordOfContext(icntx);
    if (!r)
        return 0;
    std::uint16_t flags = 0;
    std::uint32_t payload = 0;
    if (NetPeerMultiFrame(id)) {
        flags = FRAME_EMPTY;
    } else {
        // The network thread holds the level mutex from its first delivery on; before that
        // it has nothing to give up, and must not take a count it would keep.
        bool holds_levels = r->first_delivery == 0;
        zplat::OwnedMutex* levels = holds_levels ? NetLevelMutex(id) : nullptr;
        ImpSignalAccess();
        if (levels)
            levels->release();
        std::uint32_t room = capacity - kHeader;
        if (room > MSG_MAX_BATCH)
            room = MSG_MAX_BATCH;
        bool no_compress = false;
        payload = next_batch(r, id, frame + kHeader, room, &no_compress);
        if (!no_compress && payload >= kFrameCompressFrom &&
            compress_batch(frame + kHeader, &payload))
            flags |= FRAME_ZLIB;
        if (levels)
            take(levels);
        ImpWaitForAccess();
        if (r->frames_left == 0) {
            r->frames_left = QueueCount(&r->send);
            flags |= r->frames_left == 0 ? FRAME_SINGLE : FRAME_MORE;
        } else {
            r->frames_left -= 1;
            flags |= r->frames_left == 0 ? FRAME_LAST : FRAME_MORE;
        }
    }
    FrameHeader h{kFrameMagic, static_cast<std::uint16_t>(kHeader + payload), flags};
    std::memcpy(frame, &h, sizeof h);
    info->length = kHeader + payload;
    NetSetLastSendTick(id, zplat::tick_count());
    return 0;
}

void CloseLogConnection(std::uint32_t icntx, std::uint64_t) noexcept {
    auto id = static_cast<std::int32_t>(icntx);
    SetNetErrorCode(id, kNetErrorClosed);
    NetSetWakeEvent(id);
    // The service ends: its hold of the level mutex goes (a release by a thread that does not
    // own it changes nothing).
    if (zplat::OwnedMutex* levels = NetEndLevelHold(id))
        levels->release();
    // The last use of the record on this thread: a terminal already gone leaves it to us.
    NetServiceEnded(id);
}

int NetTimeOutFunc(std::uint32_t icntx, int reason, int) noexcept {
    auto id = static_cast<std::int32_t>(icntx);
    if (NetThreadStateFunc state = GetNetThreadStateFunc()) {
        if (reason == 1)
            state(id, 0, SockCntxIsSSL(icntx) != 0);
        else if (reason == 3)
            state(id, 1, SockCntxIsSSL(icntx) != 0);
    }
    return NetStopFlag(id) ? 1 : 0;
}

int StartMessageChannel(std::uint32_t icntx) noexcept {
    int rc = RunSockCntxAsService(icntx, RecvFrameFromLog, SendFrameToLog, CloseLogConnection,
                                  kFrameMaxSize);
    if (rc != 0)
        SaveToLogF(4, kLncomcli, 752);
    SockCntxKeepAlive(icntx, kKeepAliveSeconds);
    SetOnTimeOutFunc(icntx, NetTimeOutFunc, kTimeOutPeriodSeconds);
    BindSocketToThread(static_cast<std::int32_t>(icntx));
    return rc;
}

void SetFrameIdleWaitForTests(std::uint32_t ms) noexcept {
    g_idle_wait_ms.store(ms ? ms : kFrameIdleWaitMs);
}
