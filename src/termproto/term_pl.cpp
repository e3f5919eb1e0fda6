#include "termproto/term_pl.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "platform/event.h"
#include "platform/message_box.h"
#include "platform/owned_mutex.h"
#include "platform/semaphore.h"
#include "platform/thread.h"
#include "termproto/net_layer.h"
#include "termproto/term_data.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kTermPl[] = "..\\..\\ck\\n\\t\\term_pl";
constexpr char kTermsiec[] = "..\\..\\ck\\n\\t\\termsiec";
constexpr std::uint32_t kAdmFixedPart = 18;
constexpr std::size_t kAdmThreadStack = 4096;

std::atomic<AdmDisplayFunc> g_adm_display{nullptr};

bool take(zplat::OwnedMutex* m) {
    zplat::WaitResult r = m->wait(zplat::kInfinite);
    // An abandoned mutex is ours all the same: the network thread ended holding it.
    return r == zplat::WaitResult::signaled || r == zplat::WaitResult::abandoned;
}

NetLayerData* connection() {
    TermThreadData* d = GetTermThreadData();
    return d ? d->connection : nullptr;
}

QueueLevel* current_level() {
    NetLayerData* r = connection();
    return r ? r->current_level : nullptr;
}

// Changes what the network thread reads under the list lock (the current level, the wake
// event) while holding it, once the record is bound to a socket context.
template <class F> void under_list_lock(TermThreadData* d, F f) {
    if (d->socket_id == 0) {
        f();
        return;
    }
    CallWithSockData(
        d->socket_id,
        [](SockListRecord*, std::intptr_t v) -> std::intptr_t {
            (*reinterpret_cast<F*>(v))();
            return 0;
        },
        reinterpret_cast<std::intptr_t>(&f));
}

std::uint16_t u16_at(const std::uint8_t* p, std::uint32_t at) {
    std::uint16_t v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

// The size field of a message the caller hands in, when it is one the queues can carry whole.
bool message_size(const void* message, std::uint16_t* size) {
    if (!message)
        return false;
    *size = u16_at(static_cast<const std::uint8_t*>(message), 2);
    return *size >= sizeof(MsgHeader) && *size <= MSG_MAX_SIZE;
}

// A heap copy of EX_MAZOVIA text in UTF-8, nullptr when out of memory.
char* to_utf8(const char* text) {
    auto n = static_cast<std::int32_t>(std::strlen(text));
    std::int32_t need = EX_MAZOVIA_To_UTF8(nullptr, text, n);
    if (need < 0)
        need = 0;
    auto* out = static_cast<char*>(Amalloc(static_cast<std::size_t>(need) + 1));
    if (!out)
        return nullptr;
    std::int32_t got = need ? AD_EX_MAZOVIA_To_UTF8(out, need, text, n, nullptr) : 0;
    out[got > 0 ? got : 0] = '\0';
    return out;
}

void adm_box_entry(void* text) { AdmMessageBoxThread(text); }

} // namespace

// ---- Levels ----------------------------------------------------------------------------------

int InitQueueLevel(QueueLevel* level, bool from_side_queue) noexcept {
    TermThreadData* d = GetTermThreadData();
    if (!level || !d)
        return -15;
    int rc = 0;
    if (QueueInit(&level->received, 0, false, true) != 0) {
        SaveToLog(1, "%s(%d)", kTermPl, 397);
        return -15;
    }
    bool need_send = true;
    if (from_side_queue) {
        if (d->side_queue) {
            // The entries, the count and the lock move with the record.
            level->send = *d->side_queue;
            Afree(d->side_queue);
            d->side_queue = nullptr;
            need_send = false;
        } else {
            SaveToLog(1, "%s(%d)", kTermPl, 406);
            rc = -15;
        }
    }
    // A level that failed to start from the side queue still gets queues of its own, so that
    // what the caller puts next goes somewhere.
    if (need_send && QueueInit(&level->send, 0, false, true) != 0) {
        SaveToLog(1, "%s(%d)", kTermPl, 416);
        return -15;
    }
    if (QueueInit(&level->thread_msgs, 0, false, true) != 0) {
        SaveToLog(1, "%s(%d)", kTermPl, 423);
        return -15;
    }
    return rc;
}

