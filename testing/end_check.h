// The check at the end of every test (installed by testing/main.cpp): a test fails when it
// leaves behind what it did not have when it started.
//
//   - a descriptor: one open now that was not open at the test's start (or that now names
//     another file), reported with its number and what it points to;
//   - blocks of the suite heap: more blocks allocated than at the start, reported as a count
//     with their bytes;
//   - damage in the suite heap: the heap's own check failing, with its fault code.
//
// What a suite sets up once (SetUpTestSuite, a global environment) is open before the first
// test starts and so is never counted.  Where a library keeps something for the whole process
// past the test that first made it (a thread's message queue, a process's endpoint, a toolkit's
// display connection, a virtual machine), the fixture says so once, in one of these ways:
//
//   zt::keep_descriptor(fd);                  // fd, while it names the file it names now
//   zt::keep_descriptors_opened_by([] { ... });  // every descriptor the call opens
//   zt::keep_descriptors_to("socket:");       // this test's new ones whose target has it
//   zt::keep_blocks(1);                       // this test may end with one more block
//   zt::heap_damaged_on_purpose();            // this test breaks the heap to see it reported
//   ZT_BEFORE_FIRST_TEST(make) { ... }        // run once before the first test (its
//                                             // descriptors and blocks are the baseline)
//
// A block counts as left behind only when nothing the process keeps points to it (the
// writable data of the loaded objects, the thread's own data, the main malloc arena, the
// blocks that were there before): tables a module makes once are found that way and pass.
// The platform layer's own process-wide objects are known here: the main thread's message
// queue of the window layer is made before the first test, and the descriptor-passing
// endpoint ("fdpass.<pid>") is always kept.
// The heap part applies to binaries that link the suite heap; the others check descriptors.
#pragma once

#include <cstdint>
#include <functional>

namespace testing {
class TestEventListener;
}

namespace zt {

// Passes over `fd` from now on for as long as it refers to the file it refers to now.
void keep_descriptor(int fd);
// Runs `make` and passes over every descriptor it opened, from now on.
void keep_descriptors_opened_by(const std::function<void()>& make);
// Passes over the descriptors opened during the current test whose target contains `text`: a
// path, "socket:[...]" (with " (a unix socket at PATH)" for a bound one) or
// "anon_inode:[eventfd]", as the failure message shows it.  Called outside a test (from a
// ZT_BEFORE_FIRST_TEST step), it holds for every test of the binary.
void keep_descriptors_to(const char* text);
// Lets the current test end with `count` more suite-heap blocks than it started with.
void keep_blocks(std::uint64_t count);
// The current test damages the suite heap on purpose: the heap part of the check is off for it.
void heap_damaged_on_purpose();
// Registers `make` to run once before the first test of the binary; returns true.
bool before_first_test(void (*make)());

// ZT_BEFORE_FIRST_TEST(name) { body }: a step run once before the first test, for the
// process-wide state a library makes on first use, so that it is there at every test's start.
#define ZT_BEFORE_FIRST_TEST(name)                                                               \
    static void name();                                                                          \
    [[maybe_unused]] static const bool name##_registered = ::zt::before_first_test(name);       \
    static void name()

// The listener testing/main.cpp installs (the caller takes ownership).
testing::TestEventListener* new_end_check_listener();

} // namespace zt
