// The loop that serves the logic while the host waits for it (the first start after the login,
// every synchronous call), and the dispatcher that routes each message by its number.
#pragma once

#include <cstdint>

// Returns when a FLAG_PROC_RET message has been received into `buffer` (the count of open
// calls lowered), when the connection is lost, or when a dispatched message set the stop flag.
void MessageLoop(uint8_t* buffer);

// Runs the handler of one message; sets *stop for 1004, 3106 and 3107.
void DispatchServerMessage(uint8_t* message, bool* stop);

// A router of the numbers the dispatcher's own table does not know: true when it took the
// message.  The routers are asked in the order of their slots.
using HostMessageRouter = bool (*)(uint8_t* message);
enum HostRouterSlot {
    kRouterRunRequests, // the run requests, which hand the terminal files on
    kRouterPrinting,
    kRouterBlobs,
    kRouterLibraries,
    kRouterSlots
};
void HostSetMessageRouter(HostRouterSlot slot, HostMessageRouter router);

// Frees the list items of the dialog messages.
void FreeListItems();
// The dialog messages' list (filled by the list requests): frees it, as FreeListItems does.
void HostSetListFreeFunc(void (*free_items)());

// Queues a reply and sends it at once.
void HostSendReply(const void* message);
