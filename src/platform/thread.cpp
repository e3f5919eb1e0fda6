#include "platform/thread.h"

#include "platform/last_error.h"
#include "platform/vmem.h"

#include <cerrno>
#include <ctime>
#include <semaphore>
#include <sys/syscall.h>
#include <unistd.h>

namespace zplat {

namespace {

// Lives on the starter's stack until the new thread has copied what it needs and published
// its id.
struct StartBlock {
    ThreadEntry entry;
    void* arg;
    std::uint32_t native_id;
    std::binary_semaphore started{0};
};

void* thread_main(void* p) {
    auto* block = static_cast<StartBlock*>(p);
    ThreadEntry entry = block->entry;
    void* arg = block->arg;
    block->native_id = current_thread_id();
    block->started.release(); // `block` is gone after this
    entry(arg);
    return nullptr;
}

} // namespace

bool start_thread(ThreadEntry entry, void* arg, std::size_t stack_size, std::uint32_t* native_id) {
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err != 0) {
        set_last_error_from_errno(err);
        errno = err;
        return false;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The system's default follows the stack limit of the process, which may be set low.
    std::size_t fallback = 0;
    pthread_attr_getstacksize(&attr, &fallback);
    if (stack_size == 0)
        stack_size = fallback;
    if (stack_size < kMinStackSize)
        stack_size = kMinStackSize;
    if (stack_size != fallback) {
        std::size_t page = page_size();
        stack_size = (stack_size + page - 1) / page * page;
        err = pthread_attr_setstacksize(&attr, stack_size);
    }
    StartBlock block{entry, arg, 0};
    pthread_t thread;
    if (err == 0)
        err = pthread_create(&thread, &attr, thread_main, &block);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        set_last_error_from_errno(err);
        errno = err;
        return false;
    }
    block.started.acquire();
    if (native_id)
        *native_id = block.native_id;
    return true;
}

std::uint32_t current_thread_id() {
    // The kernel asks a system call for it; a thread's id never changes, so keep it.
    static thread_local std::uint32_t id = static_cast<std::uint32_t>(syscall(SYS_gettid));
    return id;
}

void sleep_ms(std::uint32_t ms) {
    struct timespec left {
        static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
    };
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

bool ThreadKey::create(void (*destructor)(void*)) {
    int err = pthread_key_create(&key_, destructor);
    if (err != 0) {
        set_last_error_from_errno(err);
        errno = err;
        return false;
    }
    valid_ = true;
    return true;
}

bool ThreadKey::set(void* value) {
    if (!valid_) {
        set_error(kErrorInvalidParameter, EINVAL);
        return false;
    }
    int err = pthread_setspecific(key_, value);
    if (err != 0) {
        set_last_error_from_errno(err);
        errno = err;
        return false;
    }
    return true;
}

} // namespace zplat
