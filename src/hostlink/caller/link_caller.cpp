// The caller's side of the host link: the named objects, the host process and one exchange.
//
// Names are made by the platform's named-object family (exclusive, 0600, removed by their
// creator).  The caller waits on the host's pidfd and the reply event's descriptor together,
// the pidfd first, so a host that ends is seen even when its reply was set at the same moment.
#include "hostlink/caller/caller_internal.h"
#include "hostlink/host_link.h"

#include "basekit/diag_log.h"
#include "basekit/processes.h"
#include "platform/fd_pass.h"
#include "platform/last_error.h"
#include "platform/named_block.h"
#include "platform/named_event.h"
#include "platform/process_spawn.h"
#include "platform/tick_count.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <poll.h>
#include <string>

namespace {

constexpr const char* kSource = "t/evalhost/hostlink";
constexpr int kTries = 20;
// Existing names never end the search; this only keeps a machine full of them from looping.
constexpr int kMaxRounds = 4096;
constexpr std::size_t kFolderMax = 387;
constexpr const char* kClientLibrary = "libevalclient.so";

uint32_t (*g_tick_source)() = nullptr;

uint32_t ticks() { return g_tick_source ? g_tick_source() : zplat::tick_count(); }

// Creates the object under "evalhost %.8x", raising the id by 1, 2, 3 ... from one try to the
// next; nullptr after kTries tries without an object.
template <class Make> auto create_fresh(uint32_t& id, Make make) -> decltype(make("")) {
    int failures = 0;
    for (uint32_t step = 1; step <= static_cast<uint32_t>(kMaxRounds); ++step) {
        id += step;
        char name[20];
        hostlink::object_name(name, id);
        if (auto object = make(name))
            return object;
        if (zplat::last_error() != zplat::kErrorAlreadyExists && ++failures >= kTries)
            break;
    }
    return nullptr;
}

int find_client_library(dl_phdr_info* info, std::size_t, void* data) {
    const char* name = info->dlpi_name;
    if (!name || !*name)
        return 0;
    const char* base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    if (std::strncmp(base, kClientLibrary, std::strlen(kClientLibrary)) != 0)
        return 0;
    *static_cast<std::string*>(data) = name;
    return 1;
}

// The folder of the loaded client library, in the system's path form; false when it is not
// loaded.
bool client_library_folder(std::string& folder) {
    std::string path;
    dl_iterate_phdr(find_client_library, &path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    folder = path.substr(0, slash);
    return true;
}

void clear(HostLink* link) { std::memset(link, 0, sizeof *link); }

} // namespace

namespace hostlink {

void set_tick_source(uint32_t (*source)()) { g_tick_source = source; }

void object_name(char (&name)[20], uint32_t id) {
    std::snprintf(name, sizeof name, "evalhost %.8x", id);
}

} // namespace hostlink

extern "C" int32_t HostLinkStart(HostLink* link, const char* folder, int evalhost, int utf8) {
    try {
        const int32_t not_started = evalhost ? HLS_HOST_NOT_STARTED : HLS_DIRECT_HOST_NOT_STARTED;
        const int32_t level = link->message_level;
        clear(link);
        link->message_level = level;
        const uint32_t t = ticks();
        link->reply_id = t;
        link->request_id = t + 1;
        link->mapping_id = t + 2;
        link->caller_flags = utf8 ? HOSTLINK_UTF8 : 0;

        auto block = create_fresh(link->mapping_id, [](const char* name) {
            return zplat::NamedBlock::create(name, HOST_BLOCK_SIZE);
        });
        if (!block)
            return HLS_MAPPING_NOT_CREATED;
        link->view = static_cast<uint8_t*>(block->data());
        link->mapping = block.release();
        if (!link->view) {
            HostLinkReleaseObjects(link);
            return HLS_VIEW_NOT_MAPPED;
        }
        auto make_event = [](const char* name) {
            return zplat::NamedEvent::create(name, false, false);
        };
        auto reply = create_fresh(link->reply_id, make_event);
        if (!reply) {
            HostLinkReleaseObjects(link);
            return HLS_EVENT_NOT_CREATED;
        }
        link->reply_event = reply.release();
        auto request = create_fresh(link->request_id, make_event);
        if (!request) {
            HostLinkReleaseObjects(link);
            return HLS_EVENT_NOT_CREATED;
        }
        link->request_event = request.release();

        std::string dir;
        if (folder) {
            dir.assign(folder, strnlen(folder, kFolderMax));
            if (!dir.empty() && dir.back() == '\\')
                dir.pop_back();
        } else if (!client_library_folder(dir)) {
            SaveToLogFFrm(1, kSource, __LINE__, "%s not loaded (error %d)", kClientLibrary,
                          static_cast<int>(zplat::last_error()));
            HostLinkReleaseObjects(link);
            return not_started;
        }
        // The path goes in double quotes; a folder with one in it cannot be written so.
        if (dir.find('"') != std::string::npos) {
            SaveToLogFFrm(0, kSource, __LINE__, "host folder holds a double quote");
            HostLinkReleaseObjects(link);
            return not_started;
        }
        // The host hands its temporary file over this process's endpoint, which must be open
        // before any request; the link holds it until it stops.
        if (!zplat::fd_pass_hold()) {
            SaveToLogFFrm(1, kSource, __LINE__, "no descriptor endpoint (error %d)",
                          static_cast<int>(zplat::last_error()));
            HostLinkReleaseObjects(link);
            return not_started;
        }
        const std::string program = dir + "\\" + (evalhost ? "evalhost" : "evalhostx");
        char words[48];
        std::snprintf(words, sizeof words, "%.8x%.8x%.8x%.8x%.8x", static_cast<unsigned>(getpid()),
                      link->mapping_id, link->reply_id, link->request_id,
                      static_cast<unsigned>(link->message_level));
        const std::string command = "\"" + program + "\" " + words;
        STARTUPINFOA startup{}; // default: the caller's own standard streams
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessExMaz(nullptr, command.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                                &startup, &info)) {
            SaveToLogFFrm(1, kSource, __LINE__, "%s not started (error %d)", program.c_str(),
                          static_cast<int>(zplat::last_error()));
            zplat::fd_pass_release();
            HostLinkReleaseObjects(link);
            return not_started;
        }
        link->caller_flags |= HOSTLINK_HOLDS_ENDPOINT;
        link->peer_process = info.hProcess;
        link->peer_pid = info.dwProcessId;
        link->thread_id = info.dwThreadId;
        return HLS_OK;
    } catch (...) {
        HostLinkReleaseObjects(link);
        return HLS_NO_MEMORY;
    }
}

