// The protocol layer's internal operations (the exports are in protocol.h): queue levels,
// packing and splitting of batches, administrator messages.
#pragma once

#include "termproto/message_queue.h"
#include "termproto/protocol.h"

#include <cstdint>

// Makes the queues of a new level; with `from_side_queue` the thread's side queue becomes its
// send queue.  0 or -15.
int InitQueueLevel(QueueLevel* level, bool from_side_queue) noexcept;
// Packs the source's messages into batches of at most `limit` bytes, each one entry of the
// destination.  0 or -1.
int PackMessagesToSend(MessageQueue* destination, MessageQueue* source,
                       std::uint32_t limit) noexcept;
// Splits every batch of the source into the destination, passing messages on as received
// messages; *out becomes 1 when one was passed on.  0; -1 for a source with semaphores or no
// destination; -16 when a batch was too long or held a message the layer cannot read (the
// messages before it are passed on).
int SplitReceivedBatch(MessageQueue* destination, MessageQueue* source, std::uint8_t* out) noexcept;
// Shows an administrator message of `size` bytes; its ResendAck (false for a message too
// short to hold its fixed part).
bool ShowAdmMessage(const std::uint8_t* message, std::uint32_t size) noexcept;
// The box thread's body: shows the EX_MAZOVIA text, then frees it.
void AdmMessageBoxThread(void* text) noexcept;
// The number of the first message of the last packed batch.
std::uint32_t GetLastSentMessageId() noexcept;
// Entries of the current level's received queue.
std::int32_t ReceivedMessageCount() noexcept;
// The number of the first message waiting in the current level's send queue, -1 when none.
int PeekFirstMessageToSend() noexcept;
