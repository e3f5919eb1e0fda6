// Mutexes shared by name between processes of one user, as the blob cache needs its
// "BlobCache_synch_sem_name": created or opened by name, not owned at creation, taken with a
// wait and given back with a release.  The owning thread's own waits never block (each is
// counted and each release undoes one); other threads of the process and other processes wait.
//
// The mutex is an open-file-description lock on a file of the name in the per-user runtime
// directory (named_object.h), so the kernel lets it go when its holder's process ends, however
// it ends.  A holder that ended without its release leaves its mark in the file: the next wait
// takes the mutex and answers WaitResult::abandoned.  The file is created with mode 0600 and
// checked for its owner when opened.  Every object of the mutex holds a shared lock on a second
// byte while it lives; the last one to go removes the file.  An opener that took the file just
// before its removal sees the name gone (or another file under it) once it holds that lock, and
// opens again, so all users always share one file.
//
// Every failure records the thread's last error and sets errno.
#pragma once

#include "platform/event.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zplat {

class NamedMutex {
  public:
    // The mutex `name`, made when missing (`created` says which); kErrorAccessDenied for a file
    // of the name that is not a private file of this user.
    [[nodiscard]] static std::unique_ptr<NamedMutex> create_or_open(std::string_view name,
                                                                    bool& created);
    // Releases a mutex this object still holds.
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes the mutex, waiting up to `timeout_ms` (kInfinite: no limit; 0: only tests).
    WaitResult wait(std::uint32_t timeout_ms);
    // Undoes one successful wait of the calling thread; kErrorNotOwner (errno EPERM) when the
    // calling thread does not own the mutex.
    bool release();

  private:
    NamedMutex() = default;
    WaitResult take_file(std::uint32_t timeout_ms);
    void give_file();

    int fd_ = -1;
    std::string path_;
    std::mutex m_;
    std::condition_variable cv_;
    bool owned_ = false;
    pthread_t owner_{};
    std::uint32_t count_ = 0;
};

} // namespace zplat
