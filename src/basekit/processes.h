/* Starting programs from an EX_MAZOVIA command line or argument vector.
 *
 * The command line is split into arguments by the rules of the system's programs (see
 * ArgVToWinCmdLine for the quoting that survives it).  The program, named by the first
 * argument, is a path, or a bare name looked up in the running program's directory and then in
 * PATH, never in the current directory; it is started directly, never through a shell.  The
 * child gets the caller's environment and only its standard input, output and error: those of
 * the startup record with STARTF_USESTDHANDLES (see win_types.h), else the caller's own.
 *
 * Results are as the system's process creation gives them: non-zero when the process was
 * started, 0 otherwise with the thread's last error set.  What the wrapper does not support (an
 * application name, an environment block, a current directory, startup strings) is logged and
 * refused with 0, the last error untouched.  The security records, the inherit flag and the
 * creation flags are taken and have no effect.  Nothing waits for the started process; its
 * pidfd in hProcess is the caller's. */
#pragma once

#include "basekit/win_types.h"
#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

ZORVA_API int CreateProcessExMaz(const char* application_name, const char* command_line,
                                 SECURITY_ATTRIBUTES* process_security,
                                 SECURITY_ATTRIBUTES* thread_security, int inherit_handles,
                                 uint32_t creation_flags, void* environment,
                                 const char* current_directory, STARTUPINFOA* startup,
                                 PROCESS_INFORMATION* info) ZORVA_NOEXCEPT;

/* As CreateProcessExMaz with the command line ArgVToWinCmdLine builds. */
ZORVA_API int CreateProcessArgVExMaz(int argc, const char* const* argv,
                                     SECURITY_ATTRIBUTES* process_security,
                                     SECURITY_ATTRIBUTES* thread_security, int inherit_handles,
                                     uint32_t creation_flags, void* environment,
                                     const char* current_directory, STARTUPINFOA* startup,
                                     PROCESS_INFORMATION* info) ZORVA_NOEXCEPT;

/* A UTF-16 command line whose splitting gives back the arguments: an argument that is empty or
 * holds a space, a tab or a double quote is enclosed in double quotes; a double quote is
 * written as \" with the backslashes directly before it doubled, and so are the backslashes at
 * the end of a quoted argument; the arguments are separated by one space.  No arguments give
 * the empty string.  An invalid EX_MAZOVIA character is written as U+FFFD.  A suite-heap block the caller frees with Afree; NULL (last error
 * ERROR_NOT_ENOUGH_MEMORY) when the heap cannot supply it. */
ZORVA_API uint16_t* ArgVToWinCmdLine(int argc, const char* const* argv) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
