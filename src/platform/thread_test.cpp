#include "platform/thread.h"

#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <pthread.h>

namespace {

struct Probe {
    std::uint32_t seen_id = 0;
    std::size_t stack = 0;
    zplat::Event done{false, false};
};

// Uses a good part of a 256 KiB stack, as the C library's own deep frames may.
__attribute__((noinline)) void use_stack(std::size_t bytes) {
    volatile char buf[160 * 1024];
    std::memset(const_cast<char*>(buf), 0x5A, bytes < sizeof buf ? bytes : sizeof buf);
}

void probe_entry(void* p) {
    auto* probe = static_cast<Probe*>(p);
    probe->seen_id = zplat::current_thread_id();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &probe->stack);
        pthread_attr_destroy(&attr);
    }
    use_stack(160 * 1024);
    probe->done.set();
}

TEST(Thread, StartReturnsTheNewThreadsNativeIdAndStacksAreNeverSmall) {
    for (std::size_t asked : {std::size_t{8192}, std::size_t{0}, std::size_t{300000}}) {
        Probe probe;
        std::uint32_t id = 0;
        ASSERT_TRUE(zplat::start_thread(probe_entry, &probe, asked, &id)) << asked;
        ASSERT_EQ(probe.done.wait(30000), zplat::WaitResult::signaled) << asked;
        EXPECT_EQ(probe.seen_id, id) << asked;
        EXPECT_NE(id, zplat::current_thread_id());
        EXPECT_GE(probe.stack, zplat::kMinStackSize) << asked;
        if (asked > zplat::kMinStackSize) {
            EXPECT_GE(probe.stack, asked);
        }
    }
}

struct KeyUse {
    zplat::ThreadKey* key;
    int value = 7;
};

std::atomic<void*> g_destroyed{nullptr};

TEST(ThreadKey, ValuesArePerThreadAndTheDestructorGetsThemAtThreadEnd) {
    static zplat::ThreadKey key; // slots are few; one for the whole test binary
    if (!key.valid()) {
        ASSERT_TRUE(key.create([](void* v) { g_destroyed = v; }));
    }
    int mine = 1;
    ASSERT_TRUE(key.set(&mine));
    KeyUse use{&key};
    struct Ctx {
        KeyUse* use;
        void* seen_before_set;
        zplat::Event started{false, false};
    } ctx{&use, &mine};
    std::uint32_t id;
    ASSERT_TRUE(zplat::start_thread(
        [](void* p) {
            auto* c = static_cast<Ctx*>(p);
            c->seen_before_set = c->use->key->get();
            EXPECT_TRUE(c->use->key->set(&c->use->value));
            c->started.set();
        },
        &ctx, 0, &id));
    ASSERT_EQ(ctx.started.wait(30000), zplat::WaitResult::signaled);
    for (int i = 0; i < 3000 && g_destroyed.load() == nullptr; ++i)
        zplat::sleep_ms(10);
    EXPECT_EQ(ctx.seen_before_set, nullptr);
    EXPECT_EQ(g_destroyed.load(), &use.value);
    EXPECT_EQ(key.get(), &mine);
    EXPECT_TRUE(key.set(nullptr));
}

} // namespace
