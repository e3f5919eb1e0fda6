// Libraries the logic names, in the test process against the simulated logic: loading by path
// and by bare name, procedures resolved and called with parameters at chosen offsets, the
// library cache with its placeholders, and the local policy for downloaded libraries.
// The simulated server first: its own names of the message flags come before the macros.
#include "testing/simserver/evalhost_session.h"

#include "evalhost/evaluate.h"
#include "evalhost/host_caller_testing.h"
#include "evalhost/extlib.h"
#include "evalhost/message_loop.h"
#include "evalhost/session.h"

#include "platform/event.h"
#include "platform/message_box.h"
#include "platform/process_handle.h"
#include "testing/end_check.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace {

using namespace simserver;

// A process handle of the host stays open after a host ended, as in the session's tests.
ZT_BEFORE_FIRST_TEST(keep_library_host_handles) { zt::keep_descriptors_to("anon_inode:[pidfd]"); }

// ---- the logic's library messages, from their layouts ----

Bytes load(const std::string& name, uint32_t n1, uint32_t n2, bool not_path) {
    return MsgWriter(3600, 21).text(8, name).u32(12, n1).u32(16, n2).u8(20, not_path).finish();
}
Bytes free_lib(int32_t number) { return MsgWriter(3601, 12).i32(8, number).finish(); }
Bytes get_proc(int32_t number, const std::string& name) {
    return MsgWriter(3602, 22).i32(8, number).i32(12, 1).text(20, name).finish();
}
Bytes call(int32_t handle, int32_t wanted, int32_t ret_type, int32_t size) {
    return MsgWriter(3603, 24).i32(8, handle).i32(12, wanted).i32(16, ret_type).i32(20, size).finish();
}
Bytes param_int(int32_t offset, int32_t value) {
    return MsgWriter(3604, 20).i32(8, 0).i32(12, offset).i32(16, value).finish();
}
Bytes param_double(int32_t offset, double value) {
    Bytes v(8);
    std::memcpy(v.data(), &value, 8);
    return MsgWriter(3605, 24).i32(8, 0).i32(12, offset).bytes(16, v).finish();
}
Bytes param_text(int32_t offset, const std::string& value) {
    return MsgWriter(3606, 18).i32(8, 0).i32(12, offset).text(16, value).finish();
}
Bytes param_bytes(int32_t offset, const std::string& value) {
    return MsgWriter(3607, 20)
        .i32(8, 0)
        .i32(12, offset)
        .u16(16, 0)
        .u16(18, uint16_t(value.size()))
        .raw(Bytes(value.begin(), value.end()))
        .finish();
}
Bytes copy_remote(const std::string& dst, bool ok) {
    return MsgWriter(3608, 13).text(8, "server side").text(10, dst).u8(12, ok).finish();
}

struct LoadRet {
    int32_t number = -1;
    std::string copy_to, error;
};
LoadRet load_ret(const Bytes& m) {
    MsgView v(m);
    return {int32_t(v.u32(8).value_or(0xFFFFFFFF)), v.text(12, 17).value_or("?"),
            v.text(14, 17).value_or("?")};
}
int32_t word(const Bytes& m) { return int32_t(MsgView(m).u32(8).value_or(0xFFFFFFFF)); }
struct CallRet {
    int32_t integer = 0;
    double real = 0;
    std::string text;
    int error = -1;
};
CallRet call_ret(const Bytes& m) {
    MsgView v(m);
    CallRet r;
    r.integer = int32_t(v.u32(8).value_or(0));
    if (m.size() >= 20)
        std::memcpy(&r.real, m.data() + 12, 8);
    r.text = v.text(20, 33).value_or("?");
    r.error = v.u8(32).value_or(9);
    return r;
}

