// The host's side of the host link: the command line, the caller's objects and the wait.
#include "hostlink/host_link.h"

#include "platform/fd_pass.h"
#include "platform/last_error.h"
#include "platform/named_block.h"
#include "platform/named_event.h"
#include "platform/process_handle.h"
#include "platform/ui/window.h"

#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::size_t kWordDigits = 8;
constexpr std::size_t kArgumentDigits = 5 * kWordDigits;

int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void name_of(char (&name)[20], uint32_t id) {
    std::snprintf(name, sizeof name, "evalhost %.8x", id);
}

} // namespace

extern "C" int32_t ParseHexWord(const char* digits, uint32_t* value) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < kWordDigits; ++i) {
        const int d = digits ? digit_value(digits[i]) : -1;
        if (d < 0)
            return HLS_BAD_COMMAND_LINE;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = v;
    return HLS_OK;
}

extern "C" int32_t ParseHostArgs(HostLink* link, const char* argument) {
    if (!argument || std::strlen(argument) != kArgumentDigits)
        return HLS_BAD_COMMAND_LINE;
    uint32_t words[5];
    for (std::size_t i = 0; i < 5; ++i)
        if (ParseHexWord(argument + i * kWordDigits, &words[i]) != HLS_OK)
            return HLS_BAD_COMMAND_LINE;
    link->peer_pid = words[0];
    link->mapping_id = words[1];
    link->reply_id = words[2];
    link->request_id = words[3];
    link->message_level = static_cast<int32_t>(words[4]);
    return HLS_OK;
}

extern "C" int32_t HostLinkAttach(HostLink* link, const char* argument) {
    std::memset(link, 0, sizeof *link);
    link->thread_id = static_cast<uint32_t>(syscall(SYS_gettid));
    link->message_level = 0;
    if (const int32_t rc = ParseHostArgs(link, argument); rc != HLS_OK)
        return rc;
    try {
        const int pidfd = zplat::open_process(static_cast<pid_t>(link->peer_pid));
        if (pidfd < 0)
            return HLS_CALLER_NOT_OPENED;
        link->peer_process = reinterpret_cast<void*>(static_cast<intptr_t>(pidfd));
        char name[20];
        name_of(name, link->mapping_id);
        auto block = zplat::NamedBlock::open(name, HOST_BLOCK_SIZE);
        if (!block)
            return HLS_MAPPING_NOT_OPENED;
        link->view = static_cast<uint8_t*>(block->data());
        link->mapping = block.release();
        if (!link->view)
            return HLS_VIEW_NOT_MAPPED;
        name_of(name, link->reply_id);
        auto reply = zplat::NamedEvent::open(name);
        if (!reply)
            return HLS_EVENT_NOT_OPENED;
        link->reply_event = reply.release();
        name_of(name, link->request_id);
        auto request = zplat::NamedEvent::open(name);
        if (!request)
            return HLS_EVENT_NOT_OPENED;
        link->request_event = request.release();
        return HLS_OK;
    } catch (...) {
        return HLS_NO_MEMORY;
    }
}

extern "C" int32_t HostWaitRequest(HostLink* link) {
    if (!link || !link->request_event)
        return HLS_NULL_LINK;
    auto* request = static_cast<zplat::NamedEvent*>(link->request_event);
    ZuiWaitObject objects[2] = {};
    objects[0].kind = ZUI_WAIT_FD;
    objects[0].fd = static_cast<int>(reinterpret_cast<intptr_t>(link->peer_process));
    objects[1].kind = ZUI_WAIT_FD;
    objects[1].fd = request->descriptor();
    for (;;) {
        const DWORD r = zui_msg_wait(2, objects, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) {
            // The caller ended; one that ended without its exit handlers left its endpoint.
            zplat::fd_pass_remove_ended(static_cast<pid_t>(link->peer_pid));
            return HLS_HOST_ENDED;
        }
        if (r == WAIT_OBJECT_0 + 1) {
            const zplat::WaitResult w = request->wait(0);
            if (w == zplat::WaitResult::signaled)
                return HLS_OK;
            if (w == zplat::WaitResult::failed)
                return HLS_WAIT_FAILED;
            continue;
        }
        if (r != WAIT_OBJECT_0 + 2)
            return HLS_WAIT_FAILED;
        MSG msg;
        while (zui_peek_message(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_USER && !msg.hwnd)
                continue;
            zui_translate_message(&msg);
            zui_dispatch_message(&msg);
        }
    }
}

extern "C" void SetHostExitCode(HostLink* link, int32_t code) {
    if (!link || !link->view)
        return;
    const int32_t value = code != 0 ? code : 722;
    std::memcpy(link->view + HB_EXIT_CODE, &value, sizeof value);
}

extern "C" void HostLinkClose(HostLink* link) {
    if (!link)
        return;
    HostLinkReleaseObjects(link);
    link->thread_id = 0;
}