int32_t InitProtocolLayer(ZorvaWakeEvent* wake, AdmDisplayFunc callback) noexcept {
    TermThreadData* d = GetTermThreadData();
    if (!d) {
        SaveToLog(1, "%s(%d)", kTermPl, 330);
        return -15;
    }
    d->level_mutex = zplat::owned_mutex_create();
    if (!d->level_mutex) {
        SaveToLog(1, "%s(%d)", kTermPl, 335);
        return -15;
    }
    g_adm_display.store(callback);
    d->wake_event = wake;
    if (CreateNetLayer(wake, d->level_mutex) != 0)
        return -15;
    if (QueueInit(&d->delayed_queue, 0, false, false) != 0) {
        SaveToLog(1, "%s(%d)", kTermPl, 349);
        return -15;
    }
    SetQueueEmptyFunc(PutFillerMessage);
    QueueLevel* level = QueueLevelAlloc();
    if (!level) {
        SaveToLog(1, "%s(%d)", kTermPl, 356);
        return -15;
    }
    d->connection->current_level = level;
    return InitQueueLevel(level, false);
}

int32_t PushNewProtLayerMessageQueues(uint8_t from_side_queue) noexcept {
    TermThreadData* d = GetTermThreadData();
    NetLayerData* r = d ? d->connection : nullptr;
    if (!r || !d->level_mutex)
        return -15;
    if (!take(d->level_mutex))
        return -15;
    QueueLevel* level = QueueLevelAlloc();
    int rc = -15;
    if (level) {
        rc = InitQueueLevel(level, from_side_queue != 0);
        under_list_lock(d, [&] { PushQueueLevel(&r->current_level, level); });
    } else {
        SaveToLog(1, "%s(%d)", kTermPl, 470);
    }
    d->level_mutex->release();
    return rc;
}

void PopProtLayerMessageQueues(void) noexcept {
    TermThreadData* d = GetTermThreadData();
    NetLayerData* r = d ? d->connection : nullptr;
    if (!r || !d->level_mutex || !take(d->level_mutex))
        return;
    if (!r->current_level || !r->current_level->next) {
        // Level 0 stays until the layer closes.
        SaveToLog(1, "%s(%d)", kTermPl, 490);
    } else {
        QueueLevel* popped = nullptr;
        under_list_lock(d, [&] { popped = PopQueueLevel(&r->current_level); });
        // The network thread cannot deliver meanwhile: this thread holds the level mutex.
        QueueMerge(&r->current_level->received, &popped->received);
        // What a handler queued after the call's last send (an answer put by the reply's own
        // handler, or by a request that came in the same batch) would be lost with the level:
        // it waits below, behind what was queued there before the call, for the next send.
        QueueMerge(&r->current_level->send, &popped->send);
        FreeQueueLevel(popped);
    }
    d->level_mutex->release();
}

void CloseProtocolLayer(void) noexcept {
    TermThreadData* d = GetTermThreadData();
    if (!d)
        return;
    CloseNetLayer();
    NetLayerData* r = d->connection;
    if (r && !r->detached) {
        // The network thread is still running and may be delivering into a level: the levels
        // and the mutex go with the record, and a late delivery finds no level.
        under_list_lock(d, [&] {
            r->closed_levels = r->current_level;
            r->current_level = nullptr;
            r->wake_event = nullptr;
            r->owns_level_mutex = 1;
        });
        d->level_mutex = nullptr;
    } else {
        if (r) {
            FreeQueueLevelStack(&r->current_level);
            r->level_mutex = nullptr;
        }
        zplat::owned_mutex_close(d->level_mutex);
        d->level_mutex = nullptr;
    }
    QueueFree(&d->delayed_queue);
    std::memset(&d->delayed_queue, 0, sizeof d->delayed_queue);
    d->delayed = 0;
    if (d->side_queue) {
        QueueFree(d->side_queue);
        Afree(d->side_queue);
        d->side_queue = nullptr;
    }
    d->wake_event = nullptr;
}

// ---- Sending ---------------------------------------------------------------------------------

