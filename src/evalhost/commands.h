// The logic's run requests: commands on the workstation (MSG_CALLSYSTEM_TYPE) and the fixed
// answers to documents, programs and the report viewer.
#pragma once

#include <cstdint>

// The run-request router, first in the dispatcher's chain: true when it took the message.
bool RunRequestRouter(uint8_t* message);
// 1 when the command was started without waiting, the low byte of its exit code after waiting,
// 255 when nothing was run.
int RunCommand(const char* command, bool wait, bool quiet);
