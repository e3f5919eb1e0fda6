// Handing an open file to another process, as the system duplicates a file handle into a
// process it names by a process handle.
//
// The file travels over the receiver's descriptor endpoint (fd_pass.h): the receiving process
// must have opened it (fd_pass_listen) before a file is handed to it, and takes the file with
// take_handed_fd by the giver's process id and the number it was told.  The giver may close its
// own descriptor at once.
//
// A process handle here is a pidfd (open_process, or a spawn that returned one), or
// kCurrentProcess for the calling process itself.  Every failure records the thread's last
// error and sets errno.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace zplat {

// The calling process's handle for itself.
inline constexpr std::intptr_t kCurrentProcess = -1;

// Duplicates the open file `fd` (same access, same file position, same locks) for the
// process `target`.  For the calling process, `out` is a new descriptor (close-on-exec) the
// caller owns.  For another process, `out` is the number the receiver takes the file by.  An
// invalid `fd` or a `target` that is no process handle gives kErrorInvalidHandle; a receiver
// without an endpoint gives kErrorNotReady (errno EAGAIN).
[[nodiscard]] bool hand_fd_to_process(int fd, std::intptr_t target, std::intptr_t& out);

// In the receiving process: a descriptor of its own (close-on-exec) for the file that the
// process `source` handed over as `number`; -1 on failure.
[[nodiscard]] int take_handed_fd(pid_t source, std::intptr_t number);

} // namespace zplat
