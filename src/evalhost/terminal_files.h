// Files between the server and the workstation: the server's file requests (sending a
// workstation file to the server, receiving the pieces of a server file, copies in either
// direction and within the workstation, directory listings, absolute paths, the removal of a
// temporary directory) and ServerFileFetch, through which the host's own handlers copy a server
// file into an open workstation file.
#pragma once

#include <cstdint>

// The terminal-file router, second in the dispatcher's chain (behind the run requests): true
// when it took the message.
bool TerminalFileRouter(uint8_t* message);

// Copies the server file `file_name` into the open descriptor `descriptor` (basekit's file
// layer) through the logic; true when the logic answered success and every piece was written.
// The caller closes the descriptor.
bool ServerFileFetch(int descriptor, const char* file_name);

// Handlers the dispatcher calls by number.
void ServeFullPath(uint8_t* message);       // 3845
void ServeTempDirRemove(uint8_t* message);  // 3853: no reply
