// The system's named objects: objects that processes of one user find by name (the
// client-process marker, shared blocks (named_block.h), events (named_event.h), mutexes
// (named_mutex.h)).  They live in the per-user runtime
// directory (user_dirs.h runtime_dir()), as files there or as POSIX shared memory and named
// semaphores named after them.  Each is created exclusively with mode 0600, checked for its
// owner when opened, and removed by the process that created it: Linux keeps a name that a
// process leaves behind when it crashes, so every member also tells a live object from a
// leftover one.
//
// Every failure records the thread's last error and sets errno.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace zplat {

// The Linux path of the named object `name` in the runtime directory.  kErrorInvalidName for a
// name that cannot be one file name there (empty, "." or "..", with a slash or a NUL, over 200
// bytes).
[[nodiscard]] bool named_object_path(std::string_view name, std::string& native);

// A marker that its creating process is alive.  The file holds the creator's process id and
// start time, and the creator holds a lock on it for as long as it runs; the lock goes with the
// process however it ends, and the start time tells a later process that got the same id apart.
class LifeMarker {
  public:
    // Creates the marker.  The file appears already locked, so no other process ever sees it
    // unheld while its creator runs.  A leftover of the name (its process has ended) is removed
    // first; a marker whose process still runs gives kErrorAlreadyExists; a file of another
    // user, or one that is not a plain private file, gives kErrorAccessDenied.
    [[nodiscard]] static std::unique_ptr<LifeMarker> create(std::string_view name);

    // True when the marker `name` exists, is a private file of this user, names the process
    // `pid` as its creator, and that same process still runs and holds it.
    static bool is_alive(std::string_view name, pid_t pid);

    // Removes the name (in the creating process only: a child made by fork leaves it alone) and
    // lets the lock go.
    ~LifeMarker();
    LifeMarker(const LifeMarker&) = delete;
    LifeMarker& operator=(const LifeMarker&) = delete;

  private:
    LifeMarker() = default;
    int fd_ = -1;
    pid_t creator_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string path_;
};

} // namespace zplat
