// The synchronous call: the host holds the token while it runs, pushes a queue level of its own
// for the request, and serves the logic in the message loop until the count of open calls is
// back where it was, so nested calls complete in reverse order.
#include "evalhost/sync_call.h"

#include "evalhost/message_loop.h"
#include "evalhost/session.h"

#include "basekit/diag_log.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char* kSource = "t/evalhost/evaluate";
constexpr const char* kSourceFile = "evaluate.c";
constexpr int kWrongReplyLine = 417;
// "Moduł EVALHOST: niespodziewany błąd ..." in the suite's EX_MAZOVIA letters.
constexpr const char* kWrongReplyText =
    "Modu\x92 EVALHOST: niespodziewany b\x92\x86"
    "d w pliku: %s linia: %d.";

alignas(8) uint8_t g_buffer[MSG_BUFFER_SIZE];
int32_t g_open_calls = 0;

MsgHeader header_of(const void* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    return h;
}

void empty_reply() { std::memset(g_buffer, 0, sizeof(MsgHeader) + 2); }

// The thread messages queued so far; a stop they ask for is no concern of the call.
void serve_thread_messages() {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[MSG_BUFFER_SIZE]);
    if (!buffer)
        return;
    while (TheHostSession().protocol_open && GetThreadMessage(buffer.get(), MSG_BUFFER_SIZE) > 0) {
        bool stop = false;
        DispatchServerMessage(buffer.get(), &stop);
    }
}

bool gone() {
    const HostSession& s = TheHostSession();
    return s.connection_lost || !s.protocol_open;
}

} // namespace

uint8_t* HostMessageBuffer() { return g_buffer; }
int32_t& HostOpenCalls() { return g_open_calls; }

uint8_t* SyncCall(void* message) {
    MsgHeader h = header_of(message);
    h.flags |= FLAG_PROC_CALL;
    std::memcpy(message, &h, sizeof h);
    if (gone()) {
        empty_reply();
        return g_buffer;
    }
    if (!GetHaveToken()) {
        SaveToLogFFrm(1, kSource, __LINE__, "token not own");
        empty_reply();
        return g_buffer;
    }
    serve_thread_messages();
    if (h.flags & FLAG_MULTI_PROC) {
        PutOneMessageToLog(message);
        PushNewProtLayerMessageQueues(1);
    } else {
        PushNewProtLayerMessageQueues(0);
        PutOneMessageToLog(message);
    }
    const int32_t remembered = g_open_calls++;
    if (gone()) {
        empty_reply();
    } else {
        SendMessagesToLog();
        while (g_open_calls != remembered) {
            MessageLoop(g_buffer);
            if (gone()) {
                empty_reply();
                break;
            }
        }
    }
    // A call that stopped waiting leaves no count behind for the calls around it.
    g_open_calls = remembered;
    if (TheHostSession().protocol_open)
        PopProtLayerMessageQueues();
    serve_thread_messages();
    const MsgHeader reply = header_of(g_buffer);
    if (reply.number != h.number && !TheHostSession().connection_lost && reply.number != 0) {
        SaveToLogFFrm(1, kSource, kWrongReplyLine, kWrongReplyText, kSourceFile, kWrongReplyLine);
        // The host ends: its connection goes with it.
        CloseProtocolSession();
        std::exit(0);
    }
    return g_buffer;
}
