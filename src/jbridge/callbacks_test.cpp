// init and the network-thread callbacks in a real JVM: the message channel is a real socket
// context made by the launcher login against the simulated launcher, whose logic peer sends the
// administrator messages, closes the connection or lets it idle; the Java handlers record what
// reached them.
// The peer first: its own names of the wire format come before the protocol layer's macros.
#include "testing/simserver/launcher.h"

#include "basekit/diag_log.h"
#include "jbridge/bridge.h"
#include "jbridge/callbacks.h"
#include "jbridge/exports_testing.h"
#include "platform/event.h"
#include "sockhub/sockhub.h"
#include "termproto/launcher_client.h"
#include "termproto/msg_header.h"
#include "termproto/net_layer.h"
#include "termproto/protocol.h"
#include "termproto/term_data.h"
#include "testing/isolate.h"
#include "testing/jterm/jterm_testing.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <type_traits>

namespace {

namespace sim = simserver;
using Bytes = std::vector<std::uint8_t>;

#define INTERNAL(f) internal<std::remove_pointer_t<decltype(&f)>>(#f)

// The library's internal steps that the run loop and the login will take, driven here by hand.
struct Internals {
    decltype(&CallWithSockData) call_with_sock_data = nullptr;
    decltype(&StoreQueueObjectRef) store = nullptr;
    decltype(&JavaAdmMessage) adm = nullptr;
    decltype(&JavaNetErrorChanged) net_error = nullptr;
    decltype(&JavaNetStateChanged) net_state = nullptr;
    decltype(&JavaWaitFunc) wait_func = nullptr;
    decltype(&RegisterNetErrorFunc) register_net_error = nullptr;
    decltype(&OpenLauncherSockCntx) open_launcher = nullptr;
    decltype(&GetNetThreadStateFunc) state_func = nullptr;
    decltype(&GetBridgeContext) bridge_context = nullptr;
};
Internals g;

// What the re-entering test native works on.
std::atomic<std::uint16_t> g_launcher_port{0};
std::atomic<std::int32_t> g_channel{0};

// Called by on_change_net_error on the network thread: a launcher connection opened and closed,
// then the channel's network error code read through the socket-data list.
jint JNICALL reenter_library(JNIEnv*, jclass) {
    std::uint32_t id = 0;
    const std::string port = "tcp:" + std::to_string(g_launcher_port.load());
    int rc = g.open_launcher(&id, "127.0.0.1", port.c_str(), nullptr, 0);
    if (rc == 0)
        CloseSockCntx(id);
    std::intptr_t code = g.call_with_sock_data(
        g_channel.load(),
        [](SockListRecord* r, std::intptr_t) -> std::intptr_t {
            return r->connection ? r->connection->network_error.load() : 1;
        },
        0);
    return rc != 0 ? 1000 + rc : static_cast<jint>(code);
}

LoginRecord login_record() {
    LoginRecord r{};
    for (auto& v : r.values)
        v = -1;
    r.b27 = 1;
    std::snprintf(r.group, sizeof r.group, "%s", "default");
    std::snprintf(r.application, sizeof r.application, "%s", "app");
    return r;
}

// An administrator message: sent at 12:34:56, its text, ResendAck and SetError.
Bytes adm_message(const std::string& text, std::uint8_t resend_ack, std::uint8_t set_error) {
    Bytes body(10 + text.size() + 2, 0); // the fixed fields, the text and an empty title
    std::int16_t hour = 12;
    std::memcpy(body.data(), &hour, 2);
    body[2] = 56; // +10: seconds
    body[3] = 34; // +11: minutes
    std::uint16_t text_at = 0, title_at = static_cast<std::uint16_t>(text.size() + 1);
    std::memcpy(body.data() + 4, &text_at, 2);
    std::memcpy(body.data() + 6, &title_at, 2);
    body[8] = resend_ack;
    body[9] = set_error;
    std::memcpy(body.data() + 10, text.data(), text.size());
    return sim::message(MSG_ADM_MSG_NUMBER, 0, body);
}

struct Plan {
    bool store_object = true;
    bool clear_at_once = false; // stored, then cleared before the logic closes
    bool net_error_callback = true;
    int wait_period = 0; // seconds; 0: JavaWaitFunc not installed
    int answers = 0;     // the terminal ends the session after this many answers; 0: never
};

struct Outcome {
    bool logged_in = false;
    bool timed_out = false;
    std::int32_t channel = 0;
    std::int32_t error = 0;
    std::vector<std::uint16_t> received;
};

// One terminal session on a thread of its own: the launcher login turns the connection into the
// message channel, the callbacks are set up as the run loop does it, and the thread serves the
// channel (acknowledging, answering each batch that gave it the token) until the network error
// code is set or it has given the planned answers.  The object reference is cleared after the
// protocol layer is closed.
Outcome run_session(std::uint16_t port, jobject queue, const Plan& plan) {
    Outcome out;
    std::thread terminal([&] {
        TermThreadData* data = AllocTermThreadData();
        zplat::Event wake(false, false);
        if (!data || InitProtocolLayer(&wake, g.adm) != 0)
            return;
        SetLauncherData("127.0.0.1", port);
        LoginRecord rec = login_record();
        ResultBufor result{};
        out.logged_in = MsgTRLN_LOGIN(&result, &rec) == 1 && result.state == 20;
        FreeResultBufor(&result);
        if (out.logged_in) {
            std::int32_t id = data->socket_id;
            out.channel = id;
            g_channel = id;
            if (plan.store_object)
                g.call_with_sock_data(id, g.store, reinterpret_cast<std::intptr_t>(queue));
            if (plan.clear_at_once)
                g.call_with_sock_data(id, g.store, 0);
            if (plan.net_error_callback)
                g.register_net_error(id, g.net_error);
            if (plan.wait_period)
                SetOnTimeOutFunc(static_cast<std::uint32_t>(id), g.wait_func, plan.wait_period);
            static thread_local std::uint8_t buf[MSG_BUFFER_SIZE];
            auto acknowledge = [] {
                EnterDataReceivedCS();
                if (GetLogDataReceived())
                    ResetLogDataReceived();
                LeaveDataReceivedCS();
            };
            int answered = 0;
            while (GetNetLayerError() == 0 && (plan.answers == 0 || answered < plan.answers)) {
                if (wake.wait(30000) != zplat::WaitResult::signaled) {
                    out.timed_out = true;
                    break;
                }
                acknowledge();
                bool token = false;
                for (std::int32_t n; (n = GetOneMessageFromLog(buf, sizeof buf)) > 0;) {
                    MsgHeader h{};
                    std::memcpy(&h, buf, sizeof h);
                    out.received.push_back(h.number);
                    if (h.flags & FLAG_TOKEN) {
                        SetHaveToken(1);
                        token = true;
                    }
                    acknowledge();
                }
                if (token && GetNetLayerError() == 0) {
                    MsgHeader answer{1001, 8, 0, 0};
                    PutOneMessageToLog(&answer);
                    SendMessagesToLog();
                    ++answered;
                }
            }
            out.error = GetNetLayerError();
        }
        CloseProtocolLayer();
        if (out.channel)
            g.call_with_sock_data(out.channel, g.store, 0);
    });
    terminal.join();
    return out;
}

class JavaCallbacks : public jterm::JtermTest {
  protected:
    void SetUp() override {
        JtermTest::SetUp();
        if (HasFatalFailure())
            return;
        static bool ready = false;
        if (!ready) {
            ASSERT_EQ(WinNetInit(nullptr, 0), 0);
            g.call_with_sock_data = INTERNAL(CallWithSockData);
            g.store = INTERNAL(StoreQueueObjectRef);
            g.adm = INTERNAL(JavaAdmMessage);
            g.net_error = INTERNAL(JavaNetErrorChanged);
            g.net_state = INTERNAL(JavaNetStateChanged);
            g.wait_func = INTERNAL(JavaWaitFunc);
            g.register_net_error = INTERNAL(RegisterNetErrorFunc);
            g.open_launcher = INTERNAL(OpenLauncherSockCntx);
            g.state_func = INTERNAL(GetNetThreadStateFunc);
            g.bridge_context = INTERNAL(GetBridgeContext);
            ASSERT_FALSE(HasFailure());
            JNINativeMethod native{const_cast<char*>("reenterLibrary"), const_cast<char*>("()I"),
                                   reinterpret_cast<void*>(&reenter_library)};
            ASSERT_EQ(env->RegisterNatives(queue_class(), &native, 1), JNI_OK);
            ready = true;
        }
        set_static("waitResult", 0);
        set_static_flag("reenterOnNetError", false);
        queue = env->NewGlobalRef(new_queue());
        ASSERT_NE(queue, nullptr);
    }
    void TearDown() override {
        if (queue)
            env->DeleteGlobalRef(queue);
        RegisterNetThreadStateFunc(nullptr);
        JtermTest::TearDown();
    }
    // ConstZorvaQueue.init with the queue class itself: the one the sessions need.
    void init_queue() { ASSERT_EQ(init(queue_class()), ""); }