class ServerLibraries : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        DllRegistryDestroy();
        zplat::set_message_box_hook([](const zplat::MessageBoxRequest&, void*) { return 1; },
                                    nullptr);
        HostSetMessageRouter(kRouterLibraries,
                             [](uint8_t* m) { return DllMessageDispatch(m); });
        setenv("ZORVACACHE", tmp.path().c_str(), 1);
        policy = tmp.file("extlib.allow");
        setenv("ZORVA_EXTLIB_POLICY", policy.c_str(), 1);
        EvalhostScript es;
        es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
        es.reattach_wait = ms(50);
        es.wait = ms(10000);
        auto q = queue;
        es.hook = [q](const Evaluate&) -> std::optional<EvalEntry> {
            EvalEntry e;
            e.answer.result_str = "ok";
            std::lock_guard<std::mutex> g(q->m);
            if (!q->steps.empty()) {
                e.before = q->steps.front();
                q->steps.pop_front();
            }
            return e;
        };
        sim = std::make_unique<EvalhostSession>(es);
        ASSERT_EQ(LoginToServer("127.0.0.1", sim->port(), "", "app1", true, nullptr, false, false,
                                false, nullptr),
                  0);
    }
    void TearDown() override {
        CloseHostSession();
        reset();
        DllRegistryDestroy();
        unsetenv("ZORVACACHE");
        unsetenv("ZORVA_EXTLIB_POLICY");
        zplat::set_message_box_hook(nullptr, nullptr);
        HostSetMessageRouter(kRouterLibraries, nullptr);
    }
    static void reset() {
        HostSession& s = TheHostSession();
        delete s.wake;
        s = HostSession{};
    }
    // The logic sends the messages (those with a reply number as calls) while the host waits
    // for an evaluation; the host's replies in order.
    std::vector<Bytes> exchange(const std::vector<std::pair<Bytes, uint16_t>>& steps) {
        std::vector<Nested> before;
        for (const auto& [m, reply] : steps) {
            Nested n;
            n.request = m;
            n.reply_number = reply;
            n.no_reply = reply == 0;
            n.reply_flags = FLAG_PROC_RET;
            before.push_back(n);
        }
        {
            std::lock_guard<std::mutex> g(queue->m);
            queue->steps.push_back(before);
        }
        const size_t seen = sim->record().nested_replies().size();
        char text[8];
        int32_t w1, w2, kind;
        EXPECT_EQ(EvaluateOnServer(nullptr, nullptr, "x", &w1, &w2, &kind, nullptr, text,
                                   sizeof text, false),
                  1);
        const auto all = sim->record().nested_replies();
        return std::vector<Bytes>(all.begin() + long(seen), all.end());
    }
    LoadRet load_one(const Bytes& m) {
        auto r = exchange({{m, 3600}});
        return r.size() == 1 ? load_ret(r[0]) : LoadRet{};
    }
    void write_policy(const std::string& text, mode_t mode) {
        std::ofstream(policy, std::ios::trunc) << text;
        ASSERT_EQ(chmod(policy.c_str(), mode), 0);
    }

    struct Queue {
        std::mutex m;
        std::deque<std::vector<Nested>> steps;
    };
    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
    zt::TempDir tmp;
    std::string policy;
    std::unique_ptr<EvalhostSession> sim;
};

const std::string kLibrary = EXTLIB_TEST_LIBRARY;

TEST_F(ServerLibraries, LoadResolveCallAndFree) {
    const LoadRet a = load_one(load(kLibrary, 0, 0, true));
    const LoadRet b = load_one(load(kLibrary, 0, 0, true));
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(b.number, 2); // a second load is a second library
    EXPECT_EQ(a.copy_to, "");
    auto r = exchange({{get_proc(1, "add_ints"), 3602},
                       {get_proc(1, "add_ints"), 3602},
                       {get_proc(1, "half"), 3602},
                       {get_proc(1, "join"), 3602},
                       {get_proc(1, "long_text"), 3602},
                       {get_proc(1, "no_such_procedure"), 3602},
                       {get_proc(7, "add_ints"), 3602}});
    ASSERT_EQ(r.size(), 7u);
    const int32_t add = word(r[0]);
    EXPECT_EQ(add, 1);          // index 0 in library 1
    EXPECT_EQ(word(r[1]), add); // resolved twice: one handle
    const int32_t half = word(r[2]), join = word(r[3]), text = word(r[4]);
    EXPECT_EQ(half, 1 | 1 << 11);
    EXPECT_EQ(word(r[5]), 0);
    EXPECT_EQ(word(r[6]), 0);

    r = exchange({{param_int(8, 40), 0},
                  {param_int(12, 2), 0},
                  {call(add, 0, 1, 16), 3603},
                  {param_double(8, 5.0), 0},
                  {call(half, 0, 3, 16), 3603},
                  {param_text(8, "ab"), 0},
                  {param_bytes(16, "cd"), 0},
                  {call(join, 100, 5, 24), 3603},
                  {call(text, 6, 7, 8), 3603},
                  {call(text, 0, 7, 8), 3603}});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(call_ret(r[0]).integer, 42);
    EXPECT_EQ(call_ret(r[0]).error, 0);
    EXPECT_EQ(call_ret(r[1]).real, 2.5);
    EXPECT_EQ(call_ret(r[2]).text, "abcd");
    EXPECT_EQ(call_ret(r[3]).text, "abcde"); // cut to the wanted length less one
    EXPECT_EQ(call_ret(r[4]).text, "");
    EXPECT_EQ(MsgView(r[3]).header().size, 33u + 5 + 1);
    EXPECT_EQ(MsgView(r[3]).header().flags & (FLAG_PROC_RET | FLAG_IS_RET_TYPE),
              FLAG_PROC_RET | FLAG_IS_RET_TYPE);

    // A parameter that cannot be stored fails the next call once.
    r = exchange({{param_int(-1, 1), 0},
                  {call(add, 0, 1, 16), 3603},
                  {param_int(8, 1), 0},
                  {param_int(12, 1), 0},
                  {call(add, 0, 1, 16), 3603},
                  {param_int(64 << 20, 1), 0},
                  {call(add, 0, 1, 16), 3603},
                  {call(add, 0, 1, 100 << 20), 3603}});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(call_ret(r[0]).error, 1);
    EXPECT_EQ(call_ret(r[1]).error, 0);
    EXPECT_EQ(call_ret(r[1]).integer, 2);
    EXPECT_EQ(call_ret(r[2]).error, 1); // an offset beyond the host's bound
    EXPECT_EQ(call_ret(r[3]).error, 1); // a block beyond the bound: no call

    r = exchange({{free_lib(1), 3601}, {free_lib(1), 3601}, {free_lib(2), 3601},
                  {call(add, 0, 1, 16), 3603}});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(MsgView(r[0]).u8(8), 1);
    EXPECT_EQ(MsgView(r[1]).u8(8), 0);
    EXPECT_EQ(MsgView(r[2]).u8(8), 1);
    EXPECT_EQ(call_ret(r[3]).error, 1);
    // A freed number is the first one a load takes again.
    EXPECT_EQ(load_one(load(kLibrary, 0, 0, true)).number, 1);
    EXPECT_TRUE(sim->failures().empty()) << ::testing::PrintToString(sim->failures());
}