int32_t PutOneMessageToLog(const void* message) noexcept {
    TermThreadData* d = GetTermThreadData();
    QueueLevel* level = current_level();
    std::uint16_t size = 0;
    if (!d || !level || !message_size(message, &size))
        return -1;
    std::uint16_t flags = u16_at(static_cast<const std::uint8_t*>(message), 4);
    bool no_compress = (flags & FLAG_COMPRESSED) != 0;
    if (flags & FLAG_MULTI_PROC) {
        if (!d->side_queue) {
            auto* q = static_cast<MessageQueue*>(Acalloc(1, sizeof(MessageQueue)));
            if (!q)
                return -1;
            if (QueueInit(q, 0, false, true) != 0) {
                Afree(q);
                return -1;
            }
            d->side_queue = q;
        }
        return QueuePut(d->side_queue, message, size, false, no_compress);
    }
    if (flags & FLAG_CAN_BE_DELAYED) {
        int rc = QueuePut(&d->delayed_queue, message, size, false, no_compress);
        if (rc == 0)
            d->delayed = 1;
        return rc;
    }
    return QueuePut(&level->send, message, size, false, no_compress);
}

int32_t IsMessageToSend(void) noexcept {
    QueueLevel* level = current_level();
    return level ? QueueCount(&level->send) : 0;
}

int PackMessagesToSend(MessageQueue* destination, MessageQueue* source,
                       std::uint32_t limit) noexcept {
    if (!destination || !source || source->fill || limit > MSG_MAX_BATCH)
        return -1;
    TermThreadData* d = GetTermThreadData();
    if (d && QueueCount(source) > 0)
        d->last_batch_first_number = static_cast<std::uint32_t>(QueueFirstMessageNumber(source));
    static thread_local std::uint8_t batch[MSG_MAX_BATCH];
    static thread_local std::uint8_t message[MSG_MAX_BATCH];
    std::uint32_t length = 0;
    bool batch_no_compress = false;
    int rc = 0;
    // The network thread counts the batches waiting when it starts a transfer: it must find
    // all of them or none, so the destination stays locked until the last is in.
    QueueLockEnter(destination);
    for (;;) {
        bool no_compress = false;
        std::int32_t n =
            QueueGet(source, message, sizeof message, true, nullptr, nullptr, &no_compress);
        if (n <= 0)
            break;
        auto len = static_cast<std::uint32_t>(n);
        if (len > limit) {
            // The puts refuse such messages; one here could not be sent whole.
            SaveToLog(1, "%s(%d)", kTermPl, 640);
            rc = -1;
            continue;
        }
        if (length + len + 4 > limit) {
            if (QueuePut(destination, batch, length, true, batch_no_compress) != 0)
                rc = -1;
            length = 0;
            batch_no_compress = false;
        }
        std::memcpy(batch + length, message, len);
        length += len;
        batch_no_compress = batch_no_compress || no_compress;
    }
    if (length && QueuePut(destination, batch, length, true, batch_no_compress) != 0)
        rc = -1;
    QueueLockLeave(destination);
    return rc;
}

int32_t SendMessagesToLog(void) noexcept {
    TermThreadData* d = GetTermThreadData();
    NetLayerData* r = d ? d->connection : nullptr;
    if (!d || !d->have_token) {
        SaveToLog(1, "%s(%d) - token not own", kTermPl, 821);
        return -1;
    }
    if (d->side_queue) {
        SaveToLog(1, "%s(%d) - send not allowed", kTermPl, 799);
        return -1;
    }
    QueueLevel* level = r ? r->current_level : nullptr;
    if (!level)
        return -1;
    int rc;
    if (d->delayed) {
        d->delayed = 0;
        QueueMerge(&d->delayed_queue, &level->send);
        rc = PackMessagesToSend(&r->send, &d->delayed_queue, MSG_MAX_BATCH);
    } else {
        rc = PackMessagesToSend(&r->send, &level->send, MSG_MAX_BATCH);
    }
    d->have_token = 0;
    return rc;
}

void SetHaveToken(uint8_t flag) noexcept {
    if (TermThreadData* d = GetTermThreadData())
        d->have_token = flag;
}

uint8_t GetHaveToken(void) noexcept {
    TermThreadData* d = GetTermThreadData();
    return d ? d->have_token : 0;
}

std::uint32_t GetLastSentMessageId() noexcept {
    TermThreadData* d = GetTermThreadData();
    return d ? d->last_batch_first_number : 0;
}

int PeekFirstMessageToSend() noexcept {
    QueueLevel* level = current_level();
    return level ? QueueFirstMessageNumber(&level->send) : -1;
}

