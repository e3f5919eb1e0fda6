#include "platform/ui/window.h"

#include "platform/event.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

ZuiWaitObject fd_object(int fd) { return ZuiWaitObject{ZUI_WAIT_FD, fd, nullptr}; }
ZuiWaitObject event_object(zplat::Event& e) { return ZuiWaitObject{ZUI_WAIT_EVENT, -1, &e}; }

void drain_queue() {
    MSG m;
    while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST(MsgWait, AChildsPidfdIsReadyWhenTheChildEnds) {
    int gate[2];
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    // cat reads its standard input, the pipe, until the test closes the other end.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, gate[0], 0);
    posix_spawn_file_actions_addclose(&actions, gate[1]);
    pid_t pid;
    char arg0[] = "cat";
    char* argv[] = {arg0, nullptr};
    char* envp[] = {nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(gate[0]);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);
    zplat::Event never(true, false);
    const ZuiWaitObject objects[] = {event_object(never), fd_object(pidfd)};
    EXPECT_EQ(zui_msg_wait(2, objects, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    std::thread closer([&] { close(gate[1]); });
    EXPECT_EQ(zui_msg_wait(2, objects, 20000, QS_ALLINPUT), 1u);
    closer.join();
    int status;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    close(pidfd);
}

TEST(MsgWait, AnEventSetByAnotherThreadEndsTheWaitAndAnAutoResetOneIsConsumed) {
    zplat::Event manual(true, false);
    zplat::Event automatic(false, false);
    const ZuiWaitObject objects[] = {event_object(manual), event_object(automatic)};
    std::thread setter([&] { automatic.set(); });
    EXPECT_EQ(zui_msg_wait(2, objects, 20000, QS_ALLINPUT), 1u);
    setter.join();
    // Consumed by the wait that reported it.
    EXPECT_EQ(zui_msg_wait(2, objects, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    manual.set();
    EXPECT_EQ(zui_msg_wait(2, objects, 0, QS_ALLINPUT), 0u);
    EXPECT_EQ(zui_msg_wait(2, objects, 0, QS_ALLINPUT), 0u); // manual: stays set
    // The first ready object wins.
    automatic.set();
    EXPECT_EQ(zui_msg_wait(2, objects, 0, QS_ALLINPUT), 0u);
    EXPECT_EQ(automatic.wait(0), zplat::WaitResult::signaled); // not taken by that wait
}

TEST(MsgWait, PipesFifosAndEventfds) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const int efd = eventfd(0, EFD_NONBLOCK);
    const std::string fifo = std::string(getenv("TMPDIR")) + "/wait.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int ffd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int fw = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(ffd, 0);
    const ZuiWaitObject objects[] = {fd_object(p[0]), fd_object(efd), fd_object(ffd)};
    EXPECT_EQ(zui_msg_wait(3, objects, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    ASSERT_EQ(write(fw, "x", 1), 1);
    EXPECT_EQ(zui_msg_wait(3, objects, 0, QS_ALLINPUT), 2u);
    const uint64_t one = 1;
    std::thread writer([&] { (void)!write(efd, &one, sizeof one); });
    EXPECT_EQ(zui_msg_wait(2, objects, 20000, QS_ALLINPUT), 1u);
    writer.join();
    // A pipe whose writer is gone is ready: the reader sees its end.
    close(p[1]);
    EXPECT_EQ(zui_msg_wait(3, objects, 0, QS_ALLINPUT), 0u);
    // A closed descriptor fails the wait.
    close(p[0]);
    const ZuiWaitObject closed[] = {fd_object(p[0])};
    EXPECT_EQ(zui_msg_wait(1, closed, 0, QS_ALLINPUT), WAIT_FAILED);
    const ZuiWaitObject bad[] = {ZuiWaitObject{7, 0, nullptr}};
    EXPECT_EQ(zui_msg_wait(1, bad, 0, QS_ALLINPUT), WAIT_FAILED);
    EXPECT_EQ(zui_get_last_error(), 87u);
    close(efd);
    close(ffd);
    close(fw);
    unlink(fifo.c_str());
}

TEST(MsgWait, InputIsReportedByTheMaskWhetherSeenOrNot) {
    drain_queue();
    EXPECT_EQ(zui_msg_wait(0, nullptr, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    zui_post_message(nullptr, WM_USER, 0, 0);
    EXPECT_EQ(zui_msg_wait(0, nullptr, 0, QS_KEY), WAIT_TIMEOUT);
    EXPECT_EQ(zui_msg_wait(0, nullptr, 0, QS_POSTMESSAGE), 0u); // count for input
    MSG m;
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_NOREMOVE));
    // Seen and left in the queue: still reported, so a loop that leaves it never hangs.
    EXPECT_EQ(zui_msg_wait(0, nullptr, INFINITE, QS_ALLINPUT), 0u);
    drain_queue();
    // Keys need a window to go to: input that would go nowhere is dropped.
    zui_inject_key('A', 1);
    EXPECT_EQ(zui_get_queue_status() & QS_KEY, 0u);
    HWND target = zui_create_window_ex_w(0, reinterpret_cast<const WCHAR*>(u"STATIC"), nullptr,
                                         WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                         nullptr);
    ASSERT_NE(target, nullptr);
    zui_set_focus(target);
    zui_inject_key('A', 1);
    EXPECT_EQ(zui_get_queue_status() & QS_KEY, static_cast<DWORD>(QS_KEY));
    EXPECT_EQ(zui_msg_wait(0, nullptr, 0, QS_MOUSE), WAIT_TIMEOUT);
    EXPECT_EQ(zui_msg_wait(0, nullptr, 0, QS_INPUT), 0u);
    zui_destroy_window(target);
    drain_queue();
    // Another thread's post wakes a wait.
    zplat::Event none(true, false);
    const ZuiWaitObject objects[] = {event_object(none)};
    const DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
    std::thread poster([tid] { zui_post_thread_message(tid, WM_USER + 1, 0, 0); });
    EXPECT_EQ(zui_msg_wait(1, objects, 20000, QS_POSTMESSAGE), 1u);
    poster.join();
    drain_queue();
}

TEST(MsgWait, TimersWakeAWaitOnTheManualClock) {
    drain_queue();
    zui_clock_set_manual(1);
    const uintptr_t id = zui_set_timer(nullptr, 0, 500, nullptr);
    EXPECT_EQ(zui_msg_wait(0, nullptr, 0, QS_TIMER), WAIT_TIMEOUT);
    std::thread mover([] { zui_clock_advance(500); });
    EXPECT_EQ(zui_msg_wait(0, nullptr, 20000, QS_TIMER), 0u);
    mover.join();
    zui_kill_timer(nullptr, id);
    zui_clock_set_manual(0);
    // On the real clock a short timer ends the wait by itself, long before the time-out.
    const uintptr_t quick = zui_set_timer(nullptr, 0, 10, nullptr);
    EXPECT_EQ(zui_msg_wait(0, nullptr, 20000, QS_TIMER), 0u);
    zui_kill_timer(nullptr, quick);
    drain_queue();
}

} // namespace
