// The diagnostic log: the one log that every library and program of the system writes to.
//
// A record is written in one piece under the log lock, with its log file opened for the
// record alone and closed after it, so several processes share one file: a process that finds
// the file open for writing elsewhere waits a millisecond and tries again.  A record starts
// with two line ends, a line of 20 asterisks and a header line (local time, "taks id" with
// the process and thread ids, the version and the program name, and codes of log errors met
// before), then the source place and the text.  Lines end in CR LF; unless flag 8 is given,
// Polish letters of the Mazovia code page are written as plain ASCII letters and NUL and other
// bytes from 0x80 up as "?".
//
// The log file: the name set with SetErrorLogName, else "zorva.log" in the user's data
// directory (see FillHomeDir), else "zorva<letters>.log" in the per-user temporary directory.
// While an open or write error is pending, a record goes to every one of them that opens.
//
// Writers never fail towards the caller and leave errno as they found it.  A record begun by
// a thread that is already writing one (a writer called from inside the writing) is dropped.
// While it holds its lock the log neither uses the suite heap nor takes another lock of the
// system, so any code may log from inside its own locks.
//
// A register record dumps memory near every register and up the stack.  Code that may hold
// secrets in registers or on its stack (password checks, keys) logs without one: no flag 1 or
// 4, or flag 0x10.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Record flags (a u32; only the low 8 bits count):
//   1     the call stack (10 frames) after the text, and a register record first
//   2     continuation: no separator and header, the record goes on where the last one ended
//   4     a register record first
//   8     bytes unchanged: no replacement of NUL and of bytes from 0x80 up
//   0x10  no register record even with 1 or 4 (the caller has just written one)
// A register record is a record of its own, written before the record of the call.

// One record: header and the text formatted by the suite's formatter.
ZORVA_API void SaveToLog(uint32_t flags, const char* format, ...) ZORVA_NOEXCEPT;
// One record: header and the source place: the file name without directories, "(", the line,
// ")" and a blank (nothing when the name without directories is empty).
ZORVA_API void SaveToLogF(uint32_t flags, const char* source, int32_t line) ZORVA_NOEXCEPT;
// One record: header, source place and formatted text.
ZORVA_API void SaveToLogFFrm(uint32_t flags, const char* source, int32_t line, const char* format,
                             ...) ZORVA_NOEXCEPT;
// One register record: the registers as they were at the call, memory near each, the stack.
ZORVA_API void SaveToLogRegs(void) ZORVA_NOEXCEPT;

// Sets the log file (its first 387 characters; either separator).  Returns 0 when the path is
// already the one set or its directory exists, -1 when the path is NULL or its directory does
// not exist (the name is set all the same).  Once something was logged, a record of the move
// is written to the new file.
ZORVA_API int32_t SetErrorLogName(const char* path) ZORVA_NOEXCEPT;
// Copies the log name in use (the set name, else the default name) into `dest`, which holds
// at least 388 bytes; returns `dest`.
ZORVA_API char* GetErrorLogName(char* dest) ZORVA_NOEXCEPT;
// Sets the program name of the headers (its first 31 characters); NULL empties it, so that
// the next header takes the executable's file name again.
ZORVA_API void SetErrorProgName(const char* name) ZORVA_NOEXCEPT;
// The user's data directory for the system's files: APPDATA, else USERPROFILE, else HOME, plus
// "\ZorvaBASE", under 195 characters in all, created when missing.  Returns 1 with the path
// (no final backslash) in `dest`, which holds at least 195 bytes; 0 otherwise.
ZORVA_API uint8_t FillHomeDir(char* dest) ZORVA_NOEXCEPT;
// A record with flags 1 for a failed system call: the message text of `error`, the function
// code and the context text.
ZORVA_API void MSaveSystemError(int32_t error, int32_t func_code,
                                const char* context) ZORVA_NOEXCEPT;
// Turns pending log errors into records of their own ("merror(1727) <open error>", then
// "merror(1732) <write error>") and clears them.
ZORVA_API void SaveToLogDone(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
