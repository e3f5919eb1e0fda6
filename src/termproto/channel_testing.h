// Test support: a terminal thread's side of the message channel as the run loop drives it (the
// wake event, the acknowledgement, the token), over a real socket context that carried one
// request and was then turned into the channel the way the login does it.
#pragma once

#include "platform/event.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"
#include "termproto/frame_transport.h"
#include "termproto/net_layer.h"
#include "termproto/protocol.h"
#include "termproto/term_data.h"
#include "termproto/message_queue.h"
#include "termproto/termproto.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace chan_test {

using Bytes = std::vector<std::uint8_t>;

// The packet identifier of the launcher protocol: tag "ZC", version 37.
inline constexpr std::uint32_t kLauncherIdent = 0x0025435A;

inline Bytes message(std::uint16_t number, std::uint16_t size, std::uint16_t flags = 0,
                     std::uint8_t fill = 0) {
    Bytes m(size, fill);
    MsgHeader h{number, size, flags, 0};
    std::memcpy(m.data(), &h, sizeof h);
    return m;
}

inline MsgHeader header_of(const Bytes& m) {
    MsgHeader h{};
    if (m.size() >= sizeof h)
        std::memcpy(&h, m.data(), sizeof h);
    return h;
}

inline void no_display(char*, std::uint8_t) {}

// One terminal thread's protocol layer; made and used on that thread only.
struct Terminal {
    zplat::Event wake{false, false};
    TermThreadData* data = AllocTermThreadData();
    std::uint32_t id = 0;
    int init = InitProtocolLayer(&wake, no_display);

    bool closed = false;

    ~Terminal() { close(); }
    void close() {
        if (!closed)
            CloseProtocolLayer();
        closed = true;
    }
    NetLayerData* net() const { return data->connection; }

    // Connects to 127.0.0.1:port, sends one request, and turns the connection into the
    // message channel.  The result of the first step that failed, else 0.
    int open_channel(std::uint16_t port) {
        const std::string service = "tcp:" + std::to_string(port);
        std::int32_t seconds = 5;
        ImpWaitForAccess();
        int rc = UsrOpenSockCntx3(&id, nullptr, nullptr, "127.0.0.1", service.c_str(),
                                  reinterpret_cast<std::uintptr_t>(net()), &seconds, 0,
                                  kLauncherIdent, nullptr, 0);
        if (rc == 0) {
            char request[64] = "attach me";
            rc = AddUserWorkSockCntx(id, request, sizeof request, 10);
        }
        if (rc == 0)
            rc = StartMessageChannel(id);
        ImpSignalAccess();
        return rc;
    }

    void acknowledge() {
        EnterDataReceivedCS();
        if (GetLogDataReceived())
            ResetLogDataReceived();
        LeaveDataReceivedCS();
    }

    // Waits (bounded) for a delivery and reads all it brought, taking the token where a
    // message carries it; empty when nothing came or the connection ended.
    std::vector<Bytes> receive(int ms = 120000) {
        std::vector<Bytes> out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        static thread_local std::uint8_t buf[MSG_BUFFER_SIZE];
        while (out.empty()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 ||
                wake.wait(static_cast<std::uint32_t>(left.count())) != zplat::WaitResult::signaled)
                break;
            acknowledge();
            // A peer that closes right after its last frame may end the connection before
            // this thread has taken what it delivered: take the delivered messages first.
            for (;;) {
                std::int32_t n = GetOneMessageFromLog(buf, sizeof buf);
                if (n <= 0)
                    break;
                Bytes m(buf, buf + n);
                if (header_of(m).flags & FLAG_TOKEN)
                    SetHaveToken(1);
                out.push_back(std::move(m));
                acknowledge();
            }
            if (out.empty() && GetNetLayerError() == -19)
                break;
        }
        return out;
    }

    // Waits until the network thread has taken every batch that send() packed and has
    // produced a frame since, which the socket service sends before it lets the access lock go
    // (bounded only against a hang).
    bool wait_sent() {
        for (int waited = 0; waited < 120000; ++waited) {
            if (QueueCount(&net()->send) == 0 && GetLastSendToLogTime() != send_stamp)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::uint32_t send_stamp = 0; // the last frame's time when send() was called

    // Queues the messages and hands them to the network thread.
    int send(const std::vector<Bytes>& messages) {
        send_stamp = GetLastSendToLogTime();
        for (const Bytes& m : messages)
            if (PutOneMessageToLog(m.data()) != 0)
                return -1;
        return SendMessagesToLog();
    }
};

} // namespace chan_test
