// The logic's messages about the session itself and the error report to the logic.
#include "evalhost/session_info.h"

#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/session.h"
#include "evalhost/sync_call.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "catalogue/msgcat.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/event.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"

#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* kSource = "ck/evalhost/proc_msg";
constexpr const char* kSizeSource = "..\\..\\ck\\evalhost\\proc_msg";
constexpr const char* kTooLarge = "Przekroczony rozmiar pakietu\nLinia %d pliku %s";

enum : uint16_t { kInitEvalhost = 3101 };
constexpr std::size_t kInitFixed = 17;
constexpr std::size_t kLogicFailedFixed = 10;
constexpr std::size_t kExitFixed = 14;
constexpr std::size_t kAdmFixed = 18;
constexpr std::size_t kLogicFailedText = 32;
constexpr std::size_t kExitText = 63;

void send_ack() {
    void* ack = MsgBuild_ACK_RET_TYPE(0);
    if (!ack)
        return;
    HostSendReply(ack);
    Afree(ack);
}

void keep_text(char* dst, std::size_t limit, std::string_view text) {
    const std::size_t n = text.size() < limit ? text.size() : limit;
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

} // namespace

void HostComputerName(char out[16]) {
    out[0] = '\0';
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return;
    char ansi[256 * 2] = {};
    UTF8_To_CP1250(ansi, name, nullptr);
    keep_text(out, 15, std::string_view(ansi, strnlen(ansi, sizeof ansi)));
}

void ServeInitEvalhost(uint8_t* m) {
    const HostSession& s = TheHostSession();
    char computer[16];
    HostComputerName(computer);
    const std::size_t lu = std::strlen(s.user), lp = std::strlen(s.password),
                      lc = std::strlen(computer);
    const std::size_t size = kInitFixed + lu + 1 + lp + 1 + lc + 1;
    if (size > MSG_MAX_SIZE) {
        SaveToLog(0, kTooLarge, __LINE__, kSizeSource);
        return;
    }
    const uint16_t offsets[3] = {0, static_cast<uint16_t>(lu + 1),
                                 static_cast<uint16_t>(lu + 1 + lp + 1)};
    std::memcpy(m + 8, offsets, sizeof offsets);
    m[14] = 0;    // Debug
    m[15] = 1;    // isInitOK
    m[16] = '\\'; // the workstation's path separator
    std::memcpy(m + kInitFixed, s.user, lu + 1);
    std::memcpy(m + kInitFixed + offsets[1], s.password, lp + 1);
    std::memcpy(m + kInitFixed + offsets[2], computer, lc + 1);
    MsgHeader h{kInitEvalhost, static_cast<uint16_t>(size), FLAG_PROC_RET | FLAG_IS_RET_TYPE, 0};
    std::memcpy(m, &h, sizeof h);
    MsgInit_INIT_EVALHOST_RET_TYPE(m);
    MsgCheck_INIT_EVALHOST_RET_TYPE(m, static_cast<int32_t>(size - kInitFixed));
    HostSendReply(m);
    // The reply held the password: nothing of it stays in the buffer.
    std::memset(m + kInitFixed, 0, size - kInitFixed);
}

void ServeLogicFailed(uint8_t* m) {
    HostSession& s = TheHostSession();
    const evalhost::MsgReader r(m, kLogicFailedFixed);
    keep_text(s.failure_text, kLogicFailedText, r.text(8).value_or(""));
    s.logged_in = false;
    // The acknowledgement goes out before the protocol layer closes, and the wake event goes
    // only after the layer's network thread has let it go.
    send_ack();
    if (s.protocol_open) {
        CloseProtocolLayer();
        s.protocol_open = false;
    }
    delete s.wake;
    s.wake = nullptr;
}

void ServeExitProgram(uint8_t* m) {
    HostSession& s = TheHostSession();
    const evalhost::MsgReader r(m, kExitFixed);
    const int32_t code = r.i32(8).value_or(0);
    char text[kExitText + 1];
    keep_text(text, kExitText, r.text(12).value_or(""));
    send_ack();
    CloseProtocolSession();
    // Not ready any more: the exit code the caller reads is the number that ends the text.
    s.ready = false;
    keep_text(s.failure_text, kExitText, text);
    ExitProgram(code);
}

void ServeAdmMessage(uint8_t* m) {
    // The protocol layer shows the text itself; the logic may want it acknowledged.
    const evalhost::MsgReader r(m, kAdmFixed);
    if (r.u8(16).value_or(0) != 0)
        send_ack();
}

void ReportToServer(const char* acronym, int32_t first, int32_t second, const char* p1,
                    const char* p2, const char* p3) {
    char* packed = AllocZorvaParamEx(acronym, err0help_return_char_ptr(p1),
                                     err0help_return_char_ptr(p2), err0help_return_char_ptr(p3));
    if (!packed) {
        SaveToLogFFrm(0, kSource, __LINE__, "%s", acronym ? acronym : "");
        return;
    }
    void* m = MsgBuild_SYSTEMERROR2_TYPE(0, first, second, packed);
    if (!m) {
        SaveToLogFFrm(0, kSource, __LINE__, "%s", acronym ? acronym : "");
        Afree(packed);
        return;
    }
    SyncCall(m);
    Afree(m);
    Afree(packed);
}

void HostPathCheckError(const char* acronym, const char* text, void* /*user*/) {
    const int count = acronym && *acronym ? GetZorvaParamCnt(acronym) : -1;
    if (count < 0 || count > 2) {
        ReportToServer("DIAL_2_430", 0, 1, "PathCheckErrorFunc");
        return;
    }
    // The expansion hands one parameter text; a second one the acronym takes goes empty.
    const char* first = text ? text : "";
    if (count == 0)
        ReportToServer(acronym, 0, 1);
    else if (count == 1)
        ReportToServer(acronym, 0, 1, first);
    else
        ReportToServer(acronym, 0, 1, first, "");
}