extern "C" int32_t HostLinkCall(HostLink* link) {
    if (!link)
        return HLS_NULL_LINK;
    auto* request = static_cast<zplat::NamedEvent*>(link->request_event);
    auto* reply = static_cast<zplat::NamedEvent*>(link->reply_event);
    if (!request || !reply || !request->set())
        return HLS_EVENT_NOT_SET;
    const int pidfd = static_cast<int>(reinterpret_cast<intptr_t>(link->peer_process));
    for (;;) {
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {reply->descriptor(), POLLIN, 0}};
        const int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return HLS_WAIT_FAILED;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
            return fds[0].revents & POLLNVAL ? HLS_WAIT_FAILED : HLS_HOST_ENDED;
        if (fds[1].revents & POLLIN) {
            const zplat::WaitResult r = reply->wait(0);
            if (r == zplat::WaitResult::signaled)
                return HLS_OK;
            if (r == zplat::WaitResult::failed)
                return HLS_WAIT_FAILED;
        } else if (fds[1].revents) {
            return HLS_WAIT_FAILED;
        }
    }
}

extern "C" void HostLinkRemoveNames(HostLink* link) {
    if (!link)
        return;
    if (auto* block = static_cast<zplat::NamedBlock*>(link->mapping))
        block->remove_name();
    if (auto* e = static_cast<zplat::NamedEvent*>(link->reply_event))
        e->remove_name();
    if (auto* e = static_cast<zplat::NamedEvent*>(link->request_event))
        e->remove_name();
}
