// The terminal session end to end: the test process is the caller and the simulated server,
// the real evalhost runs in a child process, over real loopback sockets.
// The simulated server first: its own names of the message flags come before the macros.
#include "testing/simserver/evalhost_session.h"

#include "evalhost/host_caller_testing.h"

#include "platform/message_box.h"
#include "platform/process_handle.h"
#include "testing/end_check.h"
#include "testing/isolate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace {

using namespace simserver;

// As in the host link's caller tests: a process handle of the host stays open after a host
// ended (the end check reports it); to be looked into.
ZT_BEFORE_FIRST_TEST(keep_host_process_handles) { zt::keep_descriptors_to("anon_inode:[pidfd]"); }

constexpr const char* kTemporary15 = "ABCDEFGHIJKLMNO";

EvalhostScript one_app() {
    EvalhostScript es;
    es.apps = {app_record("other", {"x"}, "Other"),
               app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
    es.reattach_wait = ms(50);
    return es;
}

SessionOpenParams params_for(const EvalhostSession& s) {
    SessionOpenParams p{};
    p.mode = 1;
    p.application = "app1";
    p.address = "127.0.0.1";
    p.port = s.port();
    p.handshake = 7;
    return p;
}

void expect_host_ended(uint32_t pid, int* status = nullptr) {
    const int pidfd = zplat::open_process(static_cast<pid_t>(pid));
    if (pidfd < 0)
        return;
    uint32_t code = 0;
    EXPECT_TRUE(zplat::wait_process(pidfd, -1, code));
    if (status)
        *status = static_cast<int>(code);
    close(pidfd);
}

std::vector<ConvMessage> from_host(const EvalhostRecord& r, uint16_t number) {
    std::vector<ConvMessage> out;
    for (const ConvMessage& m : r.conversation())
        if (!m.from_logic && m.header.number == number)
            out.push_back(m);
    return out;
}

// The numbers of the whole conversation in order, "L" for the logic and "H" for the host.
std::string turns(const EvalhostRecord& r) {
    std::string s;
    for (const ConvMessage& m : r.conversation())
        s += std::string(s.empty() ? "" : " ") + (m.from_logic ? "L" : "H") +
             std::to_string(m.header.number);
    return s;
}

// Whether a log file under this binary's directory holds `text` (the host logs there too).
bool logged_anywhere(const std::string& text) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(zt::binary_temp_dir(), ec)) {
        if (!e.is_regular_file(ec))
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        if (all.str().find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST(EvalhostSessionE2E, OpenChangeLevelAndStop) {
    EvalhostSession sim(one_app());
    HostLink link{};
    link.message_level = 1;
    SessionOpenParams p = params_for(sim);
    p.user = "jan";
    p.password = kTemporary15;
    p.flags = SOP_TEMPORARY_PASSWORD | SOP_SECOND_USER_FORM;
    ASSERT_EQ(HostOpenSession(&link, &p, hosttest::host_folder().c_str()), 0);
    EXPECT_EQ(HostLastStatus(&link), 0);

    // Both steps on one connection: no application first, then the chosen one.
    const auto requests = sim.launcher().requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_TRUE(requests[0].login && requests[1].login);
    EXPECT_EQ(requests[0].login->application, "");
    EXPECT_EQ(requests[1].login->application, "app1");
    for (const auto& q : requests) {
        EXPECT_EQ(q.login->group, "default");
        EXPECT_EQ(q.login->as_params, std::string("-u1jan -p") + kTemporary15);
        EXPECT_EQ(q.login->values[0], -1);
        EXPECT_EQ(q.login->values[1], 1); // the message level
        EXPECT_EQ(q.login->values[2], -1);
        EXPECT_EQ(q.login->b27, 1);
    }

    // The start-up answer: the stored user and password, the host name, isInitOK, "\".
    const auto init = from_host(sim.record(), MSG_INIT_EVALHOST);
    ASSERT_EQ(init.size(), 1u);
    std::string why;
    const auto reply = parse_init_evalhost_ret(init[0].bytes, &why);
    ASSERT_TRUE(reply) << why;
    EXPECT_EQ(reply->user, "jan");
    EXPECT_EQ(reply->password, kTemporary15);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(reply->computer, std::string(host).substr(0, 15));
    EXPECT_EQ(reply->init_ok, 1);
    EXPECT_EQ(reply->byte16, '\\');

    // A new level goes to the logic as its mask; the same level again sends nothing.
    EXPECT_EQ(HostSetMsgLevel(&link, 2), 1);
    EXPECT_EQ(HostSetMsgLevel(&link, 2), 2);
    const auto masks = from_host(sim.record(), MSG_NO_MSG_MASK);
    ASSERT_EQ(masks.size(), 1u);
    const auto mask = parse_mask(masks[0].bytes);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->mask, 3);
    EXPECT_EQ(mask->minus_one, -1);
    EXPECT_EQ(HostLastStatus(&link), 0);

    const uint32_t pid = link.peer_pid;
    HostLinkStop(&link);
    int status = -2;
    expect_host_ended(pid, &status);
    EXPECT_EQ(status, 255);
    ASSERT_TRUE(sim.wait_done());
    EXPECT_EQ(turns(sim.record()), "L3101 H3101 L1004 H3105 L3105 H3103 L3103 H1200");
    EXPECT_TRUE(sim.failures().empty()) << ::testing::PrintToString(sim.failures());
}

// The login parameter text by the temporary password's length and the flags.
TEST(EvalhostSessionE2E, LoginParameterText) {
    struct Row {
        const char* password;
        uint32_t flags;
        const char* group;
        std::string expected;
    };
    const Row rows[] = {
        {"ABCDEFGHIJKLMN", SOP_TEMPORARY_PASSWORD | SOP_SECOND_USER_FORM, nullptr, "-u1jan"},
        {"ABCDEFGHIJKLMNOP", SOP_TEMPORARY_PASSWORD | SOP_SECOND_USER_FORM, nullptr, "-u1jan"},
        {kTemporary15, SOP_TEMPORARY_PASSWORD | SOP_DIRECTORY_LOGIN, "sales_2",
         std::string("-ujan -p") + kTemporary15 + " -qldap"},
        {"secret", 0, nullptr, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EvalhostSession sim(one_app());
        HostLink link{};
        link.message_level = 2;
        SessionOpenParams p = params_for(sim);
        p.user = "jan";
        p.password = row.password;
        p.flags = row.flags;
        p.group = row.group;
        ASSERT_EQ(HostOpenSession(&link, &p, hosttest::host_folder().c_str()), 0);
        const auto requests = sim.launcher().requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].login->as_params, row.expected);
        EXPECT_EQ(requests[1].login->group, row.group ? row.group : "default");
        const uint32_t pid = link.peer_pid;
        HostLinkStop(&link);
        expect_host_ended(pid);
        EXPECT_TRUE(sim.wait_done());
    }
}