TEST_F(ServerLibraries, BareNamesAndWrongFormats) {
    EXPECT_GT(load_one(load("libm.so.6", 0, 0, true)).number, 0);
    EXPECT_EQ(load_one(load("libno-such-library.so", 0, 0, true)).number, 0);
    // An ELF object of the other class.
    std::string elf32(52, '\0');
    elf32.replace(0, 7, "\x7f" "ELF\x01\x01\x01", 7);
    const std::string wrong = tmp.write("wrong.so", elf32);
    const LoadRet r = load_one(load(wrong, 0, 0, true));
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(r.error.rfind("EXTLIB_1_813;", 0), 0u) << r.error;
    EXPECT_NE(r.error.find("wrong.so"), std::string::npos);
}

TEST_F(ServerLibraries, CacheRoadOnACertifiedSession) {
    std::strcpy(TheHostSession().certificate, "server.pem");
    const std::string folder = tmp.path() + "/zorvadll0000000a000000ff";
    const LoadRet first = load_one(load("C:\\libs\\testproc", 10, 255, false));
    EXPECT_EQ(first.number, 0);
    std::string native = first.copy_to;
    for (char& c : native)
        if (c == '\\')
            c = '/';
    ASSERT_TRUE(native.ends_with("/zorvadll0000000a000000ff/libtestproc.so.tmp00000001"))
        << first.copy_to;
    // A second host asks as well: another placeholder.
    const LoadRet second = load_one(load("C:\\libs\\testproc", 10, 255, false));
    EXPECT_TRUE(second.copy_to.ends_with(".tmp00000002")) << second.copy_to;
    const std::string p1 = folder + "/libtestproc.so.tmp00000001";
    const std::string p2 = folder + "/libtestproc.so.tmp00000002";
    std::filesystem::copy_file(kLibrary, p1, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(kLibrary, p2, std::filesystem::copy_options::overwrite_existing);
    auto r = exchange({{copy_remote(first.copy_to, true), 3608},
                       {copy_remote(second.copy_to, true), 3608},
                       {copy_remote(first.copy_to, true), 3608}});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(MsgView(r[0]).u8(8), 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "/libtestproc.so"));
    EXPECT_FALSE(std::filesystem::exists(p1));
    EXPECT_FALSE(std::filesystem::exists(p2)); // its rename failed: erased
    const LoadRet cached = load_one(load("C:\\libs\\testproc", 10, 255, false));
    EXPECT_EQ(cached.number, 1);
    r = exchange({{get_proc(1, "add_ints"), 3602}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(word(r[0]), 1);
    // A name with an extension keeps it; a copy result for a file no placeholder of this host
    // touches nothing.
    const LoadRet bin = load_one(load("x/other.bin", 10, 255, false));
    EXPECT_TRUE(bin.copy_to.ends_with("\\other.bin.tmp00000001")) << bin.copy_to;
    const std::string stranger = tmp.write("keep.so.tmp00000001", "x");
    r = exchange({{copy_remote(stranger, true), 3608}});
    EXPECT_TRUE(std::filesystem::exists(stranger));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("keep.so")));
}

