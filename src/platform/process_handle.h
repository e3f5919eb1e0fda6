// Handles of other processes, as the system opens a process by its id to wait for its end or to
// hand it a descriptor.  A process handle is a pidfd.
//
// Every failure records the thread's last error and sets errno.
#pragma once

#include <sys/types.h>

namespace zplat {

// A pidfd (close-on-exec) for the running process `pid` of this user; -1 with
// kErrorInvalidParameter when there is no such process, kErrorAccessDenied when it belongs to
// another user.
[[nodiscard]] int open_process(pid_t pid);

// Whether the process of the pidfd has ended (a process that is not the caller's child has no
// exit code the caller could read, so this is what can be told of it).  An invalid handle
// counts as ended, with kErrorInvalidHandle.
bool process_has_ended(int pidfd);

// The process id of a pidfd: 0 when `fd` is no pidfd, -1 when its process has ended and been
// reaped.
pid_t process_id_of(int pidfd);

} // namespace zplat