// ---- Acknowledgement -------------------------------------------------------------------------

void EnterDataReceivedCS(void) noexcept {
    if (NetLayerData* r = connection())
        r->data_received_lock.lock();
    else
        SaveToLog(1, "%s(%d)", kTermsiec, 124);
}

void LeaveDataReceivedCS(void) noexcept {
    if (NetLayerData* r = connection())
        r->data_received_lock.unlock();
    else
        SaveToLog(1, "%s(%d)", kTermsiec, 151);
}

uint8_t GetLogDataReceived(void) noexcept {
    NetLayerData* r = connection();
    if (!r) {
        SaveToLog(1, "%s(%d)", kTermsiec, 239);
        return 0;
    }
    return r->data_received.load() != 0;
}

void ResetLogDataReceived(void) noexcept {
    NetLayerData* r = connection();
    if (!r) {
        SaveToLog(1, "%s(%d)", kTermsiec, 218);
        return;
    }
    if (r->data_received.load() <= 0) {
        // A second acknowledgement would give the gate a count no delivery took.
        SaveToLog(1, "%s(%d) - nothing to acknowledge", kTermsiec, 221);
        return;
    }
    if (r->gate)
        r->gate->release(1);
    r->data_received -= 1;
}

// ---- Reading ---------------------------------------------------------------------------------

int32_t GetOneMessageFromLog(void* buffer, uint32_t capacity) noexcept {
    QueueLevel* level = current_level();
    if (!level || !buffer)
        return 0;
    return QueueGet(&level->received, buffer, capacity, true, nullptr, nullptr);
}

std::int32_t ReceivedMessageCount() noexcept {
    QueueLevel* level = current_level();
    return level ? QueueCount(&level->received) : 0;
}

int32_t PutThreadMessage(const void* message) noexcept {
    NetLayerData* r = connection();
    if (!r) {
        SaveToLog(1, "%s(%d)", kTermPl, 168);
        return -1;
    }
    std::uint16_t size = 0;
    if (!r->current_level || !message_size(message, &size))
        return -1;
    int rc = QueuePut(&r->current_level->thread_msgs, message, size, true, false);
    if (TermThreadData* d = GetTermThreadData(); d && d->wake_event)
        d->wake_event->set();
    return rc;
}

int32_t GetThreadMessage(void* buffer, uint32_t capacity) noexcept {
    QueueLevel* level = current_level();
    if (!level || !buffer)
        return 0;
    return QueueGet(&level->thread_msgs, buffer, capacity, true, nullptr, nullptr);
}

// ---- Receiving (network thread) --------------------------------------------------------------

void AdmMessageBoxThread(void* text) noexcept {
    auto* t = static_cast<char*>(text);
    const char* caption = GetZorvaText("TA_TXT_ATTENTION");
    char* caption8 = to_utf8(caption ? caption : "");
    char* text8 = to_utf8(t);
    zplat::MessageBoxRequest box;
    box.text = text8;
    box.caption = caption8;
    box.type = zplat::kMbOk | zplat::kMbSystemModal;
    zplat::show_message_box(box);
    Afree(text8);
    Afree(caption8);
    Afree(t);
}

bool ShowAdmMessage(const std::uint8_t* message, std::uint32_t size) noexcept {
    if (size < kAdmFixedPart) {
        SaveToLog(1, "%s(%d) - administrator message of %u bytes", kTermPl, 600,
                  static_cast<unsigned>(size));
        return false;
    }
    std::int16_t hour;
    std::memcpy(&hour, message + 8, sizeof hour);
    char line[64];
    int n = std::snprintf(line, sizeof line, "\n(%02d:%02d:%02d)\n\n", hour, message[11],
                          message[10]);
    auto line_len = static_cast<std::size_t>(n > 0 ? n : 0);
    // The text runs from its offset in the variable area to its NUL or the message's end.
    std::uint32_t start = kAdmFixedPart + u16_at(message, 12);
    std::size_t text_len = 0;
    if (start < size) {
        const void* nul = std::memchr(message + start, 0, size - start);
        text_len = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) -
                                                  (message + start))
                       : size - start;
    }
    bool resend_ack = message[16] != 0;
    std::uint8_t set_error = message[17];
    auto* text = static_cast<char*>(Amalloc(line_len + text_len + 5));
    if (!text) {
        SaveToLog(1, "%s(%d)", kTermPl, 620);
        return resend_ack;
    }
    std::memcpy(text, line, line_len);
    if (text_len)
        std::memcpy(text + line_len, message + start, text_len);
    text[line_len + text_len] = '\0';
    if (AdmDisplayFunc show = g_adm_display.load()) {
        show(text, set_error);
        Afree(text);
    } else {
        std::uint32_t id = 0;
        if (!zplat::start_thread(adm_box_entry, text, kAdmThreadStack, &id)) {
            SaveToLog(1, "%s(%d)", kTermPl, 630);
            Afree(text);
        }
    }
    return resend_ack;
}

