// The protocol layer's message queues: first-in first-out queues of byte entries (messages or
// whole batches) kept in fixed-size blocks of the suite heap, with optional counting semaphores
// (a fill count that lets a blocking reader sleep, and a free count that bounds the entries),
// an optional re-entrant lock, and a waiter callback that a polling reader (the network thread)
// leaves behind on an empty queue and that the next put calls.
//
// An entry holds a payload of at most MSG_MAX_QUEUE_ENTRY bytes.  QueueGet copies at most the
// caller's capacity but returns the whole payload length: every caller compares that length
// with its buffer before it uses what it got.  Failures are statuses; nothing is thrown.
//
// A queue level is the three queues of one nesting level of synchronous calls; the levels of a
// connection form a stack whose top is the current level.
#pragma once

#include "termproto/msg_header.h"

#include <cstdint>

namespace zplat {
class Semaphore;
}
struct QueueLock;

// Entry area of one block.
inline constexpr std::uint32_t kQueueAreaSize = MSG_BUFFER_SIZE;
// An entry's bytes beyond its payload: the length word, one unused byte, two spare bytes.
inline constexpr std::uint32_t kQueueEntryOverhead = 7;

struct QueueBlock {
    std::uint32_t flags;    // bit 0: entries read from this block are not to be compressed
    std::uint32_t used;     // bytes of the area in use
    std::uint32_t read_pos; // offset of the next entry to read
    QueueBlock* next;
    std::uint8_t area[kQueueAreaSize];
};
inline constexpr std::uint32_t kQueueBlockNoCompress = 1;

using QueueWaiter = void (*)(void* arg);

struct MessageQueue {
    std::int32_t count;
    zplat::Semaphore* fill;        // entries; 0 of N
    zplat::Semaphore* free_places; // free places; N of N
    QueueLock* lock;
    QueueBlock* first;
    QueueWaiter waiter;
    void* waiter_arg;
};

// Called by a polling get that finds the queue empty a second time; returns what QueuePut
// returns.
using QueueEmptyFunc = int (*)(MessageQueue* queue);

struct QueueLevel {
    MessageQueue received;    // messages for the terminal thread
    MessageQueue send;        // messages the terminal thread queued for sending
    MessageQueue thread_msgs; // messages other threads of the process post to the terminal
    QueueLevel* next;         // the level below
};

// A zeroed MessageQueue is a valid "never made" queue for QueueFree and QueueCount.
// 0; -2 when the fill semaphore, -3 when the free semaphore, -1 when the lock cannot be made
// (nothing is left allocated then).
int QueueInit(MessageQueue* queue, std::int32_t n, bool with_semaphores, bool with_lock);
// 0; -1 when the length exceeds MSG_MAX_QUEUE_ENTRY or no block can be had, the queue, its
// count and its semaphores then as they were.  Waits for a free place on a queue with
// semaphores.
int QueuePut(MessageQueue* queue, const void* data, std::uint32_t length, bool take_lock,
             bool no_compress);
// The payload length of the entry taken (its first `capacity` bytes copied), 0 when none was
// taken.  Without a waiter: blocks on a queue with semaphores until an entry is there.  With a
// waiter: polls; an empty queue registers the waiter and returns 0, and a second poll of a
// still-empty queue calls the empty-queue hook.  `no_compress` (optional) receives the mark of
// the block the entry came from.
std::int32_t QueueGet(MessageQueue* queue, void* buffer, std::uint32_t capacity, bool take_lock,
                      QueueWaiter waiter, void* waiter_arg, bool* no_compress = nullptr);
// Appends every entry of the source to the destination by moving its blocks.  Returns 0.
int QueueMerge(MessageQueue* destination, MessageQueue* source);
// Moves every entry of the source to the destination by copy, without the marks.  0; -1 when an
// entry is too long or the destination cannot take it (that entry then stays first in the
// source).
int QueueMove(MessageQueue* destination, MessageQueue* source);
std::int32_t QueueCount(const MessageQueue* queue);
// True when any entry is a message other than the administrator message.
bool QueueHasNonAdm(MessageQueue* queue);
void QueueFree(MessageQueue* queue);
QueueEmptyFunc SetQueueEmptyFunc(QueueEmptyFunc hook);
// Puts the filler message without taking the lock (a polling get that holds it calls this).
int PutFillerMessage(MessageQueue* queue);

// Enter and leave the queue's lock (nothing for a queue without one), for a caller that puts
// several entries as one step.
void QueueLockEnter(MessageQueue* queue);
void QueueLockLeave(MessageQueue* queue);

// The message number of the first entry, -1 for an empty queue.
int QueueFirstMessageNumber(MessageQueue* queue);
// The blocks in the queue's chain (for tests of the block layout).
int QueueBlockCount(const MessageQueue* queue);

// A zeroed level from the suite heap (its queues not made yet), nullptr when out of memory.
QueueLevel* QueueLevelAlloc();
void FreeQueueLevel(QueueLevel* level);
void FreeQueueLevelStack(QueueLevel** top);
void PushQueueLevel(QueueLevel** top, QueueLevel* level);
QueueLevel* PopQueueLevel(QueueLevel** top);
