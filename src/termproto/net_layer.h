// The connection record of a terminal thread: its queues toward and from the network thread,
// the network error code, the last launcher or network error with its text, and the accessors
// through which the network thread reaches the record by socket-context id (term_data.h).
#pragma once

#include "termproto/message_queue.h"
#include "termproto/term_data.h"
#include "termproto/termproto.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zplat {
class Semaphore;
}

// Called whenever the network error code is set, after the list lock is left (the callback may
// take it again): `record` is a copy of the connection's record whose cell holds a copy of the
// cell's value at the time the code was stored.
using NetErrorFunc = void (*)(SockListRecord* record, std::int32_t code, std::intptr_t a,
                              std::intptr_t b);

struct NetLayerData {
    std::uint8_t detached; // no socket-id list record refers to it
    MessageQueue partial;  // the peer's unfinished multi-frame transfer; lock only
    MessageQueue complete; // received batches not yet split; no lock
    MessageQueue send;     // packed batches for the network thread
    std::atomic<std::int32_t> network_error;
    zplat::Event* wake_event;       // the terminal thread's, not owned
    zplat::OwnedMutex* level_mutex; // not owned
    std::atomic<std::uint8_t> peer_multi_frame;
    std::atomic<std::int32_t> data_received;
    zplat::Semaphore* gate; // 1 of 1
    std::atomic<std::uint32_t> last_send_tick;
    std::atomic<std::uint8_t> connected;
    QueueLevel* current_level;
    std::atomic<std::uint8_t> stop;
    std::uint8_t first_delivery;
    std::int32_t last_error_code; // under error_text_lock
    char last_error_text[100];    // under error_text_lock
    std::mutex error_text_lock;
    std::uint8_t hook_installed;
    NetErrorFunc net_error_func;
    std::recursive_mutex data_received_lock;
    std::int32_t frames_left;
    NetLayerData* next_live; // the process's live records
    // Set when the protocol layer closed under a running network thread: the level stack and
    // the level mutex could not be freed then and go with the record.
    QueueLevel* closed_levels;
    std::uint8_t owns_level_mutex;
    // A record still bound when its terminal thread ended belongs to the network thread,
    // which frees it when the socket service ends the context; whichever of the two comes
    // last frees it.  Both under the list lock.
    std::uint8_t terminal_gone;
    std::uint8_t service_ended;
};

// The network error codes.
inline constexpr std::int32_t kNetErrorNone = 0;
inline constexpr std::int32_t kNetErrorBadFrame = -16;
inline constexpr std::int32_t kNetErrorClosed = -19;
inline constexpr std::int32_t kNetErrorNoRecord = -10;

// Record life (the protocol layer's start and end).
int CreateNetLayer(zplat::Event* wake, zplat::OwnedMutex* level_mutex) noexcept;
void CloseNetLayer() noexcept;
// Frees a record and what it still holds (the thread data does this at thread end).
void FreeNetLayerRecord(NetLayerData* record) noexcept;
// The socket service has ended the context `icntx`: frees its record when the terminal thread
// is gone already.
void NetServiceEnded(std::int32_t icntx) noexcept;

NetThreadStateFunc GetNetThreadStateFunc() noexcept;
void InstallLauncherErrorHook(NetLayerData* record) noexcept;
std::uint8_t LauncherErrorHook(const std::uint32_t* icntx, void* user, int op, int nerr,
                               const std::uintptr_t* extra) noexcept;
void SetErrorText(std::uint32_t icntx, std::int32_t code, const char* text) noexcept;
void RegisterNetErrorFunc(std::int32_t icntx, NetErrorFunc func) noexcept;
// Sets the network error code of the context's record and calls its network-error callback.
void SetNetErrorCode(std::int32_t icntx, std::int32_t code, std::intptr_t a = 0,
                     std::intptr_t b = 0) noexcept;

// The record a socket context names as its id, when it is one of the process's live records.
NetLayerData* NetRecordOfContext(std::uint32_t icntx) noexcept;

// Accessors by socket-context id, each under the list lock; without a record they log and
// give 0 / nullptr.
std::uint32_t NetLastSendTick(std::int32_t icntx) noexcept;
void NetSetLastSendTick(std::int32_t icntx, std::uint32_t tick) noexcept;
MessageQueue* NetCompleteQueue(std::int32_t icntx) noexcept;
MessageQueue* NetSendQueue(std::int32_t icntx) noexcept;
zplat::OwnedMutex* NetLevelMutex(std::int32_t icntx) noexcept;
bool NetSetWakeEvent(std::int32_t icntx) noexcept;
bool NetPeerMultiFrame(std::int32_t icntx) noexcept;
void NetSetPeerMultiFrame(std::int32_t icntx, bool on) noexcept;
void NetDataReceivedAdd(std::int32_t icntx, std::int32_t delta) noexcept;
QueueLevel* NetCurrentLevel(std::int32_t icntx) noexcept;
bool NetConnected(std::int32_t icntx) noexcept;
bool NetStopFlag(std::int32_t icntx) noexcept;
// The level mutex, when the network thread holds it since its first delivery, which it is to
// release now that its service ends; nullptr otherwise.
zplat::OwnedMutex* NetEndLevelHold(std::int32_t icntx) noexcept;
// The lock's address, taken under the list lock; the caller enters and leaves it after the
// list lock is left (nothing under the list lock may take it).
std::recursive_mutex* NetDataReceivedLock(std::int32_t icntx) noexcept;
