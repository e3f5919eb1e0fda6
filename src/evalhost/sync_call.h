// The host's synchronous call to the logic: the request goes out in a queue level of its own
// and the message loop serves every request of the logic until the reply marked FLAG_PROC_RET
// arrives.  Calls nest: a handler served meanwhile may make a call of its own.
#pragma once

#include <cstdint>

// The process-wide message buffer (15160 bytes): the host's own requests are built in it and
// every reply of a synchronous call is received into it.
uint8_t* HostMessageBuffer();
// The count of open synchronous calls.
int32_t& HostOpenCalls();

// Sends `message` (FLAG_PROC_CALL is set) and returns the message buffer with the reply; an
// empty reply (number 0) when the connection is lost, the host does not hold the token, or the
// protocol layer is gone.  A reply of another number ends the host with exit code 0.
uint8_t* SyncCall(void* message);
