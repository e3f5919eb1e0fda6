// Handing an open file to another process, as the system duplicates a file handle into a
// process it names by a process handle.
//
// Linux has no call that places a descriptor in another process; the receiving process
// takes it instead (pidfd_getfd), by the number the file has in the giving process.  So the
// giver keeps a duplicate open under that number until the receiver holds its own copy or
// has ended; the duplicates still waiting are looked at again on each later hand-over and
// whenever sweep_handed_fds() runs.
//
// A process handle here is a pidfd (pidfd_open, or a spawn that returned one), or
// kCurrentProcess for the calling process itself.  Every failure records the thread's last
// error and sets errno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zplat {

// The calling process's handle for itself.
inline constexpr std::intptr_t kCurrentProcess = -1;

// Duplicates the open file `fd` (same access, same file position, same locks) for the
// process `target`.  For the calling process, `out` is a new descriptor (close-on-exec) the
// caller owns.  For another process, `out` is the number of a duplicate this process keeps
// for the receiver to take with take_handed_fd().  An invalid `fd` or a `target` that is no
// process handle gives kErrorInvalidHandle.
bool hand_fd_to_process(int fd, std::intptr_t target, std::intptr_t& out);

// In the receiving process: a descriptor of its own (close-on-exec) for the file that the
// process `source` handed over as `number`; -1 on failure.
int take_handed_fd(pid_t source, int number);

// Closes the duplicates whose receivers hold their copy or have ended.
void sweep_handed_fds();
// Duplicates still kept for receivers.
std::size_t handed_fds_pending();

} // namespace zplat
