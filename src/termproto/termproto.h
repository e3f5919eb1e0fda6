/* The terminal protocol layer's exports: the calling thread's terminal data and the state of
 * its connection to the logic.  Every call acts on the calling thread: a terminal is a
 * thread. */
#ifndef ZORVA_TERMPROTO_TERMPROTO_H
#define ZORVA_TERMPROTO_TERMPROTO_H

#include "platform/api.h"

#include <stdint.h>

typedef struct TermThreadData TermThreadData;

/* The process-wide network-state callback: context id, connected, enciphered. */
typedef void (*NetThreadStateFunc)(int32_t icntx, int connected, int ssl);

ZORVA_BEGIN_DECLS

/* The calling thread's data, made on the first call and reset on every call; NULL when the
 * library could not set up its thread slot or memory runs out. */
ZORVA_API TermThreadData* AllocTermThreadData(void) ZORVA_NOEXCEPT;
/* The calling thread's network error code: 0, -16 (a frame with unknown flags arrived), -19
 * (the connection ended); -10 without thread data or connection. */
ZORVA_API int32_t GetNetLayerError(void) ZORVA_NOEXCEPT;
/* The tick count of the last frame handed to the socket service; 0 without connection. */
ZORVA_API uint32_t GetLastSendToLogTime(void) ZORVA_NOEXCEPT;
/* The last launcher or network error code (0: none); its text, at most length - 1 bytes and a
 * NUL, when length is above 1. */
ZORVA_API int32_t GetLNNetLastErrorCode(char* buffer, int32_t length) ZORVA_NOEXCEPT;
ZORVA_API void RegisterNetThreadStateFunc(NetThreadStateFunc func) ZORVA_NOEXCEPT;
/* Asks the calling thread's socket service to stop at its next time-out call. */
ZORVA_API void SetNetThreadStopFlag(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS

#endif