TEST(EvalhostSessionE2E, GroupWithCapitalsFailsBeforeAnyContact) {
    EvalhostSession sim(one_app());
    HostLink link{};
    link.message_level = 2;
    SessionOpenParams p = params_for(sim);
    p.group = "Sales";
    EXPECT_EQ(HostOpenSession(&link, &p, hosttest::host_folder().c_str()), 741);
    EXPECT_EQ(link.view, nullptr);
    expect_host_ended(link.peer_pid);
    EXPECT_TRUE(sim.launcher().requests().empty());
    EXPECT_TRUE(sim.launcher().net().connections() == 0);
}

// The blob cache opens before the login: a folder under a plain file cannot be one.
TEST(EvalhostSessionE2E, UnusableBlobFolderBeforeAnyContact) {
    EvalhostSession sim(one_app());
    zt::TempDir dir;
    const std::string file = dir.file("plain");
    { std::ofstream(file) << "x"; }
    const std::string folder = file + "/cache";
    HostLink link{};
    link.message_level = 2;
    SessionOpenParams p = params_for(sim);
    p.blob_folder = folder.c_str();
    EXPECT_EQ(HostOpenSession(&link, &p, hosttest::host_folder().c_str()), 991);
    EXPECT_EQ(p.no_blob_folder, 0);
    expect_host_ended(link.peer_pid);
    EXPECT_TRUE(sim.launcher().requests().empty());
}

TEST(EvalhostSessionE2E, FailedStartIsAcknowledgedBeforeTheLayerCloses) {
    EvalhostScript es = one_app();
    es.faults.logic_failed = "start failed";
    EvalhostSession sim(es);
    HostLink link{};
    link.message_level = 2;
    SessionOpenParams p = params_for(sim);
    EXPECT_EQ(HostOpenSession(&link, &p, hosttest::host_folder().c_str()), 722);
    EXPECT_EQ(link.view, nullptr);
    expect_host_ended(link.peer_pid);
    ASSERT_TRUE(sim.wait_done());
    EXPECT_EQ(turns(sim.record()), "L3101 H3101 L3106 H1200");
}

TEST(EvalhostSessionE2E, ExitOrderAtTheStart) {
    EvalhostScript es = one_app();
    es.faults.exit_at = 0;
    es.faults.exit = ExitProgram{3, "Koniec programu 757"};
    EvalhostSession sim(es);
    HostLink link{};
    link.message_level = 2;
    SessionOpenParams p = params_for(sim);
    // The number the host wrote as its exit code before it ended.
    EXPECT_EQ(HostOpenSession(&link, &p, hosttest::host_folder().c_str()), 757);
    expect_host_ended(link.peer_pid);
    ASSERT_TRUE(sim.wait_done());
    EXPECT_EQ(turns(sim.record()), "L3101 H3101 L3107 H1200");
}

// Faults in place of the answer to a level change, on an open session.
TEST(EvalhostSessionE2E, FaultsOfAnOpenSession) {
    struct Row {
        const char* fault;
        int exit_status; // -1: the host goes on
        int32_t last_status;
    };
    const Row rows[] = {{"exit", 0, 757}, {"close", -1, 731}, {"wrong", 0, 722}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        EvalhostScript es = one_app();
        es.faults.mask_fault_at = 1;
        es.faults.mask_fault = row.fault;
        es.faults.exit = ExitProgram{0, "Koniec programu 757"};
        es.faults.wrong_number = 3999;
        EvalhostSession sim(es);
        HostLink link{};
        link.message_level = 1;
        SessionOpenParams p = params_for(sim);
        ASSERT_EQ(HostOpenSession(&link, &p, hosttest::host_folder().c_str()), 0);
        HostSetMsgLevel(&link, 2);
        EXPECT_EQ(HostLastStatus(&link), row.last_status)
            << ::testing::PrintToString(sim.record().lines());
        const uint32_t pid = link.peer_pid;
        if (row.exit_status >= 0) {
            int status = -2;
            expect_host_ended(pid, &status);
            EXPECT_EQ(status, row.exit_status);
        }
        if (std::string(row.fault) == "wrong") {
            EXPECT_TRUE(logged_anywhere("linia: 417."));
        }
        HostLinkStop(&link);
        expect_host_ended(pid);
        EXPECT_TRUE(sim.wait_done());
    }
}

} // namespace
