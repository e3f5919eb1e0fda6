// The launcher natives against the simulated launcher on loopback, in a real JVM: the session
// records of a broken terminal and a pressed ESC from threads without a session, the checks of
// their arguments, and the dump of a group from the run-loop thread of a running session.
#include "testing/simserver/launcher.h"

#include "jbridge/launcher_natives_internal.h"
#include "sockhub/sockhub.h"
#include "termproto/msg_header.h"
#include "testing/jterm/jterm_testing.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

namespace sim = simserver;
using Bytes = std::vector<std::uint8_t>;

constexpr char kLauncherClass[] = "pl/kestrovane/kolvo/comunication/LauncherCommunication";
constexpr char kException[] = "pl.kestrovane.zorvalib.ZorvaException: ";

// An argument of a native called through the queue's reflection (before_wait_messages).
using Arg = std::variant<std::nullptr_t, std::string, int, bool>;

struct Call {
    bool broken = true; // TRLN_TERM_BROKEN, else TRLN_ESC_PRESSED
    int key = 0, kind = 0;
    std::optional<std::string> text; // modified UTF-8 bytes
    int ids[3] = {11, 22, 33};
    std::optional<std::string> address = std::string("127.0.0.1");
    std::optional<std::string> port; // "tcp:<launcher>" when unset
    std::optional<Bytes> certificate;
    int certificate_size = 0;
};

class LauncherNatives : public jterm::JtermTest {
  protected:
    void SetUp() override {
        JtermTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(WinNetInit(nullptr, 0), 0);
        auto idle = internal<void(std::uint32_t)>("SetFrameIdleWaitForTests");
        ASSERT_FALSE(HasFailure());
        idle(200);
        jclass c = queue_class();
        env->CallStaticVoidMethod(c, env->GetStaticMethodID(c, "resetScript", "()V"));
        ASSERT_EQ(jvm_test::take_exception(env), "");
        ASSERT_EQ(init(c), "");
    }

    // Calls the break or ESC native on this thread; what it left pending.
    std::string call(const Call& c, std::uint16_t launcher_port) {
        jvm_test::LocalFrame frame(env, 16);
        jclass cls = env->FindClass(kLauncherClass);
        auto text = [&](const std::optional<std::string>& s) -> jstring {
            return s ? env->NewStringUTF(s->c_str()) : nullptr;
        };
        const std::string port = c.port ? *c.port : "tcp:" + std::to_string(launcher_port);
        jbyteArray cert = nullptr;
        if (c.certificate) {
            cert = env->NewByteArray(static_cast<jsize>(c.certificate->size()));
            env->SetByteArrayRegion(cert, 0, static_cast<jsize>(c.certificate->size()),
                                    reinterpret_cast<const jbyte*>(c.certificate->data()));
        }
        if (c.broken) {
            env->CallStaticVoidMethod(
                cls,
                env->GetStaticMethodID(cls, "TRLN_TERM_BROKEN",
                                       "(ZZLjava/lang/String;IIILjava/lang/String;Ljava/lang/"
                                       "String;[BI)V"),
                static_cast<jboolean>(c.key != 0), static_cast<jboolean>(c.kind != 0),
                text(c.text), c.ids[0], c.ids[1], c.ids[2], text(c.address), env->NewStringUTF(port.c_str()),
                cert, c.certificate_size);
        } else {
            env->CallStaticVoidMethod(
                cls,
                env->GetStaticMethodID(cls, "TRLN_ESC_PRESSED",
                                       "(IILjava/lang/String;IIILjava/lang/String;Ljava/lang/"
                                       "String;[BI)V"),
                c.key, c.kind, text(c.text), c.ids[0], c.ids[1], c.ids[2], text(c.address),
                env->NewStringUTF(port.c_str()), cert, c.certificate_size);
        }
        return jvm_test::take_exception(env);
    }

