// Passing open descriptors between processes of one user.
//
// Linux has no call that places a descriptor in another process, and taking one out of another
// process (pidfd_getfd) needs ptrace rights that a child is refused over its parent under the
// usual Yama setting.  So descriptors travel the other way, as SCM_RIGHTS messages over a local
// stream socket: a process that is to receive descriptors first opens its endpoint in the
// per-user runtime directory (fd_pass_listen); a giver connects to the endpoint of the process
// it names, checks that the endpoint belongs to that process and this user, and sends the
// descriptor with a one-time token; the receiver takes it by the giver's process id and that
// token (fd_pass_take), checking the sender in turn.  Descriptors sent and not yet taken wait in
// the receiver's endpoint (the kernel holds them), so the giver may close its own copy at once.
//
// Every failure records the thread's last error and sets errno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zplat {

// Opens this process's endpoint (once; later calls do nothing).  It stays open until the
// process ends.
[[nodiscard]] bool fd_pass_listen();

// Opens the endpoint for a user that gives it back with fd_pass_release: the endpoint closes,
// and its name goes, when the last such user gives it back and no fd_pass_listen asked to keep
// it.  Descriptors still waiting then are closed.
[[nodiscard]] bool fd_pass_hold();
void fd_pass_release();

// Removes the endpoint left by the ended process `pid` (one that ended without its exit
// handlers); an endpoint that still answers is left alone.
void fd_pass_remove_ended(pid_t pid);

enum class FdPassResult {
    sent,
    // The receiver has no endpoint yet (it has not prepared, or it has ended): try again later.
    not_yet,
    failed,
};

// Sends a duplicate of `fd` to the process `receiver`; `token` receives what the receiver takes
// it by (positive, at most 31 bits, distinct among this process's hand-offs not yet taken).
// kErrorAccessDenied when the endpoint found under that process's name belongs to
// another process or user.
FdPassResult fd_pass_give(int fd, pid_t receiver, std::uint64_t& token);

// In the receiving process: the descriptor (close-on-exec) that `giver` sent with `token`, or -1:
// kErrorFileNotFound when it has not arrived, kErrorAccessDenied for a sender other than the
// named giver (that message is dropped).
[[nodiscard]] int fd_pass_take(pid_t giver, std::uint64_t token);

// The descriptors received and not yet taken (for tests).
int fd_pass_waiting();

} // namespace zplat

namespace zplat {

// Sockets handed to another process as the system's socket duplication does it: the giver fills
// an information record of kSocketInfoSize bytes and passes it to the receiver by its own means;
// the receiver makes its socket from the record.  The record is this layer's own (a version
// word, the giver's process id, the token), zero-padded.
inline constexpr std::size_t kSocketInfoSize = 372;

FdPassResult socket_duplicate(int socket_fd, pid_t receiver, void* info);
// -1 on failure: kErrorInvalidParameter for a record that is not one of ours, else as
// fd_pass_take.
[[nodiscard]] int socket_from_info(const void* info);

} // namespace zplat
