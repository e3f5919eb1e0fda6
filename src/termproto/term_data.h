// The terminal's per-thread data and the socket-id list.
//
// A terminal is a thread: every export of the protocol layer acts on the calling thread's
// TermThreadData, kept in one thread-local slot.  The network thread, which has no terminal
// data of its own, reaches a connection through the socket-id list: one process-wide list that
// maps a socket-context id to the connection record and to a value the Java bridge attaches.
//
// Lock order of the protocol layer, outermost first: the access lock, the data-received lock,
// the level mutex, the queue locks (destination before source), the list lock.  The list lock
// is the innermost: functions run by CallWithSockData take no other lock.  The error-text lock
// is only ever taken alone.
#pragma once

#include "termproto/message_queue.h"
#include "termproto/termproto.h"

#include <cstdint>

namespace zplat {
class Event;
class OwnedMutex;
} // namespace zplat
struct NetLayerData;

struct TermThreadData {
    std::int32_t socket_id;   // the message channel's context, 0 until the login binds it
    NetLayerData* connection; // the connection record
    std::uint8_t have_token;
    std::uint8_t delayed;
    zplat::OwnedMutex* level_mutex; // owned; closed with the protocol layer
    zplat::Event* wake_event;       // the caller's
    MessageQueue delayed_queue;
    MessageQueue* side_queue; // FLAG_MULTI_PROC messages, made on demand
    std::int32_t launcher_id;
    std::int32_t logic_id;
    std::int32_t logic_number;
    std::uint8_t logged_in;
    char launcher_address[51];
    std::int32_t launcher_port;
    char connect_host[51];
    char transport[32];
    std::uint8_t explicit_launcher_data;
    void* server_certificate; // a whole DER file, owned
    std::uint32_t server_certificate_size;
    void* bridge_context;                      // the Java bridge's, owned by it
    void (*bridge_free)(void* bridge_context); // frees it when the thread ends
    std::uint32_t last_batch_first_number;
};

// One node's record of the socket-id list.
struct SockListRecord {
    std::int32_t id;
    NetLayerData* connection;
    std::uint64_t* cell;                  // a value the Java bridge attaches
    void (*release)(std::uint64_t* cell); // releases it when the node goes
};

using SockDataFunc = std::intptr_t (*)(SockListRecord* record, std::intptr_t value);

TermThreadData* GetTermThreadData() noexcept;
// Runs `func` (when given) under the list lock on the record of `id`, made when the id is new;
// its result, or 0 for id 0 (logged, nothing made).
std::intptr_t CallWithSockData(std::int32_t id, SockDataFunc func, std::intptr_t value) noexcept;
void RemoveSockData(std::int32_t id) noexcept;
// Binds the calling thread's connection record to the context `id`.
void BindSocketToThread(std::int32_t id) noexcept;
void FreeTermThreadData(TermThreadData* data) noexcept;

// For tests: the list's node count, and whether the library's set-up failed.
int SockListCount() noexcept;
bool TermDataLoadFailed() noexcept;
