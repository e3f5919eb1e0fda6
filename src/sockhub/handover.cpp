// Socket hand-over between processes.  The record and the two events are named after the
// listening port and the winner's context handle, so that both processes reach the same
// objects: the winner writes the record (the handles, the state 17, the disconnect time, the
// socket's information for the loser and the session key as text) and sets the wake-up event;
// the loser reads it, makes its socket and sets the confirmation event.  Each side uses the
// objects only while a hand-over runs and closes them after it.
#include "sockhub/handover.h"

#include "basekit/heap.h"
#include "certkit/session_key.h"
#include "platform/fd_pass.h"
#include "platform/last_error.h"
#include "platform/named_block.h"
#include "platform/named_event.h"
#include "platform/process_handle.h"
#include "sockhub/contexts.h"
#include "sockhub/net_error.h"
#include "sockhub/packet.h"
#include "sockhub/reattach.h"
#include "sockhub/registry.h"
#include "sockhub/sockets.h"
#include "sockhub/threads.h"
#include "sockhub/winsock_link.h"
#include "sockhub/works.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>

namespace shub {

namespace {

constexpr std::size_t kInfoLength = 16;
constexpr std::int32_t kLoserDisconnectSeconds = 20;
constexpr std::uint32_t kStateHandOver = SOCK_SEND_SOCKET_TO_LISTEN_ICNTX;
// Offsets in the record.
constexpr std::size_t kRecIcntx = 0, kRecRemote = 4, kRecState = 8, kRecMaxDisconnect = 12,
                      kRecSocketInfo = 16, kRecKeyText = 388;
static_assert(kRecSocketInfo + zplat::kSocketInfoSize == kRecKeyText);
static_assert(kRecKeyText + kHandOverKeyText == kHandOverRecordSize);

// The named objects of one hand-over.
struct HandOverObjects {
    std::unique_ptr<zplat::NamedBlock> record;
    std::unique_ptr<zplat::NamedEvent> confirm; // the loser took the socket
    std::unique_ptr<zplat::NamedEvent> wake;    // the record holds a socket for the loser
};

// The winner's side: the loser process and the hand-over in progress.
struct LoserInfo {
    int hProcess = -1; // a process handle of the loser
    HandOverObjects objects;
    Socket socketInSharedMem = kNoSocket; // given to the loser, not yet confirmed
    std::uint32_t pid = 0;
};

// The loser's side during its wait for a connection.
struct LoserWait {
    HandOverObjects objects;
    bool woken = false;
};

LoserInfo* winner_info(const SockCntx* c) {
    return c->type == SOCK_A ? static_cast<LoserInfo*>(c->diff.act.loserInfo) : nullptr;
}
LoserWait* loser_wait(const SockCntx* c) {
    return c->type == SOCK_A_RUN_AS_C ? static_cast<LoserWait*>(c->diff.act.loserInfo) : nullptr;
}

void object_name(char (&out)[32], char kind, std::uint16_t port, std::uint32_t handle) {
    std::snprintf(out, sizeof out, "hubnet%c%4x%8x", kind, port, handle);
}

// Creates or opens the three objects of the hand-over of (port, handle); false (reported)
// when one cannot be had.
bool open_objects(SockCntx* c, HandOverObjects& o, std::uint16_t port, std::uint32_t handle) {
    char name[32];
    bool created = false;
    if (!o.record) {
        object_name(name, 'm', port, handle);
        o.record = zplat::NamedBlock::create_or_open(name, kHandOverRecordSize, created);
        if (!o.record) {
            report_system(c, OP_CREATEFILEMAPPING, 1701, static_cast<int>(zplat::last_error()));
            return false;
        }
    }
    for (auto [kind, event] : {std::pair{'g', &o.confirm}, std::pair{'i', &o.wake}}) {
        if (*event)
            continue;
        object_name(name, kind, port, handle);
        *event = zplat::NamedEvent::create_or_open(name, false, false, created);
        if (!*event) {
            report_system(c, OP_CREATEEVENT, 1702, static_cast<int>(zplat::last_error()));
            return false;
        }
    }
    return true;
}

// The confirmation of the loser, tested without waiting: 1 set, 0 not yet, -1 failed
// (reported, the context marked to close).
int confirmed(SockCntx* t, LoserInfo* li) {
    if (!li->objects.confirm)
        return 0;
    zplat::WaitResult r = li->objects.confirm->wait(0);
    if (r == zplat::WaitResult::failed) {
        report_system(t, OP_WAITMUTEX, 1703, static_cast<int>(zplat::last_error()));
        t->flags |= SC_TO_CLOSE;
        return -1;
    }
    return r == zplat::WaitResult::signaled ? 1 : 0;
}

// The loser took the duplicate: the winner keeps its own copy of the connection as the
// anchor's socket until the anchor is released.
void take_back_duplicate(SockCntx* t, LoserInfo* li) {
    if (t->socket != kNoSocket)
        (void)close_context_socket(t, t->socket); // as before, a failed close is passed over
    t->socket = li->socketInSharedMem;
    li->socketInSharedMem = kNoSocket;
}

// The session key as text into the record; false (reported, T marked to close) when it
// cannot be made or does not fit.
bool write_key_text(SockCntx* t, std::uint8_t* rec) {
    std::memset(rec + kRecKeyText, 0, kHandOverKeyText);
    if (t->rc4key == nullptr)
        return true;
    char* text = nullptr;
    if (CLRC4Key2Text(static_cast<const CLBlob*>(t->rc4key), &text, cert_hook_user(t->icntx),
                      &cert_error_hook) != 0 ||
        text == nullptr) {
        t->flags |= SC_TO_CLOSE;
        return false;
    }
    std::size_t n = std::strlen(text);
    if (n + 1 > kHandOverKeyText) {
        Afree(text);
        report_nofunc(t, 1704);
        t->flags |= SC_TO_CLOSE;
        return false;
    }
    std::memcpy(rec + kRecKeyText, text, n + 1);
    Afree(text);
    return true;
}

// Steps 4 and 5 of the winner: the connection waiting in socketForLoser goes into the record
// for the loser.
void give_connection(SockCntx* t, LoserInfo* li) {
    if (!open_objects(t, li->objects, t->diff.act.sin_port, t->icntx)) {
        t->flags |= SC_TO_CLOSE;
        return;
    }
    auto* rec = static_cast<std::uint8_t*>(li->objects.record->data());
    put32(rec + kRecIcntx, t->icntx);
    put32(rec + kRecRemote, t->remote_icntx);
    put32(rec + kRecState, kStateHandOver);
    put32(rec + kRecMaxDisconnect, static_cast<std::uint32_t>(t->timeouts.tcp.maxdisconnectsec));
    if (!write_key_text(t, rec))
        return;
    zplat::FdPassResult r =
        zplat::socket_duplicate(static_cast<int>(t->diff.act.socketForLoser),
                                static_cast<pid_t>(li->pid), rec + kRecSocketInfo);
    if (r == zplat::FdPassResult::not_yet)
        return; // the loser has not opened its context yet: again at the next walk
    if (r != zplat::FdPassResult::sent) {
        report_system(t, OP_WSADUPLICATESOCKET, 1705, static_cast<int>(zplat::last_error()));
        t->flags |= SC_TO_CLOSE;
        return;
    }
    // The key now travels in the record; this side sends nothing more on the connection.
    Afree(t->rc4key);
    t->rc4key = nullptr;
    li->socketInSharedMem = t->diff.act.socketForLoser;
    t->diff.act.socketForLoser = kNoSocket;
    if (!li->objects.wake->set()) {
        report_system(t, OP_SETEVENT, 1706, static_cast<int>(zplat::last_error()));
        t->flags |= SC_TO_CLOSE;
    }
}

// The wait of the loser: the named wake-up event.
struct LoserWaiter final : ConnectionWaiter {
    LoserWait* lw;
    explicit LoserWaiter(LoserWait* w) : lw(w) {}
    bool arrived() override { return lw->woken; }
    zplat::WaitResult wait(std::uint32_t ms) override {
        zplat::WaitResult r = lw->objects.wake->wait(ms);
        if (r == zplat::WaitResult::signaled)
            lw->woken = true;
        return r;
    }
};

void end_loser_wait(SockCntx* c) {
    delete loser_wait(c);
    c->diff.act.loserInfo = nullptr;
}

} // namespace

Socket take_from_record(SockCntx* c, const std::uint8_t* rec) {
    if (get32(rec + kRecState) != kStateHandOver ||
        get32(rec + kRecIcntx) != c->diff.act.dup_icntx ||
        ((c->flags & SC_DUPLICATE_START_40) == 0 && get32(rec + kRecRemote) != c->remote_icntx)) {
        net_report(&c->icntx, 0, NE_FAILURE, OP_NOFUNC_L_L, 1710, kNetSource,
                   get32(rec + kRecIcntx), get32(rec + kRecRemote));
        c->flags |= SC_TO_CLOSE;
        return kNoSocket;
    }
    const char* text = reinterpret_cast<const char*>(rec + kRecKeyText);
    if (std::memchr(text, 0, kHandOverKeyText) == nullptr) {
        report_nofunc(c, 1711); // a key text that does not end inside its field
        c->flags |= SC_TO_CLOSE;
        return kNoSocket;
    }
    int fd = zplat::socket_from_info(rec + kRecSocketInfo);
    if (fd < 0) {
        report_system(c, OP_WSASOCKET, 1712, static_cast<int>(zplat::last_error()));
        c->flags |= SC_TO_CLOSE;
        return kNoSocket;
    }
    if (c->flags & SC_DUPLICATE_START_40) {
        CLBlob* key = nullptr;
        if (text[0] != '\0' &&
            CLRC4Text2Key(text, &key, cert_hook_user(c->icntx), &cert_error_hook) != 0) {
            ::close(fd);
            c->flags |= SC_TO_CLOSE;
            return kNoSocket;
        }
        c->flags &= static_cast<std::uint16_t>(~SC_DUPLICATE_START_40);
        c->remote_icntx = get32(rec + kRecRemote);
        Afree(c->rc4key);
        c->rc4key = key;
        c->timeouts.tcp.maxdisconnectsec =
            static_cast<std::int32_t>(get32(rec + kRecMaxDisconnect));
    }
    return static_cast<Socket>(fd);
}

namespace {

// Parses exactly `n` lower- or upper-case hexadecimal digits.
bool parse_hex(const char* s, int n, std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
        char ch = s[i];
        int v = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : -1;
        if (v < 0)
            return false;
        out = out << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
}

SockCntx* listener_of(const SockCntx* a) {
    SockCntx* l = lookup_context(a->diff.act.iparent);
    return l != nullptr && l->type == SOCK_L && (l->flags & SC_TO_CLOSE) == 0 ? l : nullptr;
}

void undo_start(SockCntx* c) {
    free_loser_info(c);
    c->flags &= static_cast<std::uint16_t>(~SC_DUPLICATE_START_40);
}

} // namespace

void handover_step(SockCntx* t) {
    LoserInfo* li = winner_info(t);
    if (li == nullptr)
        return;
    try {
        if (zplat::process_has_ended(li->hProcess)) {
            if (zplat::last_error() == zplat::kErrorInvalidHandle)
                report_system(t, OP_GETEXITCODEPROCESS, 1720, zplat::kErrorInvalidHandle);
            t->flags |= SC_TO_CLOSE; // the loser has ended: so has the session
            return;
        }
        if (li->socketInSharedMem != kNoSocket) {
            int r = confirmed(t, li);
            if (r <= 0)
                return;
            take_back_duplicate(t, li);
        }
        if (t->diff.act.socketForLoser != kNoSocket) {
            give_connection(t, li);
            if (t->flags & SC_TO_CLOSE)
                return;
        }
        if (li->socketInSharedMem != kNoSocket && confirmed(t, li) > 0)
            take_back_duplicate(t, li);
        // The named objects stay while the session is anchored here: Linux removes a name
        // with the process that made it, so objects closed and made again between two
        // hand-overs could leave the loser waiting on an event that nobody sets.
    } catch (...) {
        report_memget(t, 1721);
        t->flags |= SC_TO_CLOSE;
    }
}

bool handover_waits(const SockCntx* t) {
    return winner_info(t) != nullptr && (t->flags & SC_STOP_THREAD_80) != 0;
}

void loser_wait_step(SockCntx* c) {
    auto* lw = new (std::nothrow) LoserWait;
    if (lw == nullptr) {
        report_memget(c, 1730);
        c->flags |= SC_TO_CLOSE;
        return;
    }
    c->diff.act.loserInfo = lw;
    try {
        if (!open_objects(c, lw->objects, c->diff.act.sin_port, c->diff.act.dup_icntx)) {
            c->flags |= SC_TO_CLOSE;
            return end_loser_wait(c);
        }
    } catch (...) {
        report_memget(c, 1731);
        c->flags |= SC_TO_CLOSE;
        return end_loser_wait(c);
    }
    LoserWaiter waiter(lw);
    if (!wait_for_connection(c, waiter) || !connection_is_back(c))
        return end_loser_wait(c);
    Socket s = take_from_record(c, static_cast<const std::uint8_t*>(lw->objects.record->data()));
    if (s != kNoSocket && !lw->objects.confirm->set())
        report_system(c, OP_SETEVENT, 1732, static_cast<int>(zplat::last_error()));
    end_loser_wait(c);
    if (s == kNoSocket)
        return;
    c->socket = s;
    connection_back(c);
}

void wake_loser(SockCntx* c) {
    if (LoserWait* lw = loser_wait(c))
        if (lw->objects.wake)
            (void)lw->objects.wake->set(); // the caller has no failure to report
}

void free_loser_info(SockCntx* c) {
    if (LoserInfo* li = winner_info(c)) {
        if (li->socketInSharedMem != kNoSocket)
            ws_closesocket(li->socketInSharedMem);
        if (li->hProcess >= 0)
            ::close(li->hProcess);
        delete li;
    } else {
        delete loser_wait(c);
    }
    c->diff.act.loserInfo = nullptr;
}

} // namespace shub