    // The natives before_wait_messages calls (action 9 on the run loop, 10 on another thread).
    void set_calls(const std::vector<std::vector<Arg>>& calls) {
        jvm_test::LocalFrame frame(env, 64);
        jclass object = env->FindClass("java/lang/Object");
        jclass object_array = env->FindClass("[Ljava/lang/Object;");
        jclass integer = env->FindClass("java/lang/Integer");
        jclass boolean = env->FindClass("java/lang/Boolean");
        jmethodID int_of = env->GetStaticMethodID(integer, "valueOf", "(I)Ljava/lang/Integer;");
        jmethodID bool_of = env->GetStaticMethodID(boolean, "valueOf", "(Z)Ljava/lang/Boolean;");
        jobjectArray all =
            env->NewObjectArray(static_cast<jsize>(calls.size()), object_array, nullptr);
        for (std::size_t k = 0; k < calls.size(); ++k) {
            jobjectArray one =
                env->NewObjectArray(static_cast<jsize>(calls[k].size()), object, nullptr);
            for (std::size_t i = 0; i < calls[k].size(); ++i) {
                const Arg& a = calls[k][i];
                jobject v = nullptr;
                if (auto* s = std::get_if<std::string>(&a))
                    v = env->NewStringUTF(s->c_str());
                else if (auto* n = std::get_if<int>(&a))
                    v = env->CallStaticObjectMethod(integer, int_of, *n);
                else if (auto* b = std::get_if<bool>(&a))
                    v = env->CallStaticObjectMethod(boolean, bool_of, *b);
                ASSERT_FALSE(env->ExceptionCheck());
                env->SetObjectArrayElement(one, static_cast<jsize>(i), v);
            }
            env->SetObjectArrayElement(all, static_cast<jsize>(k), one);
        }
        jclass c = queue_class();
        env->SetStaticObjectField(c, env->GetStaticFieldID(c, "nativeCalls", "[[Ljava/lang/Object;"),
                                  all);
        ASSERT_EQ(jvm_test::take_exception(env), "");
    }
    void script(std::vector<int> actions) {
        jclass c = queue_class();
        jintArray a = env->NewIntArray(static_cast<jsize>(actions.size()));
        env->SetIntArrayRegion(a, 0, static_cast<jsize>(actions.size()), actions.data());
        env->SetStaticObjectField(c, env->GetStaticFieldID(c, "beforeWaitScript", "[I"), a);
    }

    // A launcher whose logic sends one batch (before_wait_messages runs the script once) and
    // then closes.
    static sim::LauncherScript session_launcher() {
        sim::LauncherScript s = sim::find_scenario("login")({{"state", "20"}, {"frames", "0"}});
        s.two_step =
            sim::LauncherScript::TwoStep{3, "pick", {sim::app_record("app", {}, "", ' ')}, 20};
        s.logic = [](sim::LogicPeer& lp) {
            lp.send_batch(sim::pack_batch({sim::message(1200, 0)}));
        };
        return s;
    }

    // One _run on a Java thread of its own against the launcher; what it left pending.
    std::string run(const sim::SimLauncher& launcher) {
        std::string pending;
        std::thread t([&] {
            jvm_test::ScopedAttach attached("run-loop");
            JNIEnv* e = attached.env();
            jvm_test::LocalFrame frame(e, 64);
            jclass cls = e->FindClass(jterm::kQueueClass);
            jobject queue = e->NewObject(cls, e->GetMethodID(cls, "<init>", "()V"));
            e->SetStaticObjectField(
                cls, e->GetStaticFieldID(cls, "current", "Lpl/kestrovane/zorvalib/ConstZorvaQueue;"),
                queue);
            jvalue a[28] = {};
            a[0].l = e->NewStringUTF("127.0.0.1");
            a[1].i = launcher.port();
            a[3].l = e->NewStringUTF("g");
            a[4].l = e->NewStringUTF("app");
            jmethodID run = e->GetMethodID(
                cls, "_run",
                "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;ZZZZI"
                "Ljava/lang/String;ZIZIILjava/lang/String;ZZ[BLjava/lang/String;Ljava/lang/String;"
                "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z"
                "Ljava/lang/String;)V");
            e->CallVoidMethodA(queue, run, a);
            pending = jvm_test::take_exception(e);
        });
        t.join();
        return pending;
    }

    static std::vector<std::string> only(const std::vector<std::string>& log,
                                         const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& e : log)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }
    static std::vector<sim::LauncherRequest> of_code(const sim::SimLauncher& l, int32_t code) {
        std::vector<sim::LauncherRequest> out;
        for (const sim::LauncherRequest& q : l.requests())
            if (q.header.code == code)
                out.push_back(q);
        return out;
    }
};