int SplitReceivedBatch(MessageQueue* destination, MessageQueue* source,
                       std::uint8_t* out) noexcept {
    if (!destination || !source || source->fill)
        return -1;
    static thread_local std::uint8_t batch[MSG_MAX_BATCH];
    int rc = 0;
    bool passed_any = false;
    for (;;) {
        std::int32_t n = QueueGet(source, batch, sizeof batch, true, nullptr, nullptr);
        if (n <= 0)
            break;
        auto len = static_cast<std::uint32_t>(n);
        if (len > sizeof batch) {
            // The queue returns the whole length even when it cut the copy.
            SaveToLog(1, "%s(%d) - batch of %u bytes", kTermPl, 540, static_cast<unsigned>(len));
            rc = -16;
            continue;
        }
        std::uint32_t at = 0;
        while (at < len) {
            std::uint32_t left = len - at;
            if (left < 6) {
                SaveToLog(1, "Plik %s, linia %d", kTermPl, 552);
                break;
            }
            std::uint16_t size = u16_at(batch, at + 2);
            if (size < sizeof(MsgHeader) || size > left) {
                // A size of 0 would walk on the spot for ever; a longer one reads past the batch.
                SaveToLog(1, "%s(%d) - message size %u, %u bytes left", kTermPl, 558,
                          static_cast<unsigned>(size), static_cast<unsigned>(left));
                rc = -16;
                break;
            }
            std::uint8_t* msg = batch + at;
            std::uint16_t number = u16_at(msg, 0);
            bool pass = true;
            if (number == MSG_ADM_MSG_NUMBER)
                pass = ShowAdmMessage(msg, size);
            else if (number == MSG_FILLER_NUMBER)
                pass = false;
            if (pass) {
                if (!passed_any) {
                    std::uint16_t flags = u16_at(msg, 4) | FLAG_TOKEN;
                    std::memcpy(msg + 4, &flags, sizeof flags);
                }
                if (QueuePut(destination, msg, size, true, false) == 0) {
                    passed_any = true;
                    if (out)
                        *out = 1;
                } else {
                    SaveToLog(1, "%s(%d)", kTermPl, 575);
                }
            }
            at += size;
        }
    }
    return rc;
}

int32_t RecvMessagesFromLog(uint8_t* out, uint32_t icntx) noexcept {
    if (out)
        *out = 0;
    NetLayerData* r = NetRecordOfContext(icntx);
    if (!r) {
        SaveToLog(1, "%s(%d)", kTermPl, 700);
        return -1;
    }
    auto id = static_cast<std::int32_t>(icntx);
    zplat::OwnedMutex* m = NetLevelMutex(id);
    if (!m)
        return -1;
    if (r->first_delivery) {
        // From now on this thread owns the level mutex, except while it waits for outgoing
        // data, which is while the terminal holds the token.
        r->first_delivery = 0;
        take(m);
    }
    take(m);
    MessageQueue* complete = NetCompleteQueue(id);
    QueueLevel* level = NetCurrentLevel(id);
    std::uint8_t passed = 0;
    int rc;
    if (!level) {
        // The protocol layer has closed: what came is dropped.
        static thread_local std::uint8_t drop[MSG_MAX_BATCH];
        while (complete && QueueGet(complete, drop, sizeof drop, true, nullptr, nullptr) > 0) {
        }
        rc = -1;
    } else {
        rc = SplitReceivedBatch(&level->received, complete, &passed);
    }
    m->release();
    if (rc == -16)
        SetNetErrorCode(id, kNetErrorBadFrame);
    if (out)
        *out = passed;
    return rc < 0 ? rc : 0;
}
