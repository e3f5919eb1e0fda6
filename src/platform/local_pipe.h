// A one-instance, one-way named pipe between processes of one user.
//
// The pipe is a Unix-domain stream socket named in the per-user runtime directory (user_dirs.h
// runtime_dir, named_object_path).  Its creator reads; one writer connects by name and writes.
// The name is created exclusively with mode 0600: a name that exists (a live pipe, or one a
// crashed creator left behind) is busy.  The creator removes the name once it has its writer,
// or when it closes first.
//
// Only the user's own processes reach the pipe: the directory is private, the writer connects
// only to a socket file of its own user that is not a link and checks the listener's
// credentials, and the reader accepts only a writer whose credentials name its own user.  A
// server process under another account is not supported.
//
// A path too long for a socket address is reached through a descriptor of the directory, never
// cut.  Writes never raise SIGPIPE.  Every failure records the thread's last error and errno.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <memory>
#include <string_view>

namespace zplat {

class LocalPipeReader {
  public:
    // Creates the pipe `name`.  NULL on failure; *busy (when given) tells a name that exists
    // (kErrorBusy, EADDRINUSE) from other failures.
    [[nodiscard]] static std::unique_ptr<LocalPipeReader> create(std::string_view name, bool* busy) noexcept;
    // A reader over a connected stream socket that is already its writer's (taken over).
    [[nodiscard]] static std::unique_ptr<LocalPipeReader> adopt(int fd) noexcept;

    enum class Accept { ok, refused, failed };
    // Waits, without a time-out, for the writer.  A writer of another user is turned away:
    // refused, with its user id in *peer_uid, and the pipe waits on at the next call.  Once
    // there is a writer the name is removed.  After ok, there is nothing more to accept.
    Accept accept(uid_t* peer_uid) noexcept;
    bool connected() const noexcept { return fd_ >= 0; }

    // Reads exactly `n` bytes: n; fewer (possibly 0) when the writer closed the pipe first;
    // -1 on failure.
    ssize_t read(void* buffer, std::size_t n) noexcept;

    ~LocalPipeReader();
    LocalPipeReader(const LocalPipeReader&) = delete;
    LocalPipeReader& operator=(const LocalPipeReader&) = delete;

  private:
    LocalPipeReader() = default;
    void remove_name() noexcept;

    int dir_fd_ = -1;
    int listen_fd_ = -1;
    int fd_ = -1;
    std::unique_ptr<char[]> name_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

class LocalPipeWriter {
  public:
    // Connects to the pipe `name` as its writer: NULL when there is none (kErrorFileNotFound),
    // when the name is not a socket of this user or its listener runs as another user
    // (kErrorAccessDenied), or on another failure.
    [[nodiscard]] static std::unique_ptr<LocalPipeWriter> connect(std::string_view name) noexcept;

    // Writes the pieces whole, in order: true, or false (errno EPIPE or ECONNRESET when the
    // reader has gone).
    [[nodiscard]] bool write(const struct iovec* pieces, int count) noexcept;

    ~LocalPipeWriter();
    LocalPipeWriter(const LocalPipeWriter&) = delete;
    LocalPipeWriter& operator=(const LocalPipeWriter&) = delete;

  private:
    LocalPipeWriter() = default;
    int fd_ = -1;
};

} // namespace zplat
