// fetcher: brings a workstation's client file set up to date from the application server's
// file-transfer service.  One run connects, receives the set's list, writes it as
// "client.sta" (kept locked for the rest of the run), downloads every entry of the set that
// differs from the installed file into a staged "clidown." file (or in place), refreshes the
// server certificate file and marks "client.sta".  Exit codes: 0 up to date, 1 the
// synchroniser must run, 3 usage, 4 no contact, 5 a file operation failed, 6 a file missing
// on the server, 8 a file changed on the server, 9 "client.sta" stayed locked, 10 updates
// off on the server, 11 to 15 certificate refusals, 20 internal error.
#pragma once

#include <stdint.h>

namespace fetcher {

constexpr uint16_t kEntryTerminal = 0x0001; // the terminal's set: taken, required on the server
constexpr uint16_t kEntryInPlace = 0x0008;  // rewritten in place, no staged copy
constexpr uint16_t kEntryWhereExists = 0x0020; // only where the file or its directory exists
constexpr uint16_t kEntryNever = 0x0100;       // never taken

// Result codes of the run.
enum Code : int {
    kUpToDate = 0,
    kStaged = 1,
    kUsage = 3,
    kNoContact = 4,
    kFileError = 5,
    kMissingOnServer = 6,
    kChangedOnServer = 8,
    kStaTimeout = 9,
    kUpdatesOff = 10,
    kInternal = 20,
};

// The code of a result of the file-transfer calls.
int ConnectionCode(int status);

} // namespace fetcher
