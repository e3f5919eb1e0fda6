// The message loop and the dispatcher of the logic's messages.
//
// The loop waits for the protocol layer's wake event while it keeps the host's windows
// responsive, records the token under the data-received lock, and hands every message that is
// no reply to the dispatcher.  Numbers the dispatcher's own table does not know go to the
// routers of the later parts of the host in a fixed order; a message none of them takes is
// shown to the user.
#include "evalhost/message_loop.h"

#include "evalhost/dialog_requests.h"
#include "evalhost/inet_requests.h"
#include "evalhost/session.h"
#include "evalhost/session_info.h"
#include "evalhost/sync_call.h"
#include "evalhost/terminal_files.h"

#include "basekit/diag_log.h"
#include "basekit/exmaz_winapi.h"
#include "basekit/heap.h"
#include "catalogue/check.h"
#include "catalogue/msgcat.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/event.h"
#include "platform/ui/window.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"
#include "termproto/termproto.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char* kNoServer = "Brak kontaktu z serwerem aplikacji.";
constexpr int32_t kConnectionLost = -19;

enum : uint16_t {
    kPumpMessages = 1003,
    kStartDone = 1004,
    kAck = 1200,
    kAdmMessage = 2801,
    kInitEvalhost = 3101,
    kLogicFailed = 3106,
    kExitProgram = 3107,
    kDummyWindowButton = 3302,
    kBringToFront = 3815,
    kUnpack = 3811,
    kFullPath = 3845,
    kPack = 3852,
    kTempDirRemove = 3853,
};

HostMessageRouter g_routers[kRouterSlots] = {};
void (*g_free_list)() = nullptr;

void acknowledge() {
    EnterDataReceivedCS();
    if (GetLogDataReceived())
        ResetLogDataReceived();
    LeaveDataReceivedCS();
}

// Window input while the loop waits: a thread message WM_USER is the protocol layer's word
// that the terminal broke (wParam 0); it never reaches a window procedure.
void pump_input() {
    MSG msg;
    while (zui_peek_message(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_USER) {
            if (msg.wParam == 0)
                MsgTRLN_TERM_BROKEN(0);
            continue;
        }
        zui_translate_message(&msg);
        zui_dispatch_message(&msg);
    }
}

void set_header(uint8_t* m, uint16_t number, uint16_t size, uint16_t flags) {
    MsgHeader h{number, size, flags, 0};
    std::memcpy(m, &h, sizeof h);
}

void serve_pump_messages(uint8_t* m) {
    set_header(m, kPumpMessages, sizeof(MsgHeader), FLAG_PROC_RET);
    MsgInit_PUMP_MESSAGES_RET_TYPE(m);
    MsgCheck_PUMP_MESSAGES_RET_TYPE(m, 0);
    HostSendReply(m);
}

void unexpected_number(uint16_t number) {
    char* text = AllocZorvaParamTextEx("TA_TXT_MSG_ERROR_UNEXPECTED_NUMBER", 0,
                                       err0help_return_int(number));
    MessageBoxExMaz(nullptr, text ? text : GetZorvaText("TA_TXT_MSG_ERROR_UNEXPECTED_NUMBER"),
                    GetZorvaText("TA_TXT_MSG_ERROR_HDR"), 0);
    Afree(text);
}

} // namespace

void HostSetMessageRouter(HostRouterSlot slot, HostMessageRouter router) {
    if (slot >= 0 && slot < kRouterSlots)
        g_routers[slot] = router;
}

void HostSetListFreeFunc(void (*free_items)()) { g_free_list = free_items; }
void FreeListItems() {
    if (g_free_list)
        g_free_list();
}

void HostSendReply(const void* message) {
    PutOneMessageToLog(message);
    SendMessagesToLog();
}

void MessageLoop(uint8_t* buffer) {
    HostSession& s = TheHostSession();
    std::unique_ptr<uint8_t[]> thread_buffer(new (std::nothrow) uint8_t[MSG_BUFFER_SIZE]);
    bool stop = false;
    while (!s.connection_lost && s.protocol_open) {
        ZuiWaitObject wake{ZUI_WAIT_EVENT, -1, s.wake};
        const DWORD r = zui_msg_wait(1, &wake, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0 + 1) {
            pump_input();
            continue;
        }
        acknowledge();
        if (GetNetLayerError() == kConnectionLost) {
            SetSessionErrorCode(15);
            SaveToLog(0, "%s", kNoServer);
            s.connection_lost = true;
            return;
        }
        if (s.connection_lost)
            return;
        while (thread_buffer && s.protocol_open &&
               GetThreadMessage(thread_buffer.get(), MSG_BUFFER_SIZE) > 0)
            DispatchServerMessage(thread_buffer.get(), &stop);
        while (s.protocol_open && GetOneMessageFromLog(buffer, MSG_BUFFER_SIZE) > 0) {
            MsgHeader h;
            std::memcpy(&h, buffer, sizeof h);
            EnterDataReceivedCS();
            if (GetLogDataReceived())
                ResetLogDataReceived();
            if (h.flags & FLAG_TOKEN)
                SetHaveToken(1);
            LeaveDataReceivedCS();
            if (h.flags & FLAG_PROC_RET) {
                --HostOpenCalls();
                return;
            }
            DispatchServerMessage(buffer, &stop);
        }
        if (stop)
            return;
    }
}

void DispatchServerMessage(uint8_t* message, bool* stop) {
    MsgHeader h;
    std::memcpy(&h, message, sizeof h);
    // The check's findings go to the log only.
    catalogue::check_message(message, MSG_BUFFER_SIZE);
    switch (h.number) {
    case kPumpMessages:
        serve_pump_messages(message);
        return;
    case kStartDone:
        *stop = true;
        return;
    case kAck:
    case kDummyWindowButton:
    case kBringToFront:
        return;
    case kAdmMessage:
        ServeAdmMessage(message);
        return;
    case kUnpack:
        ServeUnpack(message);
        return;
    case kFullPath:
        ServeFullPath(message);
        return;
    case kPack:
        ServePack(message);
        return;
    case kTempDirRemove:
        ServeTempDirRemove(message);
        return;
    case kInitEvalhost:
        ServeInitEvalhost(message);
        return;
    case kLogicFailed:
        ServeLogicFailed(message);
        *stop = true;
        return;
    case kExitProgram:
        ServeExitProgram(message);
        *stop = true;
        return;
    default:
        break;
    }
    if (ServeSessionRequest(message) || ServeDialogRequest(message) || ServeInetMessage(message))
        return;
    for (HostMessageRouter router : g_routers)
        if (router && router(message))
            return;
    unexpected_number(h.number);
}