TEST_F(ServerLibraries, CachedLibrariesOfAnUncertifiedSessionNeedThePolicy) {
    const std::string folder = tmp.path() + "/zorvadll0000000100000002";
    // No policy file: no placeholder, so the logic copies nothing.
    LoadRet r = load_one(load("testproc", 1, 2, false));
    EXPECT_EQ(r.number, 0);
    EXPECT_EQ(r.copy_to, "");
    // A policy file writable by its group does not count either.
    write_policy("# nothing\n", 0620);
    EXPECT_EQ(load_one(load("testproc", 1, 2, false)).copy_to, "");
    // With an owner-only policy file a placeholder is made; the library loads only with its
    // digest listed.
    write_policy("# nothing\n", 0600);
    r = load_one(load("testproc", 1, 2, false));
    ASSERT_FALSE(r.copy_to.empty());
    std::filesystem::create_directories(folder);
    const std::string cached = folder + "/libtestproc.so";
    std::filesystem::copy_file(kLibrary, cached);
    EXPECT_EQ(load_one(load("testproc", 1, 2, false)).number, 0);
    const int fd = open(cached.c_str(), O_RDONLY);
    const std::string digest = evalhost::extlib_digest(fd);
    close(fd);
    ASSERT_EQ(digest.size(), 64u);
    write_policy("sha256:" + digest + "\n", 0600);
    EXPECT_EQ(load_one(load("testproc", 1, 2, false)).number, 1);
    // The same file changed by one byte is refused.
    {
        std::fstream f(cached, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        f.put('\x55');
    }
    EXPECT_EQ(load_one(load("testproc", 1, 2, false)).number, 0);
    // A link in the policy's place does not count.
    const std::string link = tmp.file("link.allow");
    ASSERT_EQ(symlink(policy.c_str(), link.c_str()), 0);
    bool usable = true;
    setenv("ZORVA_EXTLIB_POLICY", link.c_str(), 1);
    EXPECT_FALSE(evalhost::extlib_policy_allows(digest, &usable));
    EXPECT_FALSE(usable);
}

} // namespace

namespace {

// A fault inside a procedure, end to end: the logic hears "EXTLIB_812" with the code, and the
// host ends by the fault's signal, which its caller sees as the host's end.
TEST(ServerLibrariesE2E, FaultInAProcedureEndsTheHost) {
    struct Row {
        const char* procedure;
        const char* code;
        int signal;
    };
    for (const Row& row : {Row{"write_null", "0xc0000005.", SIGSEGV},
                           Row{"divide_by_zero", "0xc0000094.", SIGFPE}}) {
        SCOPED_TRACE(row.procedure);
        EvalhostScript es;
        es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
        es.reattach_wait = ms(50);
        EvalEntry e;
        for (const auto& [m, reply] : std::vector<std::pair<Bytes, uint16_t>>{
                 {load(kLibrary, 0, 0, true), 3600},
                 {get_proc(1, row.procedure), 3602},
                 {call(1, 0, 0, 8), 3603}}) {
            Nested n;
            n.request = m;
            n.reply_number = reply;
            e.before.push_back(n);
        }
        es.table[{"", "", "crash"}] = e;
        EvalhostSession sim(es);
        HostLink link{};
        link.message_level = 2;
        SessionOpenParams p{};
        p.mode = 1;
        p.application = "app1";
        p.address = "127.0.0.1";
        p.port = sim.port();
        p.handshake = 7;
        ASSERT_EQ(HostOpenSession(&link, &p, hosttest::host_folder().c_str()), 0);
        const int pidfd = zplat::open_process(static_cast<pid_t>(link.peer_pid));
        char text[16] = {};
        EXPECT_NE(HostEvalText(&link, text, sizeof text, "crash", 0), 0);
        uint32_t status = 0;
        ASSERT_GE(pidfd, 0);
        EXPECT_TRUE(zplat::wait_process(pidfd, -1, status));
        close(pidfd);
        EXPECT_EQ(status, 128u + unsigned(row.signal));
        HostLinkStop(&link);
        ASSERT_TRUE(sim.wait_done());
        std::vector<SystemError2> reports;
        for (const ConvMessage& c : sim.record().conversation())
            if (!c.from_logic && c.header.number == MSG_SYSTEMERROR2)
                if (auto r = parse_systemerror2(c.bytes))
                    reports.push_back(*r);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].text.acronym, "EXTLIB_812");
        EXPECT_EQ(reports[0].text.texts, std::vector<std::string>{row.code});
    }
}

} // namespace
