/* The terminal protocol layer: queue levels, the token, batches of messages and administrator
 * messages.  Every call except RecvMessagesFromLog acts on the calling thread's terminal data
 * and is made by the terminal thread; RecvMessagesFromLog runs on the connection's network
 * thread.
 *
 * Calling order the layer relies on:
 *  1. The terminal thread calls AllocTermThreadData, makes an auto-reset event and calls
 *     InitProtocolLayer (event, callback); then it sets the launcher data and logs in.
 *  2. It waits for its wake event.  On each wake-up it acknowledges (EnterDataReceivedCS,
 *     ResetLogDataReceived when GetLogDataReceived is true, LeaveDataReceivedCS), tests
 *     GetNetLayerError (-19: the connection is closed), reads its thread messages, then reads
 *     every received message with GetOneMessageFromLog, acknowledging again around each read
 *     and calling SetHaveToken (1) when the message carries FLAG_TOKEN.
 *  3. While it holds the token it queues answers with PutOneMessageToLog and calls
 *     SendMessagesToLog once, which hands the batches over and gives the token up.
 *  4. A synchronous call, made only while holding the token: when the request carries
 *     FLAG_MULTI_PROC, PutOneMessageToLog (request) then PushNewProtLayerMessageQueues (1);
 *     otherwise PushNewProtLayerMessageQueues (0) then PutOneMessageToLog (request); then
 *     SendMessagesToLog; then the loop of step 2 until a message with FLAG_PROC_RET is read;
 *     then PopProtLayerMessageQueues.
 *  5. At the end CloseProtocolLayer.
 *
 * A terminal pushes and pops levels only while it holds the token, and never while it holds
 * the access lock: the network thread owns the level mutex from its first delivery on and
 * gives it up only while it waits for outgoing data, and when it comes back from that wait it
 * takes the level mutex before the access lock.
 *
 * Results: 0 for success, -1 refused, -15 a resource could not be made. */
#ifndef ZORVA_TERMPROTO_PROTOCOL_H
#define ZORVA_TERMPROTO_PROTOCOL_H

#include "termproto/termproto.h"

#include <stdint.h>

#ifdef __cplusplus
namespace zplat {
class Event;
}
typedef zplat::Event ZorvaWakeEvent;
#else
typedef struct ZorvaWakeEvent ZorvaWakeEvent;
#endif

/* Shows an administrator message: its EX_MAZOVIA text (the time it was sent, then the text),
 * valid only during the call, and its set-error flag.  Runs on the network thread. */
typedef void (*AdmDisplayFunc)(char* text, uint8_t set_error);

ZORVA_BEGIN_DECLS

/* Makes the calling thread's protocol layer.  `wake` is the platform's auto-reset event, made
 * by the caller and kept alive until CloseProtocolLayer has returned; the network thread sets
 * it when messages arrive.  `callback` (process-wide, the last call wins) shows administrator
 * messages; NULL shows them in a message box.  0 or -15. */
ZORVA_API int32_t InitProtocolLayer(ZorvaWakeEvent* wake, AdmDisplayFunc callback) ZORVA_NOEXCEPT;
/* Closes the connection and frees the layer. */
ZORVA_API void CloseProtocolLayer(void) ZORVA_NOEXCEPT;
/* Starts the queue level of a synchronous call; with `from_side_queue` its send queue is the
 * FLAG_MULTI_PROC messages collected so far.  0, or -15 (the level is pushed all the same). */
ZORVA_API int32_t PushNewProtLayerMessageQueues(uint8_t from_side_queue) ZORVA_NOEXCEPT;
/* Ends the current level; its unread received messages move to the level below, behind the
 * messages already waiting there. */
ZORVA_API void PopProtLayerMessageQueues(void) ZORVA_NOEXCEPT;
/* Queues a copy of the message (its size field gives the length, 8 to 15146 bytes).  0 or -1.
 */
ZORVA_API int32_t PutOneMessageToLog(const void* message) ZORVA_NOEXCEPT;
/* Messages in the current level's send queue. */
ZORVA_API int32_t IsMessageToSend(void) ZORVA_NOEXCEPT;
/* Packs the queued messages into batches for the network thread and gives the token up.  -1
 * without the token or while FLAG_MULTI_PROC messages wait for their call. */
ZORVA_API int32_t SendMessagesToLog(void) ZORVA_NOEXCEPT;
ZORVA_API void SetHaveToken(uint8_t flag) ZORVA_NOEXCEPT;
ZORVA_API uint8_t GetHaveToken(void) ZORVA_NOEXCEPT;
/* The acknowledgement of deliveries. */
ZORVA_API void EnterDataReceivedCS(void) ZORVA_NOEXCEPT;
ZORVA_API void LeaveDataReceivedCS(void) ZORVA_NOEXCEPT;
ZORVA_API uint8_t GetLogDataReceived(void) ZORVA_NOEXCEPT;
ZORVA_API void ResetLogDataReceived(void) ZORVA_NOEXCEPT;
/* Takes one received message of the current level: its length (at most `capacity` bytes
 * copied), 0 when none. */
ZORVA_API int32_t GetOneMessageFromLog(void* buffer, uint32_t capacity) ZORVA_NOEXCEPT;
/* Posts a message to the calling thread's own loop (the current level) and sets its wake
 * event.  0 or -1. */
ZORVA_API int32_t PutThreadMessage(const void* message) ZORVA_NOEXCEPT;
/* As GetOneMessageFromLog for the thread messages. */
ZORVA_API int32_t GetThreadMessage(void* buffer, uint32_t capacity) ZORVA_NOEXCEPT;
/* Network thread: splits the connection's received batches into the current level.  *out
 * becomes 1 when at least one message was passed on.  0, or a negative code (-16 for a batch
 * the layer cannot read). */
ZORVA_API int32_t RecvMessagesFromLog(uint8_t* out, uint32_t icntx) ZORVA_NOEXCEPT;

ZORVA_END_DECLS

#endif
