// Queue entries sit back to back in a block's area: an i32 holding the payload length plus 7,
// one byte never written, the payload from offset 5, two spare bytes.  Readers copy payloads
// only, so the unwritten and spare bytes never leave the queue.
#include "termproto/message_queue.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "platform/semaphore.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

// The critical section of a queue: re-entrant for its owner, so callers that hold it already
// may pass take_lock = false or true alike.
struct QueueLock {
    std::recursive_mutex mutex;
};

namespace {

constexpr char kQueueSource[] = "..\\..\\ck\\n\\mqueue";
constexpr char kEmptyGetFormat[] = "%s line %d GetFromQueue - return 0\n";
constexpr char kEmptySizeFormat[] = "%s line %d GetFromQueue - return 0 (size)\n";
constexpr std::uint32_t kPayloadOffset = 5;

std::atomic<QueueEmptyFunc> g_empty_hook{nullptr};

class Guard {
  public:
    Guard(MessageQueue* q, bool take) : lock_(take && q->lock ? q->lock : nullptr) {
        if (lock_)
            lock_->mutex.lock();
    }
    ~Guard() { release(); }
    void release() {
        if (lock_)
            lock_->mutex.unlock();
        lock_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    QueueLock* lock_;
};

std::uint32_t entry_length(const QueueBlock* b, std::uint32_t at) {
    std::int32_t stored;
    std::memcpy(&stored, b->area + at, sizeof stored);
    return static_cast<std::uint32_t>(stored) - kQueueEntryOverhead;
}

QueueBlock* new_block() {
    auto* b = static_cast<QueueBlock*>(Amalloc(sizeof(QueueBlock)));
    if (b) {
        b->flags = 0;
        b->used = 0;
        b->read_pos = 0;
        b->next = nullptr;
    }
    return b;
}

// The block that takes an entry of `length` bytes: the last of the chain, or a new one
// appended after it.  nullptr (queue unchanged) when no block can be had.
QueueBlock* block_with_room(MessageQueue* q, std::uint32_t length) {
    if (!q->first) {
        q->first = new_block();
        return q->first;
    }
    QueueBlock* last = q->first;
    while (last->next)
        last = last->next;
    if (last->used + length + kQueueEntryOverhead <= kQueueAreaSize)
        return last;
    QueueBlock* b = new_block();
    if (b)
        last->next = b;
    return b;
}

void write_entry(MessageQueue* q, QueueBlock* b, const void* data, std::uint32_t length,
                 bool no_compress) {
    std::int32_t stored = static_cast<std::int32_t>(length + kQueueEntryOverhead);
    std::memcpy(b->area + b->used, &stored, sizeof stored);
    if (length)
        std::memcpy(b->area + b->used + kPayloadOffset, data, length);
    b->used += length + kQueueEntryOverhead;
    ++q->count;
    if (no_compress)
        b->flags |= kQueueBlockNoCompress;
}

bool first_entry_ready(const MessageQueue* q) {
    return q->first && q->first->read_pos != q->first->used;
}

// Takes the first entry (there must be one): copies at most `capacity` bytes and returns the
// payload length.
std::uint32_t take_entry(MessageQueue* q, void* buffer, std::uint32_t capacity, bool* no_compress) {
    QueueBlock* b = q->first;
    std::uint32_t length = entry_length(b, b->read_pos);
    if (no_compress)
        *no_compress = (b->flags & kQueueBlockNoCompress) != 0;
    std::uint32_t n = length < capacity ? length : capacity;
    if (n)
        std::memcpy(buffer, b->area + b->read_pos + kPayloadOffset, n);
    b->read_pos += length + kQueueEntryOverhead;
    --q->count;
    if (b->read_pos == b->used) {
        if (b->next) {
            q->first = b->next;
            Afree(b);
        } else {
            // The emptied block stays for the next put; a fresh block carries no mark.
            b->used = 0;
            b->read_pos = 0;
            b->flags = 0;
        }
    }
    return length;
}

void release_free_place(MessageQueue* q) {
    if (q->free_places)
        q->free_places->release(1);
}

} // namespace

int QueueInit(MessageQueue* queue, std::int32_t n, bool with_semaphores, bool with_lock) {
    *queue = MessageQueue{};
    if (with_semaphores) {
        queue->fill = zplat::semaphore_create(0, n);
        if (!queue->fill)
            return -2;
        queue->free_places = zplat::semaphore_create(n, n);
        if (!queue->free_places) {
            zplat::semaphore_close(queue->fill);
            queue->fill = nullptr;
            return -3;
        }
    }
    if (with_lock) {
        void* mem = Amalloc(sizeof(QueueLock));
        if (!mem) {
            zplat::semaphore_close(queue->fill);
            zplat::semaphore_close(queue->free_places);
            *queue = MessageQueue{};
            return -1;
        }
        queue->lock = new (mem) QueueLock;
    }
    return 0;
}

int QueuePut(MessageQueue* queue, const void* data, std::uint32_t length, bool take_lock,
             bool no_compress) {
    if (queue->free_places)
        queue->free_places->wait(zplat::kInfinite);
    Guard guard(queue, take_lock);
    QueueBlock* b = length <= MSG_MAX_QUEUE_ENTRY ? block_with_room(queue, length) : nullptr;
    if (!b) {
        guard.release();
        // The free place taken above goes back: the queue is as it was.
        release_free_place(queue);
        return -1;
    }
    write_entry(queue, b, data, length, no_compress);
    QueueWaiter waiter = queue->waiter;
    void* arg = queue->waiter_arg;
    guard.release();
    if (queue->fill)
        queue->fill->release(1);
    if (waiter)
        waiter(arg);
    return 0;
}

std::int32_t QueueGet(MessageQueue* queue, void* buffer, std::uint32_t capacity, bool take_lock,
                      QueueWaiter waiter, void* waiter_arg, bool* no_compress) {
    if (no_compress)
        *no_compress = false;
    if (!queue) {
        if (waiter)
            SaveToLog(1, "mqueue(%d)", 309);
        return 0;
    }
    if (queue->fill && !waiter)
        queue->fill->wait(zplat::kInfinite);
    else if (queue->fill)
        queue->fill->wait(0);
    Guard guard(queue, take_lock);
    if (queue->fill && waiter) {
        if (queue->waiter) {
            // Cleared before the hook fills the queue: this poll reads what the hook puts, so
            // the put need not wake the poller that is already here.
            queue->waiter = nullptr;
            queue->waiter_arg = nullptr;
            if (queue->count == 0) {
                if (QueueEmptyFunc hook = g_empty_hook.load())
                    hook(queue);
                if (queue->count == 0)
                    SaveToLog(1, "mqueue(%d)", 354);
            }
        } else if (queue->count == 0) {
            queue->waiter = waiter;
            queue->waiter_arg = waiter_arg;
            return 0;
        }
    }
    if (!first_entry_ready(queue)) {
        if (waiter)
            SaveToLog(0, kEmptyGetFormat, kQueueSource, queue->first ? 389 : 376);
        return 0;
    }
    std::uint32_t length = take_entry(queue, buffer, capacity, no_compress);
    guard.release();
    release_free_place(queue);
    if (length == 0 && waiter)
        SaveToLog(0, kEmptySizeFormat, kQueueSource, 431);
    return static_cast<std::int32_t>(length);
}

int QueueMerge(MessageQueue* destination, MessageQueue* source) {
    if (source->fill)
        source->fill->wait(zplat::kInfinite);
    Guard dest_guard(destination, true);
    Guard src_guard(source, true);
    std::int32_t moved = source->count;
    if (moved > 0) {
        if (destination->count > 0 && destination->first) {
            QueueBlock* last = destination->first;
            while (last->next)
                last = last->next;
            last->next = source->first;
        } else {
            Afree(destination->first);
            destination->first = source->first;
        }
        source->first = nullptr;
        for (std::int32_t i = 0; i < moved; ++i) {
            if (destination->free_places)
                destination->free_places->wait(zplat::kInfinite);
            if (destination->fill)
                destination->fill->release(1);
            if (destination->waiter)
                destination->waiter(destination->waiter_arg);
        }
        // The source's counts follow its entries out: one fill count was taken above.
        for (std::int32_t i = 0; i < moved - 1; ++i) {
            if (source->fill)
                source->fill->wait(0);
            release_free_place(source);
        }
        destination->count += moved;
        source->count = 0;
    }
    src_guard.release();
    release_free_place(source);
    return 0;
}

int QueueMove(MessageQueue* destination, MessageQueue* source) {
    if (source->fill) {
        source->fill->wait(zplat::kInfinite);
        source->fill->release(1);
    }
    Guard dest_guard(destination, true);
    Guard src_guard(source, true);
    alignas(8) std::uint8_t entry[kQueueAreaSize];
    while (first_entry_ready(source)) {
        std::uint32_t length = entry_length(source->first, source->first->read_pos);
        if (length > MSG_MAX_QUEUE_ENTRY)
            return -1;
        // Room in the destination first, so that a failure leaves the entry in the source.
        if (destination->free_places)
            destination->free_places->wait(zplat::kInfinite);
        QueueBlock* b = block_with_room(destination, length);
        if (!b) {
            release_free_place(destination);
            return -1;
        }
        if (source->fill)
            source->fill->wait(zplat::kInfinite);
        take_entry(source, entry, sizeof entry, nullptr);
        release_free_place(source);
        write_entry(destination, b, entry, length, false);
        if (destination->fill)
            destination->fill->release(1);
        if (destination->waiter)
            destination->waiter(destination->waiter_arg);
    }
    return 0;
}

std::int32_t QueueCount(const MessageQueue* queue) { return queue->count; }

bool QueueHasNonAdm(MessageQueue* queue) {
    Guard guard(queue, true);
    for (const QueueBlock* b = queue->first; b; b = b->next) {
        for (std::uint32_t at = b->read_pos; at < b->used;) {
            std::uint32_t length = entry_length(b, at);
            std::uint16_t number = 0;
            if (length < sizeof number)
                return true;
            std::memcpy(&number, b->area + at + kPayloadOffset, sizeof number);
            if (number != MSG_ADM_MSG_NUMBER)
                return true;
            at += length + kQueueEntryOverhead;
        }
    }
    return false;
}

void QueueFree(MessageQueue* queue) {
    for (QueueBlock* b = queue->first; b;) {
        QueueBlock* next = b->next;
        Afree(b);
        b = next;
    }
    queue->first = nullptr;
    zplat::semaphore_close(queue->fill);
    zplat::semaphore_close(queue->free_places);
    queue->fill = nullptr;
    queue->free_places = nullptr;
    if (queue->lock) {
        queue->lock->~QueueLock();
        Afree(queue->lock);
        queue->lock = nullptr;
    }
    queue->count = 0;
    if (queue->waiter) {
        SaveToLog(1, "mqueue(%d)", 166);
        queue->waiter = nullptr;
        queue->waiter_arg = nullptr;
    }
}

QueueEmptyFunc SetQueueEmptyFunc(QueueEmptyFunc hook) { return g_empty_hook.exchange(hook); }

int PutFillerMessage(MessageQueue* queue) {
    const MsgHeader filler{MSG_FILLER_NUMBER, sizeof(MsgHeader), 0, 0};
    return QueuePut(queue, &filler, sizeof filler, false, false);
}

int QueueFirstMessageNumber(MessageQueue* queue) {
    Guard guard(queue, true);
    if (!first_entry_ready(queue) || entry_length(queue->first, queue->first->read_pos) < 2)
        return -1;
    std::uint16_t number;
    std::memcpy(&number, queue->first->area + queue->first->read_pos + kPayloadOffset,
                sizeof number);
    return number;
}

int QueueBlockCount(const MessageQueue* queue) {
    int n = 0;
    for (const QueueBlock* b = queue->first; b; b = b->next)
        ++n;
    return n;
}

QueueLevel* QueueLevelAlloc() { return static_cast<QueueLevel*>(Acalloc(1, sizeof(QueueLevel))); }

void FreeQueueLevel(QueueLevel* level) {
    if (!level)
        return;
    QueueFree(&level->received);
    QueueFree(&level->send);
    QueueFree(&level->thread_msgs);
    Afree(level);
}

void FreeQueueLevelStack(QueueLevel** top) {
    while (QueueLevel* level = PopQueueLevel(top))
        FreeQueueLevel(level);
}

void PushQueueLevel(QueueLevel** top, QueueLevel* level) {
    level->next = *top;
    *top = level;
}

QueueLevel* PopQueueLevel(QueueLevel** top) {
    QueueLevel* level = *top;
    if (level) {
        *top = level->next;
        level->next = nullptr;
    }
    return level;
}

void QueueLockEnter(MessageQueue* queue) {
    if (queue && queue->lock)
        queue->lock->mutex.lock();
}

void QueueLockLeave(MessageQueue* queue) {
    if (queue && queue->lock)
        queue->lock->mutex.unlock();
}