    static sim::LauncherScript script(std::function<void(sim::LogicPeer&)> logic) {
        sim::LauncherScript s = sim::find_scenario("login")({{"state", "20"}, {"frames", "0"}});
        s.logic = std::move(logic);
        return s;
    }

    jobject queue = nullptr;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(JavaCallbacks, InitRequiresTheAdministratorMethodAndNamesTheLogsProgram) {
    RegisterNetThreadStateFunc(nullptr);
    jclass no_adm = env->FindClass("pl/kestrovane/zorvalib/NoAdmMessage");
    ASSERT_NE(no_adm, nullptr);
    EXPECT_EQ(init(no_adm).rfind("java.lang.NoSuchMethodError", 0), 0u);
    EXPECT_EQ(g.state_func(), nullptr);
    EXPECT_EQ(init(nullptr), "pl.kestrovane.zorvalib.ZorvaException: class required");

    const std::string log = zt::binary_temp_dir() + "/init.log";
    ASSERT_EQ(SetErrorLogName(log.c_str()), 0);
    init_queue();
    EXPECT_EQ(g.state_func(), g.net_state);
    SaveToLog(0, "after init");
    const std::string text = read_file(log);
    std::size_t record = text.rfind("after init");
    ASSERT_NE(record, std::string::npos) << text;
    std::size_t header = text.rfind("taks id", record);
    ASSERT_NE(header, std::string::npos);
    EXPECT_NE(text.substr(header, record - header).find("Kolvo.jar"), std::string::npos)
        << text.substr(header, record - header);
}

TEST_F(JavaCallbacks, OnlyTheRunLoopThreadHasABridgeContext) {
    EXPECT_EQ(g.bridge_context(), nullptr);
    std::thread([&] {
        TermThreadData* data = AllocTermThreadData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(g.bridge_context(), nullptr);
        int context = 0;
        data->bridge_context = &context;
        EXPECT_EQ(static_cast<void*>(g.bridge_context()), &context);
        data->bridge_context = nullptr;
    }).join();
}

TEST_F(JavaCallbacks, AnAdministratorMessageReachesJavaFromTheNetworkThread) {
    init_queue();
    sim::SimLauncher launcher(script([](sim::LogicPeer& lp) {
        lp.send_batch(sim::pack_batch(
            {adm_message("Hello", 0, 1), sim::message(1000, 0), adm_message("Again", 1, 0)}));
    }));
    Outcome o = run_session(launcher.port(), queue, Plan{});
    ASSERT_TRUE(o.logged_in);
    EXPECT_FALSE(o.timed_out);
    // ResendAck 0: shown only; 1: shown and passed on to the terminal.
    EXPECT_EQ(o.received, (std::vector<std::uint16_t>{1000, MSG_ADM_MSG_NUMBER}));
    std::vector<std::string> log = take_log();
    EXPECT_EQ(
        with_prefix(log, "on_adm_message"),
        (std::vector<std::string>{"on_adm_message|\\n(12:34:56)\\n\\nHello|true|zorva-network",
                                  "on_adm_message|\\n(12:34:56)\\n\\nAgain|false|zorva-network"}));
    EXPECT_EQ(with_prefix(log, "on_change_net_error"),
              (std::vector<std::string>{"on_change_net_error|-19|zorva-network"}));
    EXPECT_EQ(o.error, -19);
}

TEST_F(JavaCallbacks, TheStateCallbackSeesABrokenConnectionAndItsReturn) {
    init_queue();
    std::atomic<bool> answered{false};
    sim::LauncherScript s = script([&](sim::LogicPeer& lp) {
        lp.send_batch(sim::pack_batch({sim::message(1000, 0)}));
        // Cut after 10 bytes: the terminal's side reconnects and the frame goes again whole.
        netpeer::SendFaults cut;
        cut.cut_after = 10;
        lp.send_frame(sim::build_frame(sim::FRAME_SINGLE, sim::pack_batch({sim::message(1002, 0)})),
                      cut);
        answered = true;
        // The connection stays until the terminal ends it: a close from here would be one
        // more break to reconnect.
        lp.wait_end(std::chrono::milliseconds(10000));
    });
    s.server.maxdisconnect = 5;
    Outcome o;
    {
        sim::SimLauncher launcher(s);
        Plan plan;
        plan.answers = 2;
        o = run_session(launcher.port(), queue, plan);
    } // the logic's script has returned: its end of the session is over too
    ASSERT_TRUE(o.logged_in);
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.received, (std::vector<std::uint16_t>{1000, 1002}));
    EXPECT_TRUE(answered.load());
    EXPECT_EQ(with_prefix(take_log(), "on_change_net_state"),
              (std::vector<std::string>{"on_change_net_state|false|false|zorva-network",
                                        "on_change_net_state|true|false|zorva-network"}));
}

TEST_F(JavaCallbacks, TheWaitCallbackStopsTheChannelWhenJavaSaysSo) {
    init_queue();
    set_static("waitResult", 1);
    sim::SimLauncher launcher(script([](sim::LogicPeer& lp) {
        lp.send_batch(sim::pack_batch({sim::message(1000, 0)}));
        lp.wait_end(std::chrono::milliseconds(20000));
    }));
    Plan plan;
    plan.wait_period = 1;
    Outcome o = run_session(launcher.port(), queue, plan);
    ASSERT_TRUE(o.logged_in);
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.error, -19);
    std::vector<std::string> log = take_log();
    ASSERT_EQ(with_prefix(log, "on_wait_func").size(), 1u);
    EXPECT_EQ(with_prefix(log, "on_change_net_error"),
              (std::vector<std::string>{"on_change_net_error|-19|zorva-network"}));
}

