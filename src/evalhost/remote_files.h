// The logic's operations on workstation files it opened itself (the terminal files of
// remotefiles' process-wide table): open, read, write, seek, lock, erase.
#pragma once

#include <cstdint>

// True when the message was one of the remote terminal-file operations.
bool RemoteFileRouter(uint8_t* message);
