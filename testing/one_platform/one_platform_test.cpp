// One platform layer per process: what one library records or makes through it, every other
// library of the process sees, as Windows has one kernel32 for every DLL.
#include "basekit/last_error.h"
#include "filecore/serial_dev.h"
#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/message_box.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// The calls of one test library, loaded privately (RTLD_LOCAL), so that each name is looked
// up in that library alone.
struct Peer {
    explicit Peer(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle) {
            ADD_FAILURE() << dlerror();
            return;
        }
        find(event_create, "peer_event_create");
        find(event_set, "peer_event_set");
        find(event_wait, "peer_event_wait");
        find(event_close, "peer_event_close");
        find(answer_boxes, "peer_answer_boxes");
        find(last_box_text, "peer_last_box_text");
        find(show_box, "peer_show_box");
        find(set_last_error, "peer_set_last_error");
        find(last_error, "peer_last_error");
    }
    ~Peer() {
        if (handle)
            dlclose(handle);
    }
    template <typename F> void find(F*& f, const char* name) {
        f = reinterpret_cast<F*>(dlsym(handle, name));
        if (!f)
            ADD_FAILURE() << name << ": " << dlerror();
    }
    bool ok() const { return handle && event_create && last_error; }

    void* handle;
    int (*event_create)(int manual_reset) = nullptr;
    int (*event_set)(int handle) = nullptr;
    uint32_t (*event_wait)(int handle, uint32_t timeout_ms) = nullptr;
    int (*event_close)(int handle) = nullptr;
    void (*answer_boxes)(int answer) = nullptr;
    const char* (*last_box_text)() = nullptr;
    int (*show_box)(const char* text, unsigned type) = nullptr;
    void (*set_last_error)(uint32_t code) = nullptr;
    uint32_t (*last_error)() = nullptr;
};

class OnePlatform : public zt::TempDirTest {
  protected:
    Peer a{ZORVA_PEER_A};
    Peer b{ZORVA_PEER_B};
};

TEST_F(OnePlatform, AFilecoreFailureIsReadThroughBasekit) {
    // The network name fails in the path mapping that filecore calls itself, not in basekit.
    SetLastError(0);
    const char* bad = nullptr;
    EXPECT_EQ(lDevFopen("\\\\server\\share\\port", "db", &bad), -1);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(GetLastError(), zplat::kErrorBadNetpath);
}

TEST_F(OnePlatform, TheLastErrorIsOnePerThreadForEveryLibrary) {
    ASSERT_TRUE(a.ok() && b.ok());
    a.set_last_error(zplat::kErrorSharingViolation);
    EXPECT_EQ(b.last_error(), zplat::kErrorSharingViolation);
    EXPECT_EQ(GetLastError(), zplat::kErrorSharingViolation);
    SetLastError(zplat::kErrorLockViolation);
    EXPECT_EQ(a.last_error(), zplat::kErrorLockViolation);
    uint32_t other_thread = 1;
    std::thread([&] { other_thread = b.last_error(); }).join();
    EXPECT_EQ(other_thread, 0u);
}

TEST_F(OnePlatform, AnEventMadeThroughOneLibraryIsSetThroughAnotherAndWakesItsWaiter) {
    ASSERT_TRUE(a.ok() && b.ok());
    const int event = a.event_create(0);
    ASSERT_GT(event, 0);
    std::atomic<uint32_t> result{1};
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
        waiting = true;
        result = a.event_wait(event, 10000);
    });
    while (!waiting)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b.event_set(event), 1);
    waiter.join();
    EXPECT_EQ(result, static_cast<uint32_t>(zplat::WaitResult::signaled));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Closed through the second library, the handle is gone for the first and for the caller.
    EXPECT_EQ(b.event_close(event), 1);
    EXPECT_EQ(a.event_set(event), 0);
    EXPECT_EQ(GetLastError(), zplat::kErrorInvalidHandle);
    EXPECT_FALSE(zplat::event_set(event));
}

TEST_F(OnePlatform, AMessageBoxRouteSetThroughOneLibraryServesAnother) {
    ASSERT_TRUE(a.ok() && b.ok());
    a.answer_boxes(zplat::kIdRetry);
    EXPECT_EQ(b.show_box("disk not ready", zplat::kMbRetryCancel), zplat::kIdRetry);
    EXPECT_STREQ(a.last_box_text(), "disk not ready");
    a.answer_boxes(0);
}

} // namespace