TEST_F(JavaCallbacks, NoJavaMethodIsCalledWithoutAStoredObject) {
    init_queue();
    for (bool stored_then_cleared : {false, true}) {
        SCOPED_TRACE(stored_then_cleared ? "stored, then cleared" : "never stored");
        sim::SimLauncher launcher(script([](sim::LogicPeer& lp) {
            lp.send_batch(sim::pack_batch({sim::message(1000, 0)}));
            // Long enough for the wait callback to have its turn before the close.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }));
        Plan plan;
        plan.store_object = stored_then_cleared;
        plan.clear_at_once = stored_then_cleared;
        plan.wait_period = 1;
        set_static("waitResult", 1); // would stop the channel if it were called
        Outcome o = run_session(launcher.port(), queue, plan);
        ASSERT_TRUE(o.logged_in);
        EXPECT_EQ(o.error, -19);
        EXPECT_EQ(take_log(), std::vector<std::string>{});
    }
}

TEST_F(JavaCallbacks, ANetworkErrorHandlerMayCallBackIntoTheLibrary) {
    init_queue();
    set_static_flag("reenterOnNetError", true);
    sim::SimLauncher launcher(script(
        [](sim::LogicPeer& lp) { lp.send_batch(sim::pack_batch({sim::message(1000, 0)})); }));
    g_launcher_port = launcher.port();
    std::atomic<bool> done{false};
    Outcome o;
    std::thread session([&] {
        o = run_session(launcher.port(), queue, Plan{});
        done = true;
    });
    // A handler that deadlocks would hang the session for good: fail instead of waiting.
    if (!await_log("reentered", 1, 30000)) {
        ADD_FAILURE() << "on_change_net_error did not come back from the library";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    session.join();
    ASSERT_TRUE(o.logged_in);
    EXPECT_EQ(with_prefix(take_log(), "reentered"),
              (std::vector<std::string>{"reentered|-19|zorva-network"}));
}

TEST_F(JavaCallbacks, AThousandAdministratorMessagesLeaveNoThreadAttached) {
    init_queue();
    constexpr int kBatches = 10, kPerBatch = 100;
    sim::SimLauncher launcher(script([](sim::LogicPeer& lp) {
        for (int b = 0; b < kBatches; ++b) {
            std::vector<Bytes> batch;
            for (int i = 0; i < kPerBatch; ++i)
                batch.push_back(adm_message("m" + std::to_string(b * kPerBatch + i), 0, 0));
            batch.push_back(sim::message(1000, 0));
            lp.send_batch(sim::pack_batch(batch));
        }
    }));
    Outcome o = run_session(launcher.port(), queue, Plan{});
    ASSERT_TRUE(o.logged_in);
    EXPECT_EQ(o.received.size(), static_cast<std::size_t>(kBatches));
    std::vector<std::string> log = take_log();
    std::vector<std::string> shown = with_prefix(log, "on_adm_message");
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kBatches * kPerBatch));
    EXPECT_EQ(shown.back(), "on_adm_message|\\n(12:34:56)\\n\\nm999|false|zorva-network");
    // The network thread has ended; had it stayed attached, the JVM would still list it.
    for (const std::string& name : thread_names())
        EXPECT_NE(name, "zorva-network");
}

} // namespace

namespace {

// The library's Java natives are exactly the names of the export lists of the bridge and of
// the service natives.
TEST(WirelinkJavaNatives, ExactlyTheExportListsNames) {
    std::set<std::string> listed;
    for (const std::string& dir : {std::string(JBRIDGE_SOURCE_DIR),
                                  std::string(JBRIDGE_SOURCE_DIR) + "/../servicenatives"})
        for (const std::string& l : export_list_names(dir))
            listed.insert(l);
    EXPECT_TRUE(listed.count("Java_pl_kestrovane_zorvalib_ConstZorvaQueue_init"));
    EXPECT_TRUE(listed.count("Java_pl_kestrovane_kolvo_xades_XadesMsgController_readCerts"));
    std::set<std::string> exported;
    const std::string cmd = std::string("nm -D --defined-only ") + WIRELINK_LIBRARY;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char name[400] = {};
        if (std::sscanf(line, "%*s %*c %399s", name) == 1 && std::strncmp(name, "Java_", 5) == 0) {
            std::string n = name;
            exported.insert(n.substr(0, n.find('@')));
        }
    }
    pclose(p);
    EXPECT_EQ(exported, listed);
}

} // namespace