using namespace shub;

extern "C" {

int GetSockCntxDuplicateInfo(uint32_t icntx, uint32_t pid, char* buffer, uint32_t buffer_size,
                             uint64_t reserved) ZORVA_NOEXCEPT {
    try {
        SockCntx* c = lookup_context(icntx);
        if (reserved != 0 || c == nullptr ||
            (c->flags & (SC_TO_CLOSE | SC_NO_MORE_WORKS_10 | SC_DUPLICATE_START_40)) ||
            c->type != SOCK_A || context_proto(c) != ZORVA_TCP_PROTO ||
            (c->flags & SC_VALID_REMOTE) == 0 || c->remote_icntx == 0 ||
            listener_of(c) == nullptr) {
            report_nofunc(c, 1740);
            return -1;
        }
        if (buffer == nullptr || buffer_size < kInfoLength + 1)
            return static_cast<int>(kInfoLength + 1);
        auto* li = new (std::nothrow) LoserInfo;
        if (li == nullptr) {
            report_memget(c, 1741);
            return -1;
        }
        li->pid = pid;
        c->diff.act.loserInfo = li;
        c->flags |= SC_DUPLICATE_START_40;
        // A process of another user is refused as one that cannot be opened.
        li->hProcess = pid != 0 ? zplat::open_process(static_cast<pid_t>(pid)) : -1;
        if (li->hProcess < 0) {
            report_nofunc(c, 1742);
            undo_start(c);
            return -1;
        }
        // Made here, before the loser can know their names, and kept by this side: the
        // loser only ever opens them.
        if (!open_objects(c, li->objects, c->diff.act.sin_port, c->icntx)) {
            undo_start(c);
            return -1;
        }
        char info[kInfoLength + 1];
        std::snprintf(info, sizeof info, "%.8x%.4x%.4x", c->icntx,
                      static_cast<unsigned>(c->diff.act.sin_port),
                      static_cast<unsigned>(static_cast<std::uint16_t>(c->work_id + 2)));
        std::memcpy(buffer, info, sizeof info);
        return static_cast<int>(kInfoLength + 1);
    } catch (...) {
        return -1;
    }
}

uint32_t UsrOpenDuplicateSockCntx(SockRecvFunc fRecv, SockDelFunc fDel, uint64_t id, uint32_t flags,
                                  uint32_t ident, const char* info) ZORVA_NOEXCEPT {
    try {
        std::uint32_t handle = 0, port = 0, work = 0;
        if (info == nullptr || std::strlen(info) != kInfoLength || !parse_hex(info, 8, handle) ||
            !parse_hex(info + 8, 4, port) || !parse_hex(info + 12, 4, work)) {
            report_nofunc(nullptr, 1750);
            return 0;
        }
        // The winner duplicates the socket into this process's endpoint.
        if (!zplat::fd_pass_listen()) {
            report_system(nullptr, OP_WSASOCKET, 1751, static_cast<int>(zplat::last_error()));
            return 0;
        }
        SockCntx* c = make_record();
        if (c == nullptr)
            return 0;
        c->type = SOCK_A_RUN_AS_C;
        c->ident = ident;
        c->work_id = static_cast<std::uint16_t>(work);
        c->diff.act.iparent = 0;
        c->diff.act.proto = ZORVA_TCP_PROTO;
        c->diff.act.sin_port = static_cast<std::uint16_t>(port);
        c->diff.act.dup_icntx = handle;
        c->flags |= SC_DUPLICATE_START_40;
        if (flags & 2)
            c->flags |= SC_CHECKUSERS_20;
        ++c->opencount;
        c->timeouts.tcp.maxdisconnectsec = kLoserDisconnectSeconds;
        c->timeouts.tcp.maxidlesec = 0;
        c->remote_icntx = 0;
        c->fRecv = fRecv;
        c->fDel = fDel;
        c->id = id;
        c->state = SOCK_TCP_BROKEN;
        if (flags & 1) {
            c->shandle = zplat::event_create(false, false);
            if (c->shandle < 0 || begin_net_thread(c) != 0) {
                if (c->shandle < 0)
                    c->shandle = 0;
                report_nofunc(c, 1752);
                c->fDel = nullptr;
                release_context(c);
                return 0;
            }
        }
        return c->icntx;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
