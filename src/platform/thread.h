// Threads as the system's thread code expects them: started detached (nobody joins them), with
// a stack of at least kMinStackSize whatever size the caller asks for, and known by the
// system's 32-bit native thread id.  Data a thread owns is kept under a ThreadKey, whose
// destructor runs when the thread ends.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace zplat {

// The smallest stack a thread gets.  The system's callers ask for 8 KiB stacks, which do not
// hold the C library's own frames on Linux.
inline constexpr std::size_t kMinStackSize = 256 * 1024;

using ThreadEntry = void (*)(void* arg);

// Starts `entry(arg)` on a new detached thread.  `stack_size` 0 takes the system's default;
// either is raised to kMinStackSize when smaller and rounded up to whole pages.  On success the new
// thread's native id is in *native_id when the call returns (`entry` may be running already);
// on failure false with the last error set and nothing started.
[[nodiscard]] bool start_thread(ThreadEntry entry, void* arg, std::size_t stack_size, std::uint32_t* native_id);

// The calling thread's native id (its kernel thread id), unique among the running threads of
// the system.
std::uint32_t current_thread_id();

// Sleeps at least `ms` milliseconds on the monotonic clock.
void sleep_ms(std::uint32_t ms);

// One slot of thread-local data: a pointer per thread, NULL until the thread sets it.  When a
// thread whose value is not NULL ends, the destructor is called with that value.
class ThreadKey {
  public:
    ThreadKey() = default;
    ThreadKey(const ThreadKey&) = delete;
    ThreadKey& operator=(const ThreadKey&) = delete;

    // False with the last error set when the system has no free slot.  Called once.
    [[nodiscard]] bool create(void (*destructor)(void*));
    bool valid() const { return valid_; }
    void* get() const { return valid_ ? pthread_getspecific(key_) : nullptr; }
    [[nodiscard]] bool set(void* value);

  private:
    pthread_key_t key_{};
    bool valid_ = false;
};

} // namespace zplat