TEST_F(LauncherNatives, TheSessionRecordReachesTheLauncher) {
    struct Case {
        const char* what;
        Call call;
        int32_t key;
        uint8_t kind;
        std::string text;
    };
    Call broken_long;
    broken_long.key = 1;
    broken_long.kind = 1;
    broken_long.text = "abc";
    Call broken_short;
    broken_short.ids[0] = -5;
    Call esc;
    esc.broken = false;
    esc.key = 7;
    esc.kind = 0x1FF;
    esc.text = std::string(100, 'x');
    Call esc_cut;
    esc_cut.broken = false;
    esc_cut.kind = 27;
    esc_cut.text = std::string(63, 'a') + "\xC5\x82"; // "ł": the cut falls inside it
    const Case cases[] = {
        {"broken, the long kind", broken_long, 1, 104, "abc"},
        {"broken, the short kind, no text", broken_short, 0, 8, ""},
        {"ESC: the kind's low byte, the text's first 64 bytes", esc, 7, 0xFF, std::string(64, 'x')},
        {"ESC: a cut inside a character", esc_cut, 0, 27, std::string(63, 'a') + "\xC5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimLauncher launcher(sim::LauncherScript{});
        EXPECT_EQ(call(c.call, launcher.port()), "");
        ASSERT_TRUE(launcher.wait_requests(1));
        const auto requests = launcher.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header.code, sim::TRLN_SESSION);
        ASSERT_TRUE(requests[0].session);
        const sim::SessionRecord& r = *requests[0].session;
        EXPECT_EQ(r.launcher_id, c.call.ids[0]);
        EXPECT_EQ(r.logic_id, 22);
        EXPECT_EQ(r.logic_number, 33);
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.text, c.text);
        EXPECT_TRUE(launcher.violations().empty());
    }
}

TEST_F(LauncherNatives, GoldenRecordOfABrokenTerminal) {
    // Hand-encoded: ids 11, 22, 33, key 1, kind 104, "abc" and zeros to 84 bytes.
    Bytes golden(84, 0);
    const std::uint8_t head[] = {11, 0, 0, 0, 22, 0, 0, 0, 33, 0, 0, 0, 1, 0, 0, 0, 104, 'a', 'b', 'c'};
    std::memcpy(golden.data(), head, sizeof head);
    Call c;
    c.key = 1;
    c.kind = 1;
    c.text = "abc";
    sim::SimLauncher launcher(sim::LauncherScript{});
    EXPECT_EQ(call(c, launcher.port()), "");
    ASSERT_TRUE(launcher.wait_requests(1));
    EXPECT_EQ(launcher.requests().at(0).payload, golden);
}

