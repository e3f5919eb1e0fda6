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
void ServeUnpack(uint8_t* message);         // 3811
void ServeFullPath(uint8_t* message);       // 3845
void ServePack(uint8_t* message);           // 3852
void ServeTempDirRemove(uint8_t* message);  // 3853: no reply

// Turns an archive error into a report to the logic: types 1 to 7 of the unpacking, 10 to 14
// of the packing (ZipAddPath's codes); the names are made absolute first.  As ZipAddPath's
// error function: (type, code, name1 = the path, name2 = the archive).
void ReportPackError(int32_t type, int32_t code, const char* name1, const char* name2);
// Test seam: where the reports go (the acronym and its texts); nullptr restores ReportToServer.
using PackReportFn = void (*)(const char* acronym, const char* p1, const char* p2, const char* p3);
void SetPackReportFn(PackReportFn fn);
// The expanded archive path of the latest pack request.
const char* LastPackArchive();