TEST_F(LauncherNatives, ArgumentsAndAnUnreachableLauncher) {
    struct Case {
        const char* what;
        Call call;
        std::string pending;
        bool request;
    };
    Call no_address;
    no_address.address.reset();
    Call wrong_size;
    wrong_size.certificate = Bytes(1200, 0x30);
    wrong_size.certificate_size = 1199;
    Call foreign_certificate;
    foreign_certificate.certificate = Bytes(1200, 0x30);
    foreign_certificate.certificate_size = 1200;
    const Case cases[] = {
        {"no address", no_address, std::string(kException) + "as_address required", false},
        {"a certificate of another size", wrong_size,
         std::string(kException) + "Certificate: wrong size", false},
        {"a certificate the launcher does not present", foreign_certificate, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimLauncher launcher(sim::LauncherScript{});
        EXPECT_EQ(call(c.call, launcher.port()), c.pending);
        if (c.pending.find("wrong size") != std::string::npos || c.pending.find("as_address") != std::string::npos) {
            EXPECT_EQ(launcher.net().connections(), 0) << "nothing opened";
        }
        EXPECT_TRUE(launcher.requests().empty());
    }
    // A null port text: the same text as a null address.
    {
        sim::SimLauncher launcher(sim::LauncherScript{});
        jclass cls = env->FindClass(kLauncherClass);
        env->CallStaticVoidMethod(
            cls,
            env->GetStaticMethodID(cls, "TRLN_ESC_PRESSED",
                                   "(IILjava/lang/String;IIILjava/lang/String;Ljava/lang/"
                                   "String;[BI)V"),
            0, 0, nullptr, 0, 0, 0, env->NewStringUTF("127.0.0.1"), nullptr, nullptr, 0);
        EXPECT_EQ(jvm_test::take_exception(env), std::string(kException) + "as_address required");
        EXPECT_EQ(launcher.net().connections(), 0);
    }
    // A launcher that is gone: nothing is raised.
    std::uint16_t gone;
    {
        sim::SimLauncher launcher(sim::LauncherScript{});
        gone = launcher.port();
    }
    Call c;
    EXPECT_EQ(call(c, gone), "");
}

TEST_F(LauncherNatives, BreakFromAnotherThreadWhileASessionRuns) {
    sim::SimLauncher launcher(session_launcher());
    const std::string port = "tcp:" + std::to_string(launcher.port());
    set_calls({{std::string("TRLN_TERM_BROKEN"), true, false, std::string("gone"), 11, 22, 33,
                std::string("127.0.0.1"), port, nullptr, 0}});
    script({10});
    EXPECT_EQ(run(launcher), "");
    const auto log = take_log();
    EXPECT_EQ(only(log, "called").size(), 1u) << ::testing::PrintToString(log);
    EXPECT_TRUE(only(log, "threw").empty()) << ::testing::PrintToString(log);
    const auto breaks = of_code(launcher, sim::TRLN_SESSION);
    ASSERT_EQ(breaks.size(), 1u);
    ASSERT_TRUE(breaks[0].session);
    EXPECT_EQ(breaks[0].session->kind, 8);
    EXPECT_EQ(breaks[0].session->text, "gone");
    // Its own connection, not the session's.
    for (const sim::LauncherRequest& q : launcher.requests())
        if (q.login) {
            EXPECT_NE(q.connection, breaks[0].connection);
        }
}

TEST_F(LauncherNatives, DumpOfAGroupFromTheRunLoop) {
    struct Case {
        const char* what;
        int action;
        std::vector<Arg> args;
        int32_t launcher_result;
        bool launcher_closes;
        std::string threw; // "" when the call returned
        bool sent;
    };
    const std::vector<Arg> dump = {std::string("TRLN_DUMP_GROUP_TO_FILE"),
                                   std::string("C:\\out\\grp.txt"), std::string("csv"),
                                   std::string("grp")};
    const Case cases[] = {
        {"answered 0", 9, dump, 0, false, "", true},
        {"answered 7", 9, dump, 7, false, "threw|TRLN_DUMP_GROUP_TO_FILE|7|", true},
        {"the launcher closes", 9, dump, 0, true, "threw|TRLN_DUMP_GROUP_TO_FILE|430|", true},
        {"another thread", 10, dump, 0, false,
         "threw|TRLN_DUMP_GROUP_TO_FILE|430|Call from this thread is not allowed", false},
        {"no file path", 9,
         {std::string("TRLN_DUMP_GROUP_TO_FILE"), nullptr, std::string("csv"), std::string("g")},
         0, false, "threw|TRLN_DUMP_GROUP_TO_FILE|430|pFilePath required", false},
        {"no format", 9,
         {std::string("TRLN_DUMP_GROUP_TO_FILE"), std::string("p"), nullptr, std::string("g")},
         0, false, "threw|TRLN_DUMP_GROUP_TO_FILE|430|pFormat required", false},
        {"no group", 9,
         {std::string("TRLN_DUMP_GROUP_TO_FILE"), std::string("p"), std::string("csv"), nullptr},
         0, false, "threw|TRLN_DUMP_GROUP_TO_FILE|430|pGroupName required", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jclass qc = queue_class();
        env->CallStaticVoidMethod(qc, env->GetStaticMethodID(qc, "resetScript", "()V"));
        ASSERT_EQ(jvm_test::take_exception(env), "");
        sim::LauncherScript ls = session_launcher();
        ls.dump_result = c.launcher_result;
        if (c.launcher_closes) {
            ls.fault_code = sim::TRLN_DUMP_GROUP;
            ls.faults.cut_payload = 0;
        }
        sim::SimLauncher launcher(ls);
        set_calls({c.args});
        script({c.action});
        take_log();
        EXPECT_EQ(run(launcher), "");
        const auto log = take_log();
        const auto threw = only(log, "threw");
        if (c.threw.empty()) {
            EXPECT_TRUE(threw.empty()) << ::testing::PrintToString(log);
            EXPECT_EQ(only(log, "called").size(), 1u) << ::testing::PrintToString(log);
        } else {
            ASSERT_EQ(threw.size(), 1u) << ::testing::PrintToString(log);
            EXPECT_EQ(threw[0].rfind(c.threw, 0), 0u) << threw[0];
        }
        const auto dumps = of_code(launcher, sim::TRLN_DUMP_GROUP);
        if (!c.sent) {
            EXPECT_TRUE(dumps.empty());
            continue;
        }
        ASSERT_EQ(dumps.size(), 1u);
        ASSERT_TRUE(dumps[0].dump);
        EXPECT_TRUE(dumps[0].dump->offsets_ok);
        EXPECT_EQ(dumps[0].dump->group, "grp");
        EXPECT_EQ(dumps[0].dump->path, "C:\\out\\grp.txt");
        EXPECT_EQ(dumps[0].dump->format, "csv");
        if (c.launcher_result == 0 && !c.launcher_closes) {
            // Hand-encoded: u16 0, the offsets 4 and 19 counted from byte 6, the three texts,
            // and the one zero byte after the last.
            Bytes golden = {0, 0, 4, 0, 19, 0};
            for (const char* t : {"grp", "C:\\out\\grp.txt", "csv"}) {
                golden.insert(golden.end(), t, t + std::strlen(t));
                golden.push_back(0);
            }
            golden.push_back(0);
            EXPECT_EQ(dumps[0].payload, golden);
        }
    }
}

} // namespace
