// The run loop end to end: a Java thread in _run, the real protocol layer and socket service on
// loopback, the simulated launcher and logic peer; the terminal's messages checked in the
// batches the logic receives, Java's side in the test log.
#include "testing/simserver/launcher.h"

#include "basekit/heap.h"
#include "catalogue/build.h"
#include "catalogue/descriptor.h"
#include "catalogue/msgcat.h"
#include "jbridge/bridge.h"
#include "jbridge/natives_internal.h"
#include "jbridge/queue_natives.h"
#include "jbridge/sync_call.h"
#include "sockhub/sockhub.h"
#include "termproto/msg_header.h"
#include "testing/jterm/jterm_testing.h"
#include "testing/isolate.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <type_traits>

namespace {

namespace sim = simserver;
using Bytes = std::vector<std::uint8_t>;

using PutFn = std::remove_pointer_t<decltype(&JavaPutMessage)>;
using CallFn = std::remove_pointer_t<decltype(&JavaSyncCall)>;
PutFn* g_put = nullptr;
CallFn* g_call = nullptr;

void JNICALL put_test_message(JNIEnv* env, jclass, jbyteArray m) {
    std::vector<std::uint8_t> buffer(15160, 0);
    env->GetByteArrayRegion(m, 0, env->GetArrayLength(m), reinterpret_cast<jbyte*>(buffer.data()));
    g_put(env, nullptr, buffer.data());
}
void JNICALL call_test_message(JNIEnv* env, jclass cls, jbyteArray m, jobject context) {
    std::vector<std::uint8_t> buffer(15160, 0);
    env->GetByteArrayRegion(m, 0, env->GetArrayLength(m), reinterpret_cast<jbyte*>(buffer.data()));
    // The queue object is the session's: the class's handlers are instance methods.
    jobject queue = static_cast<jobject>(env->GetStaticObjectField(
        cls, env->GetStaticFieldID(cls, "current", "Lpl/kestrovane/zorvalib/ConstZorvaQueue;")));
    g_call(env, queue, context, buffer.data());
    env->DeleteLocalRef(queue);
}

using ContextFn = std::remove_pointer_t<decltype(&GetBridgeContext)>;
ContextFn* g_context = nullptr;
jint JNICALL pending_replies(JNIEnv*, jclass) {
    BridgeContext* c = g_context();
    return c ? c->pendingReplies : -100;
}

Bytes header(std::uint16_t number, std::uint16_t size, std::uint16_t flags = 0) {
    Bytes m(size, 0);
    MsgHeader h{number, size, flags, 0};
    std::memcpy(m.data(), &h, sizeof h);
    return m;
}

Bytes consts() {
    const std::int32_t v[12] = {48, 8, 10, 62, 0, 0, 10, 0, 8, 4, -268435456, 64};
    Bytes body(48);
    std::memcpy(body.data(), v, sizeof v);
    return sim::message(1, 0, body);
}

std::vector<std::uint16_t> numbers(const std::vector<Bytes>& ms) {
    std::vector<std::uint16_t> out;
    for (const Bytes& m : ms) {
        std::uint16_t n;
        std::memcpy(&n, m.data(), 2);
        if (n != MSG_FILLER_NUMBER) // the protocol layer's own, dropped by every receiver
            out.push_back(n);
    }
    return out;
}

struct Session {
    std::string pending;
    int code = 0;
    std::vector<std::string> log;
    int wake_field_after = -1;
    std::string wake_up_after; // what a later wake_up left pending
};

class RunLoop : public jterm::JtermTest {
  protected:
    void SetUp() override {
        JtermTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(WinNetInit(nullptr, 0), 0);
        g_put = internal<PutFn>("JavaPutMessage");
        g_call = internal<CallFn>("JavaSyncCall");
        g_context = internal<ContextFn>("GetBridgeContext");
        // The terminal's side idles for a minute before it sends its idle frame; a test's
        // closing must not wait for it.
        auto idle = internal<void(std::uint32_t)>("SetFrameIdleWaitForTests");
        ASSERT_FALSE(HasFailure());
        idle(200);
        static bool registered = false;
        if (!registered) {
            JNINativeMethod natives[] = {
                {const_cast<char*>("putTestMessage"), const_cast<char*>("([B)V"),
                 reinterpret_cast<void*>(&put_test_message)},
                {const_cast<char*>("callTestMessage"), const_cast<char*>("([BLjava/lang/Object;)V"),
                 reinterpret_cast<void*>(&call_test_message)},
            };
            ASSERT_EQ(env->RegisterNatives(queue_class(), natives, 2), JNI_OK);
            JNINativeMethod count{const_cast<char*>("pendingReplies"), const_cast<char*>("()I"),
                                  reinterpret_cast<void*>(&pending_replies)};
            ASSERT_EQ(env->RegisterNatives(queue_class(), &count, 1), JNI_OK);
            registered = true;
        }
        jclass c = queue_class();
        env->CallStaticVoidMethod(c, env->GetStaticMethodID(c, "resetScript", "()V"));
        ASSERT_EQ(jvm_test::take_exception(env), "");
        ASSERT_EQ(init(c), "");
    }
    void script(std::vector<int> actions) {
        jclass c = queue_class();
        jintArray a = env->NewIntArray(static_cast<jsize>(actions.size()));
        env->SetIntArrayRegion(a, 0, static_cast<jsize>(actions.size()), actions.data());
        env->SetStaticObjectField(c, env->GetStaticFieldID(c, "beforeWaitScript", "[I"), a);
    }
    void set_bytes(const char* field, const Bytes& b) {
        jclass c = queue_class();
        jbyteArray a = env->NewByteArray(static_cast<jsize>(b.size()));
        env->SetByteArrayRegion(a, 0, static_cast<jsize>(b.size()),
                                reinterpret_cast<const jbyte*>(b.data()));
        env->SetStaticObjectField(c, env->GetStaticFieldID(c, field, "[B"), a);
    }

    static sim::LauncherScript launcher_for(std::function<void(sim::LogicPeer&)> logic) {
        sim::LauncherScript s = sim::find_scenario("login")({{"state", "20"}, {"frames", "0"}});
        s.two_step =
            sim::LauncherScript::TwoStep{3, "pick", {sim::app_record("app", {}, "", ' ')}, 20};
        s.logic = std::move(logic);
        return s;
    }

    // One _run on a Java thread of its own with the object `queue` (ConstZorvaQueue unless
    // the test gives another), against the launcher.
    Session run(const sim::SimLauncher& launcher, const char* class_name = jterm::kQueueClass,
                bool read_log = true) {
        return run_all({&launcher}, class_name, read_log).back();
    }
    // Sessions one after the other on one Java thread, with one object.
    std::vector<Session> run_all(std::vector<const sim::SimLauncher*> launchers,
                                 const char* class_name = jterm::kQueueClass,
                                 bool read_log = true) {
        std::vector<Session> all;
        std::thread t([&] {
            jvm_test::ScopedAttach attached("run-loop");
            JNIEnv* e = attached.env();
            jvm_test::LocalFrame frame(e, 64);
            jclass cls = e->FindClass(class_name);
            jobject queue = e->NewObject(cls, e->GetMethodID(cls, "<init>", "()V"));
            jclass own = e->FindClass(jterm::kQueueClass);
            if (e->IsInstanceOf(queue, own))
                e->SetStaticObjectField(
                    own,
                    e->GetStaticFieldID(own, "current", "Lpl/kestrovane/zorvalib/ConstZorvaQueue;"),
                    queue);
            for (const sim::SimLauncher* l : launchers) {
                const sim::SimLauncher& launcher = *l;
                Session out;
                jvalue a[28] = {};
                a[0].l = e->NewStringUTF("127.0.0.1");
                a[1].i = launcher.port();
                a[3].l = e->NewStringUTF("g");
                a[4].l = e->NewStringUTF("app");
                jmethodID run = e->GetMethodID(
                    cls, "_run",
                    "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/"
                    "String;ZZZZI"
                    "Ljava/lang/String;ZIZIILjava/lang/String;ZZ[BLjava/lang/String;Ljava/lang/"
                    "String;"
                    "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z"
                    "Ljava/lang/String;)V");
                e->CallVoidMethodA(queue, run, a);
                jthrowable th = e->ExceptionOccurred();
                if (th) {
                    e->ExceptionClear();
                    jclass tc = e->GetObjectClass(th);
                    jfieldID f = e->GetFieldID(tc, "zorvaCode", "I");
                    if (f)
                        out.code = e->GetIntField(th, f);
                    else
                        e->ExceptionClear();
                    e->Throw(th);
                    out.pending = jvm_test::take_exception(e);
                }
                out.wake_field_after =
                    e->GetIntField(queue, e->GetFieldID(cls, "h_wake_up_event_cntx", "I"));
                if (e->IsInstanceOf(queue, own)) {
                    e->CallVoidMethod(queue, e->GetMethodID(cls, "wake_up", "()V"));
                    out.wake_up_after = jvm_test::take_exception(e);
                }
                all.push_back(out);
            }
        });
        t.join();
        if (read_log && !all.empty())
            all.back().log = take_log();
        return all;
    }
    static std::vector<std::string> only(const std::vector<std::string>& log,
                                         const std::vector<std::string>& prefixes) {
        std::vector<std::string> out;
        for (const std::string& e : log)
            for (const std::string& p : prefixes)
                if (e.rfind(p, 0) == 0) {
                    out.push_back(e);
                    break;
                }
        return out;
    }
};

TEST_F(RunLoop, TheRoadFromTheLoginThroughTheFirstBatchToJavasSend) {
    set_bytes("testMessage", header(1200, 8));
    script({4});
    sim::Answer answer;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        answer = lp.send_batch(sim::pack_batch({consts(), sim::message(1200, 0)}));
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"MSG_", "before_wait", "on_change_net_error"}),
              (std::vector<std::string>{
                  "MSG_CONSTS_TYPE_get|48|8|10|62|0|0|10|0|8|4|-268435456|64|run-loop",
                  "MSG_ACK_TYPE_get|run-loop", "before_wait_messages|true|run-loop",
                  "on_change_net_error|-19|zorva-network"}));
    EXPECT_EQ(only(s.log, {"on_wake_up"}).front(), "on_wake_up|0|run-loop");
    EXPECT_EQ(numbers(answer.messages), (std::vector<std::uint16_t>{1200}));
    EXPECT_EQ(s.wake_field_after, 0);
    EXPECT_EQ(s.wake_up_after, "");
    EXPECT_TRUE(launcher.violations().empty());
}

TEST_F(RunLoop, TheEndsOfASession) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void(sim::LogicPeer&, std::vector<Bytes>&)> logic;
        std::string pending;
        std::vector<std::uint16_t> sent; // what the logic received first
    };
    const Case cases[] = {
        {"ZorvaException 765 from a handler closes in order",
         [this] {
             jclass c = queue_class();
             env->SetStaticIntField(c, env->GetStaticFieldID(c, "ackZorvaCode", "I"), 765);
         },
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             sim::Answer a = lp.send_batch(sim::pack_batch({sim::message(1200, 0)}));
             got = a.messages;
             lp.send_batch(sim::pack_batch({sim::message(3404, FLAG_PROC_RET)}));
         },
         "",
         {3404}},
        {"a RuntimeException sends nothing",
         [this] {
             jclass c = queue_class();
             jclass rt = env->FindClass("java/lang/RuntimeException");
             jobject e = env->NewObject(rt, env->GetMethodID(rt, "<init>", "(Ljava/lang/String;)V"),
                                        env->NewStringUTF("boom"));
             env->SetStaticObjectField(
                 c, env->GetStaticFieldID(c, "ackThrows", "Ljava/lang/RuntimeException;"), e);
         },
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             got = lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages;
         },
         "java.lang.RuntimeException: boom",
         {}},
        {"send(true) from before_wait_messages",
         [this] {
             set_bytes("testMessage", header(1200, 8));
             script({1});
         },
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             got = lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages;
             lp.wait_end(std::chrono::milliseconds(10000));
         },
         "",
         {1200}},
        {"a reply outside a call",
         [] {},
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             got = lp.send_batch(sim::pack_batch({sim::message(1200, FLAG_PROC_RET)})).messages;
         },
         "pl.kestrovane.zorvalib.ZorvaException: Internal error, javaapi(3268), message->id 1200",
         {3408}},
        {"the logic closes",
         [] {},
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             got = lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages;
         },
         "",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jclass qc = queue_class();
        env->CallStaticVoidMethod(qc, env->GetStaticMethodID(qc, "resetScript", "()V"));
        ASSERT_EQ(jvm_test::take_exception(env), "");
        c.arrange();
        std::vector<Bytes> got;
        sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) { c.logic(lp, got); }));
        Session s = run(launcher);
        EXPECT_EQ(s.pending, c.pending);
        EXPECT_EQ(numbers(got), c.sent);
        EXPECT_EQ(s.wake_field_after, 0);
        EXPECT_EQ(s.wake_up_after, "");
        if (c.sent == std::vector<std::uint16_t>{3404}) {
            ASSERT_EQ(got.size(), 1u);
            MsgHeader h;
            std::memcpy(&h, got[0].data(), sizeof h);
            EXPECT_EQ(h.size, 9);
            EXPECT_TRUE(h.flags & FLAG_PROC_CALL);
            EXPECT_EQ(got[0][8], 0);
            EXPECT_EQ(only(s.log, {"MSG_CLOSE_SYSTEM_RET_TYPE_ret"}).size(), 1u);
        }
        if (std::string(c.what) == "the logic closes") {
            EXPECT_EQ(only(s.log, {"on_change_net_error"}),
                      std::vector<std::string>{"on_change_net_error|-19|zorva-network"});
        }
    }
}

TEST_F(RunLoop, AMissingHandlerEndsTheRunBeforeTheLogin) {
    void* lib = dlopen(WIRELINK_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    void* run_native = dlsym(lib, "Java_pl_kestrovane_zorvalib_ConstZorvaQueue__1run");
    dlclose(lib);
    ASSERT_NE(run_native, nullptr);
    jclass partial = env->FindClass("pl/kestrovane/zorvalib/PartialQueue");
    JNINativeMethod native{
        const_cast<char*>("_run"),
        const_cast<char*>(
            "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;ZZZZI"
            "Ljava/lang/String;ZIZIILjava/lang/String;ZZ[BLjava/lang/String;Ljava/lang/String;"
            "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z"
            "Ljava/lang/String;)V"),
        run_native};
    ASSERT_EQ(env->RegisterNatives(partial, &native, 1), JNI_OK);
    sim::SimLauncher launcher(launcher_for([](sim::LogicPeer&) {}));
    Session s = run(launcher, "pl/kestrovane/zorvalib/PartialQueue");
    EXPECT_EQ(s.pending.rfind("java.lang.NoSuchMethodError", 0), 0u) << s.pending;
    EXPECT_TRUE(launcher.requests().empty());
}

TEST_F(RunLoop, CallsFromJava) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void(sim::LogicPeer&, std::vector<Bytes>&)> logic;
        std::string pending;
        std::vector<std::string> java;         // the entries of these kinds, in order
        std::vector<std::uint16_t> sent = {0}; // what the logic received; {0}: not looked at
    };
    const std::vector<std::string> kinds = {"MSG_", "call returned"};
    const Case cases[] = {
        {"a call while the logic holds the token",
         [this] {
             set_bytes("callMessage", header(3408, 14));
             jclass c = queue_class();
             env->SetStaticIntField(c, env->GetStaticFieldID(c, "wakeUpAction", "I"), 1);
         },
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             got = lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages;
         },
         "pl.kestrovane.zorvalib.ZorvaException: token not owned (ID: -1, previous message ID: 0)",
         {}},
        {"a reply followed by two requests",
         [this] {
             set_bytes("callMessage", header(3408, 14));
             script({6, 0});
         },
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             got = lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages;
             lp.send_batch(sim::pack_batch({sim::message(3408, FLAG_PROC_RET),
                                            sim::message(1201, 0), sim::message(1202, 0)}));
         },
         "",
         {"MSG_ACK_TYPE_get|run-loop", "MSG_ZORVA_EXCEPTION_RET_TYPE_ret|ctx|run-loop",
          "MSG_LOG_NEED_ACK_TYPE_get|run-loop", "MSG_EMPTY_TYPE_get|run-loop",
          "call returned|run-loop"}},
        {"MSG_CLOSE_TERM inside a call",
         [this] {
             set_bytes("callMessage", header(3408, 14));
             script({6, 0});
         },
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             got = lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages;
             lp.send_batch(sim::pack_batch({sim::message(1321, 0)}));
         },
         "pl.kestrovane.zorvalib.ZorvaException: End of programm",
         {"MSG_ACK_TYPE_get|run-loop", "MSG_CLOSE_TERM_TYPE_get|run-loop"}},
        {"two FLAG_MULTI_PROC puts leave with their call, first",
         [this] {
             set_bytes("testMessage", header(1200, 8, FLAG_MULTI_PROC));
             set_bytes("callMessage", header(3408, 14, FLAG_MULTI_PROC));
             script({7, 0});
         },
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             got = lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages;
             lp.send_batch(sim::pack_batch({sim::message(3408, FLAG_PROC_RET)}));
         },
         "",
         {"MSG_ACK_TYPE_get|run-loop", "MSG_ZORVA_EXCEPTION_RET_TYPE_ret|ctx|run-loop",
          "call returned|run-loop"},
         std::vector<std::uint16_t>{1200, 1200, 3408}},
        {"puts in the handlers of the reply and of a request after it leave with the next send",
         [this] {
             set_bytes("callMessage", header(3408, 14));
             set_bytes("replyPutMessage", header(1200, 8));
             set_bytes("requestPutMessage", header(1201, 8));
             script({6, 0});
         },
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             lp.send_batch(sim::pack_batch({sim::message(1200, 0)}));
             got = lp.send_batch(sim::pack_batch({sim::message(3408, FLAG_PROC_RET),
                                                  sim::message(1202, 0)}))
                       .messages;
         },
         "",
         {"MSG_ACK_TYPE_get|run-loop", "MSG_ZORVA_EXCEPTION_RET_TYPE_ret|ctx|run-loop",
          "MSG_EMPTY_TYPE_get|run-loop", "call returned|run-loop"},
         std::vector<std::uint16_t>{1200, 1201}},
        {"a put with FLAG_MULTI_PROC, then send",
         [this] {
             set_bytes("testMessage", header(1200, 8, FLAG_MULTI_PROC));
             script({5});
         },
         [](sim::LogicPeer& lp, std::vector<Bytes>& got) {
             got = lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages;
         },
         "pl.kestrovane.zorvalib.ZorvaException: send error",
         {"MSG_ACK_TYPE_get|run-loop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jclass qc = queue_class();
        env->CallStaticVoidMethod(qc, env->GetStaticMethodID(qc, "resetScript", "()V"));
        ASSERT_EQ(jvm_test::take_exception(env), "");
        c.arrange();
        std::vector<Bytes> got;
        sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) { c.logic(lp, got); }));
        Session s = run(launcher);
        EXPECT_EQ(s.pending, c.pending);
        EXPECT_EQ(only(s.log, kinds), c.java);
        EXPECT_EQ(s.wake_field_after, 0);
        if (c.sent != std::vector<std::uint16_t>{0}) {
            EXPECT_EQ(numbers(got), c.sent);
        }
    }
}

} // namespace

namespace {

TEST_F(RunLoop, OffTheRunLoopThreadTheNativesRefuse) {
    jclass c = queue_class();
    jobject q = new_queue();
    env->CallBooleanMethod(q, env->GetMethodID(c, "have_token", "()Z"));
    EXPECT_EQ(jvm_test::take_exception(env),
              "pl.kestrovane.zorvalib.ZorvaException: Call from this thread is not allowed");
    env->CallVoidMethod(q, env->GetMethodID(c, "send", "(Z)V"), JNI_FALSE);
    EXPECT_EQ(jvm_test::take_exception(env),
              std::string("pl.kestrovane.zorvalib.ZorvaException: ") + kRunLoopOnly);
    Bytes m = header(1200, 8);
    jbyteArray a = env->NewByteArray(8);
    env->SetByteArrayRegion(a, 0, 8, reinterpret_cast<const jbyte*>(m.data()));
    env->CallStaticVoidMethod(c, env->GetStaticMethodID(c, "putTestMessage", "([B)V"), a);
    EXPECT_EQ(jvm_test::take_exception(env),
              std::string("pl.kestrovane.zorvalib.ZorvaException: ") + kRunLoopOnly);
    // No run loop: wake_up does nothing.
    env->CallVoidMethod(q, env->GetMethodID(c, "wake_up", "()V"));
    EXPECT_EQ(jvm_test::take_exception(env), "");
}

TEST_F(RunLoop, WakeUpFromAnotherThreadWakesTheLoop) {
    std::atomic<bool> woken{false};
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        lp.send_batch(sim::pack_batch({sim::message(1200, 0)}));
        for (int i = 0; i < 1000 && !woken; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lp.send_batch(sim::pack_batch({sim::message(1201, FLAG_PROC_RET)}));
    }));
    Session s;
    std::thread session([&] { s = run(launcher, jterm::kQueueClass, false); });
    ASSERT_TRUE(await_log("before_wait_messages", 1, 20000));
    jclass c = queue_class();
    jobject q = env->GetStaticObjectField(
        c, env->GetStaticFieldID(c, "current", "Lpl/kestrovane/zorvalib/ConstZorvaQueue;"));
    env->CallVoidMethod(q, env->GetMethodID(c, "wake_up", "()V"));
    EXPECT_EQ(jvm_test::take_exception(env), "");
    EXPECT_TRUE(await_log("on_wake_up|1200", 1, 20000));
    woken = true;
    session.join();
    EXPECT_EQ(
        s.pending,
        "pl.kestrovane.zorvalib.ZorvaException: Internal error, javaapi(3268), message->id 1201");
}

TEST_F(RunLoop, TwentyThousandMessagesKeepTheReferencesFlat) {
    constexpr int kBatches = 200, kPerBatch = 100;
    set_bytes("testMessage", header(1200, 8)); // each batch answered at once
    script({4});
    sim::SimLauncher launcher(launcher_for([](sim::LogicPeer& lp) {
        for (int b = 0; b < kBatches; ++b) {
            std::vector<Bytes> batch(kPerBatch, sim::message(1202, 0));
            lp.send_batch(sim::pack_batch(batch));
        }
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"MSG_EMPTY_TYPE_get"}).size(),
              static_cast<std::size_t>(kBatches * kPerBatch));
    // -Xcheck:jni reports a frame whose local references pass its capacity; the fixture fails
    // the test on any report.
}

} // namespace

namespace {

TEST_F(RunLoop, ASecondRunOnTheSameThread) {
    set_bytes("testMessage", header(1200, 8));
    script({4});
    sim::SimLauncher first(launcher_for(
        [](sim::LogicPeer& lp) { lp.send_batch(sim::pack_batch({sim::message(1200, 0)})); }));
    sim::LauncherScript refusing = launcher_for([](sim::LogicPeer&) {});
    refusing.login_states = {2};
    sim::SimLauncher second(refusing);
    std::vector<Session> s = run_all({&first, &second});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].pending, "");
    EXPECT_EQ(s[1].code, 759) << s[1].pending;
    EXPECT_EQ(s[0].wake_field_after, 0);
    EXPECT_EQ(s[1].wake_field_after, 0);
    EXPECT_EQ(s[1].wake_up_after, "");
}

} // namespace

namespace {

TEST_F(RunLoop, ANestedCallWaitsForItsOwnReply) {
    set_bytes("callMessage", header(3408, 14));
    set_bytes("nestedCallMessage", header(3404, 9));
    script({8, 0});
    std::vector<Bytes> outer, inner;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        outer = lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages;
        // Inside the outer call: a request whose handler makes the inner call.
        inner = lp.send_batch(sim::pack_batch({sim::message(1201, 0)})).messages;
        lp.send_batch(sim::pack_batch({sim::message(3404, FLAG_PROC_RET)}));
        lp.send_batch(sim::pack_batch({sim::message(3408, FLAG_PROC_RET)}));
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(numbers(outer), std::vector<std::uint16_t>{3408});
    EXPECT_EQ(numbers(inner), std::vector<std::uint16_t>{3404});
    EXPECT_EQ(
        only(s.log, {"pending"}),
        (std::vector<std::string>{"pending|0|run-loop", "pending|1|run-loop", "pending|2|run-loop",
                                  "pending|1|run-loop", "pending|0|run-loop"}));
    EXPECT_EQ(only(s.log, {"MSG_ZORVA_EXCEPTION_RET", "MSG_CLOSE_SYSTEM_RET"}),
              (std::vector<std::string>{"MSG_CLOSE_SYSTEM_RET_TYPE_ret|inner|run-loop",
                                        "MSG_ZORVA_EXCEPTION_RET_TYPE_ret|outer|run-loop"}));
}

} // namespace

// ---- The natives that build the terminal's messages, called from before_wait_messages ----

namespace {

// One Java argument of a native call: an int, a boolean, a text (UTF-16), an array or null.
// A String array's null elements are the texts equal to kNullText.
struct JArg {
    enum Kind { kInt, kBool, kText, kNull, kInts, kDouble, kDoubles, kTexts, kBytes, kLongs, kLong, kBools } kind;
    std::int64_t i = 0;
    std::u16string text;
    std::vector<jint> ints;
    double d = 0;
    std::vector<double> doubles;
    std::vector<std::u16string> texts;
};
const std::u16string kNullText = u"<null>";
JArg ji(std::int64_t v) { return {JArg::kInt, v, {}, {}, 0, {}, {}}; }
JArg jz(bool v) { return {JArg::kBool, v, {}, {}, 0, {}, {}}; }
JArg js(std::u16string t) { return {JArg::kText, 0, std::move(t), {}, 0, {}, {}}; }
[[maybe_unused]] JArg jnull() { return {JArg::kNull, 0, {}, {}, 0, {}, {}}; }
JArg jints(std::vector<jint> v) { return {JArg::kInts, 0, {}, std::move(v), 0, {}, {}}; }
JArg jd(double v) { return {JArg::kDouble, 0, {}, {}, v, {}, {}}; }
JArg jds(std::vector<double> v) { return {JArg::kDoubles, 0, {}, {}, 0, std::move(v), {}}; }
JArg jss(std::vector<std::u16string> v) { return {JArg::kTexts, 0, {}, {}, 0, {}, std::move(v)}; }
JArg jbs(std::vector<jint> v) { return {JArg::kBytes, 0, {}, std::move(v), 0, {}, {}}; } // byte[]
// long[]: its elements kept as doubles' bits would lose them, so as texts of decimal digits.
JArg jls(std::vector<std::int64_t> v) {
    JArg a{JArg::kLongs, 0, {}, {}, 0, {}, {}};
    for (std::int64_t x : v) {
        std::string t = std::to_string(x);
        a.texts.emplace_back(t.begin(), t.end());
    }
    return a;
}
JArg jl(std::int64_t v) { return {JArg::kLong, v, {}, {}, 0, {}, {}}; } // long
JArg jzs(std::vector<jint> v) { return {JArg::kBools, 0, {}, std::move(v), 0, {}, {}}; } // boolean[]

struct NativeCall {
    std::string name;
    std::vector<JArg> args; // the context object of a call first, then pMessageFlags
};

// The Windows-1250 form of a test text (ASCII, 'ł' and 'ó', which both sides share).
std::string cp1250(const std::u16string& t) {
    std::string out;
    for (char16_t c : t)
        out.push_back(c == u'ł' ? '\xB3' : c == u'ó' ? '\xF3' : static_cast<char>(c));
    return out;
}

} // namespace

class QueueNatives : public RunLoop {
  protected:
    void set_calls(const std::vector<NativeCall>& calls, const char* field = "nativeCalls") {
        jclass object = env->FindClass("java/lang/Object");
        jclass object_array = env->FindClass("[Ljava/lang/Object;");
        jclass integer = env->FindClass("java/lang/Integer");
        jclass boolean = env->FindClass("java/lang/Boolean");
        jmethodID int_of = env->GetStaticMethodID(integer, "valueOf", "(I)Ljava/lang/Integer;");
        jmethodID bool_of = env->GetStaticMethodID(boolean, "valueOf", "(Z)Ljava/lang/Boolean;");
        jclass dbl = env->FindClass("java/lang/Double");
        jmethodID double_of = env->GetStaticMethodID(dbl, "valueOf", "(D)Ljava/lang/Double;");
        jobjectArray all =
            env->NewObjectArray(static_cast<jsize>(calls.size()), object_array, nullptr);
        std::map<std::int64_t, jobject> shared; // int arrays passed to several calls, by id
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const NativeCall& c = calls[k];
            jobjectArray one =
                env->NewObjectArray(static_cast<jsize>(c.args.size() + 1), object, nullptr);
            env->SetObjectArrayElement(one, 0, env->NewStringUTF(c.name.c_str()));
            for (std::size_t i = 0; i < c.args.size(); ++i) {
                const JArg& a = c.args[i];
                jobject v = nullptr;
                if (a.kind == JArg::kInt)
                    v = env->CallStaticObjectMethod(integer, int_of, static_cast<jint>(a.i));
                else if (a.kind == JArg::kBool)
                    v = env->CallStaticObjectMethod(boolean, bool_of, a.i != 0);
                else if (a.kind == JArg::kText)
                    v = env->NewString(reinterpret_cast<const jchar*>(a.text.data()),
                                       static_cast<jsize>(a.text.size()));
                else if (a.kind == JArg::kDouble)
                    v = env->CallStaticObjectMethod(dbl, double_of, a.d);
                else if (a.kind == JArg::kLong) {
                    jclass lng = env->FindClass("java/lang/Long");
                    v = env->CallStaticObjectMethod(
                        lng, env->GetStaticMethodID(lng, "valueOf", "(J)Ljava/lang/Long;"),
                        static_cast<jlong>(a.i));
                    env->DeleteLocalRef(lng);
                }
                else if (a.kind == JArg::kDoubles) {
                    jdoubleArray arr = env->NewDoubleArray(static_cast<jsize>(a.doubles.size()));
                    if (arr)
                        env->SetDoubleArrayRegion(arr, 0, static_cast<jsize>(a.doubles.size()),
                                                  a.doubles.data());
                    v = arr;
                } else if (a.kind == JArg::kLongs) {
                    jlongArray arr = env->NewLongArray(static_cast<jsize>(a.texts.size()));
                    for (std::size_t e = 0; arr && e < a.texts.size(); ++e) {
                        jlong x = std::stoll(std::string(a.texts[e].begin(), a.texts[e].end()));
                        env->SetLongArrayRegion(arr, static_cast<jsize>(e), 1, &x);
                    }
                    v = arr;
                } else if (a.kind == JArg::kBools) {
                    jbooleanArray arr = env->NewBooleanArray(static_cast<jsize>(a.ints.size()));
                    for (std::size_t e = 0; arr && e < a.ints.size(); ++e) {
                        jboolean b = a.ints[e] ? JNI_TRUE : JNI_FALSE;
                        env->SetBooleanArrayRegion(arr, static_cast<jsize>(e), 1, &b);
                    }
                    v = arr;
                } else if (a.kind == JArg::kBytes) {
                    jbyteArray arr = env->NewByteArray(static_cast<jsize>(a.ints.size()));
                    for (std::size_t e = 0; arr && e < a.ints.size(); ++e) {
                        jbyte b = static_cast<jbyte>(a.ints[e]);
                        env->SetByteArrayRegion(arr, static_cast<jsize>(e), 1, &b);
                    }
                    v = arr;
                } else if (a.kind == JArg::kTexts) {
                    jclass string = env->FindClass("java/lang/String");
                    jobjectArray arr =
                        env->NewObjectArray(static_cast<jsize>(a.texts.size()), string, nullptr);
                    for (std::size_t e = 0; arr && e < a.texts.size(); ++e) {
                        if (a.texts[e] == kNullText)
                            continue;
                        jstring t = env->NewString(reinterpret_cast<const jchar*>(a.texts[e].data()),
                                                   static_cast<jsize>(a.texts[e].size()));
                        env->SetObjectArrayElement(arr, static_cast<jsize>(e), t);
                        env->DeleteLocalRef(t);
                    }
                    env->DeleteLocalRef(string);
                    v = arr;
                }
                else if (a.kind == JArg::kInts && a.i != 0 && shared.count(a.i))
                    v = env->NewLocalRef(shared[a.i]);
                else if (a.kind == JArg::kInts) {
                    jintArray arr = env->NewIntArray(static_cast<jsize>(a.ints.size()));
                    if (arr)
                        env->SetIntArrayRegion(arr, 0, static_cast<jsize>(a.ints.size()),
                                               a.ints.data());
                    v = arr;
                    if (a.i != 0 && arr)
                        shared[a.i] = env->NewGlobalRef(arr);
                }
                if (env->ExceptionCheck())
                    return;
                env->SetObjectArrayElement(one, static_cast<jsize>(i + 1), v);
                if (v)
                    env->DeleteLocalRef(v);
            }
            env->SetObjectArrayElement(all, static_cast<jsize>(k), one);
            env->DeleteLocalRef(one);
        }
        for (auto& [id, ref] : shared)
            env->DeleteGlobalRef(ref);
        jclass c = queue_class();
        env->SetStaticObjectField(c, env->GetStaticFieldID(c, field, "[[Ljava/lang/Object;"),
                                  all);
        ASSERT_EQ(jvm_test::take_exception(env), "");
    }

    // What the catalogue's builder makes of the same values.
    static Bytes expected(const QueueNative& n, const std::vector<JArg>& args) {
        const catalogue::Variant* v = nullptr;
        for (const catalogue::Variant& x : catalogue::variants())
            if (x.number == n.number && !x.reply == (std::string(n.name).find("_RET_TYPE") ==
                                                     std::string::npos))
                v = &x;
        EXPECT_NE(v, nullptr) << n.name;
        if (!v)
            return {};
        std::vector<std::string> texts;
        texts.reserve(args.size());
        std::vector<std::uint32_t> sizes;
        sizes.reserve(args.size());
        std::vector<catalogue::Arg> packed;
        std::size_t skip = n.call ? 2 : 1; // the context object, pMessageFlags
        std::deque<std::vector<std::int64_t>> column_longs;
        std::deque<std::vector<std::uint8_t>> block_bytes;
        std::deque<std::uint32_t> block_sizes;
        // A table's columns as the builder takes them: count, then pointer and stride each.
        std::deque<std::vector<std::string>> column_texts;
        std::deque<std::vector<const char*>> column_pointers;
        for (const catalogue::Item& it : catalogue::items(*v)) {
            if (it.kind == catalogue::ItemKind::reserved)
                continue;
            if (it.kind == catalogue::ItemKind::array) { // a fixed array: count, elements, stride
                for (std::uint8_t i = 0; i < n.param_count; ++i)
                    if (kNativeParams[n.first_param + i].at == it.offset) {
                        const JArg& a = args[skip + i];
                        column_longs.emplace_back();
                        for (const std::u16string& t : a.texts)
                            column_longs.back().push_back(std::stoll(std::string(t.begin(), t.end())));
                        catalogue::Arg count, p, stride;
                        count.i = it.count;
                        if (a.kind == JArg::kLongs) {
                            p.p = column_longs.back().data();
                            stride.i = 8;
                        } else {
                            p.p = a.ints.data();
                            stride.i = 4;
                        }
                        packed.push_back(count);
                        packed.push_back(p);
                        packed.push_back(stride);
                    }
                continue;
            }
            if (it.kind == catalogue::ItemKind::bytes) { // the bytes the block takes: all here
                for (std::uint8_t i = 0; i < n.param_count; ++i)
                    if (kNativeParams[n.first_param + i].kind == NativeKind::kBlock &&
                        kNativeParams[n.first_param + i].at == it.offset) {
                        block_bytes.emplace_back();
                        for (jint b : args[skip + i].ints)
                            block_bytes.back().push_back(static_cast<std::uint8_t>(b));
                        block_sizes.push_back(static_cast<std::uint32_t>(block_bytes.back().size()));
                    }
                catalogue::Arg size, bytes, stride;
                size.size = &block_sizes.back();
                bytes.p = block_bytes.back().data();
                stride.i = 1;
                packed.push_back(size);
                packed.push_back(bytes);
                packed.push_back(stride);
                continue;
            }
            if (it.kind == catalogue::ItemKind::table) {
                catalogue::Arg count;
                count.i = -1;
                packed.push_back(count);
                for (const catalogue::Column& col : catalogue::columns(it)) {
                    const JArg* a = nullptr;
                    bool texts = false; // a String column (null: no texts)
                    for (std::uint8_t i = 0; i < n.param_count; ++i) {
                        const NativeParam& p = kNativeParams[n.first_param + i];
                        if (p.at == it.offset && p.member == col.offset &&
                            p.kind >= NativeKind::kIntColumn) {
                            a = &args[skip + i];
                            texts = p.kind == NativeKind::kStringColumn;
                        }
                    }
                    EXPECT_NE(a, nullptr) << n.name << " has no column at " << int(col.offset);
                    if (!a)
                        return {};
                    catalogue::Arg x, stride;
                    if (a->kind == JArg::kDoubles) {
                        x.p = a->doubles.data();
                        stride.i = 8;
                    } else if (a->kind == JArg::kTexts || texts) {
                        column_texts.emplace_back();
                        column_pointers.emplace_back();
                        for (const std::u16string& t : a->texts)
                            column_texts.back().push_back(cp1250(t));
                        for (const std::string& t : column_texts.back())
                            column_pointers.back().push_back(t.c_str());
                        x.p = column_pointers.back().data();
                        stride.i = sizeof(const char*);
                    } else {
                        x.p = a->ints.data(); // the builder takes each member's low bytes
                        stride.i = 4;
                    }
                    std::int64_t length = a->kind == JArg::kDoubles ? a->doubles.size()
                                          : a->kind == JArg::kTexts ? a->texts.size()
                                          : a->kind == JArg::kNull  ? 0
                                                                    : a->ints.size();
                    if (packed[packed.size() - 1].i == -1 && &col == &catalogue::columns(it)[0])
                        packed.back().i = length;
                    packed.push_back(x);
                    packed.push_back(stride);
                }
                continue;
            }
            for (std::uint8_t i = 0; i < n.param_count; ++i) {
                if (kNativeParams[n.first_param + i].at != it.offset)
                    continue;
                if (kNativeParams[n.first_param + i].kind == NativeKind::kInOutLen)
                    continue;
                const JArg& a = args[skip + i];
                catalogue::Arg x;
                if (it.kind == catalogue::ItemKind::text) { // a sized text: its length, then it
                    texts.push_back(cp1250(a.text));
                    sizes.push_back(static_cast<std::uint32_t>(texts.back().size()));
                    x.size = &sizes.back();
                    packed.push_back(x);
                    x.p = texts.back().c_str();
                } else if (it.kind == catalogue::ItemKind::str) {
                    texts.push_back(cp1250(a.text));
                    x.p = texts.back().c_str();
                } else if (it.type == catalogue::ValType::f64) {
                    x.f = a.d;
                } else {
                    x.i = a.i;
                }
                packed.push_back(x);
            }
        }
        auto* m = static_cast<std::uint8_t*>(
            catalogue::build_message(*v, PFLAG_WINDOWS_CP, packed.data()));
        EXPECT_NE(m, nullptr) << n.name;
        if (!m)
            return {};
        std::uint16_t size;
        std::memcpy(&size, m + 2, 2);
        Bytes out(m, m + size);
        Afree(m);
        return out;
    }
    static void expect_same(const Bytes& got, const Bytes& want, std::uint16_t flags,
                            const char* what) {
        SCOPED_TRACE(what);
        auto hex = [](const Bytes& b) {
            std::string o;
            for (std::uint8_t x : b)
                o += std::to_string(x) + " ";
            return o;
        };
        ASSERT_EQ(got.size(), want.size()) << hex(got) << "\n" << hex(want);
        ASSERT_GE(got.size(), 8u);
        EXPECT_TRUE(std::equal(got.begin() + 2, got.begin() + 4, want.begin() + 2));
        EXPECT_TRUE(std::equal(got.begin() + 6, got.end(), want.begin() + 6))
            << ::testing::PrintToString(std::vector<int>(got.begin(), got.end())) << "\n" << ::testing::PrintToString(std::vector<int>(want.begin(), want.end()));
        std::uint16_t f;
        std::memcpy(&f, got.data() + 4, 2);
        EXPECT_EQ(f & 0x0584, flags);
        EXPECT_EQ(got[0] | got[1] << 8, want[0] | want[1] << 8);
    }
    // The messages without the protocol layer's filler, FLAG_TOKEN cleared.
    static std::vector<Bytes> without_filler(const std::vector<Bytes>& ms) {
        std::vector<Bytes> out;
        for (const Bytes& m : ms)
            if ((m[0] | m[1] << 8) != MSG_FILLER_NUMBER) {
                out.push_back(m);
                out.back()[5] &= ~(FLAG_TOKEN >> 8) & 0xFF;
            }
        return out;
    }

    // A call native and the body of the reply that answers it.
    struct ReplyCall {
        NativeCall call;
        Bytes reply;          // the reply's body
        std::string recorded; // what its _ret handler records after the context object
    };
    // What the calls sent: in their order, and the last of each native's name.
    struct ReplyRun {
        std::vector<Bytes> requests;
        std::map<std::string, Bytes> sent;
    };
    // Makes the calls one after another, each answered by its reply, and checks that each sent
    // what its message table gives and returned after its reply's handler.  A request's flags
    // are FLAG_PROC_CALL, or with flags_from_args those of the call's second argument.
    void run_reply_calls(const std::vector<ReplyCall>& calls, ReplyRun& out,
                         bool flags_from_args = false);
};

TEST_F(QueueNatives, EveryDescribedPutNativeSendsWhatTheCataloguesBuilderMakes) {
    std::vector<NativeCall> calls;
    std::vector<const QueueNative*> natives;
    for (std::size_t k = 0; k < kQueueNativeCount; ++k) {
        const QueueNative& n = kQueueNatives[k];
        if (n.call)
            continue;
        NativeCall c{n.name, {ji(0)}};
        for (std::uint8_t i = 0; i < n.param_count; ++i) {
            const NativeParam& p = kNativeParams[n.first_param + i];
            int seed = static_cast<int>(k * 31 + i * 7);
            switch (p.kind) {
            case NativeKind::kInt:
                c.args.push_back(ji(p.rule >= 0 ? kNativeRanges[kNativeRules[p.rule].first_range].hi
                                  : (i % 2 ? -seed - 100000 : seed * 1000 + 1)));
                break;
            case NativeKind::kBoolean:
                c.args.push_back(jz((seed & 1) != 0));
                break;
            case NativeKind::kInOutLen:
                c.args.push_back(jints({-1, 0})); // all of it
                break;
            case NativeKind::kDouble:
                c.args.push_back(jd(seed + 0.25));
                break;
            case NativeKind::kBlockLen:
                c.args.push_back(jints({-1})); // as much as there is
                break;
            case NativeKind::kLong:
                c.args.push_back(jl((std::int64_t{seed} << 33) - 5));
                break;
            case NativeKind::kLongFixed: {
                std::vector<std::int64_t> v;
                for (std::uint16_t e = 0; e < p.entry; ++e)
                    v.push_back((std::int64_t{seed + e} << 40) - e);
                c.args.push_back(jls(v));
                break;
            }
            case NativeKind::kIntFixed: {
                std::vector<jint> v;
                for (std::uint16_t e = 0; e < p.entry; ++e)
                    v.push_back(seed * 10 - e);
                c.args.push_back(jints(v));
                break;
            }
            case NativeKind::kBlockOffset:
                c.args.push_back(ji(0));
                break;
            case NativeKind::kBlock:
                c.args.push_back(jbs({1, 0x80, 0xFF, static_cast<jint>(seed & 0x7F)}));
                break;
            case NativeKind::kIntColumn:
            case NativeKind::kBooleanColumn:
            case NativeKind::kDoubleColumn:
            case NativeKind::kStringColumn: {
                // Every column of a table as long as the table's first; lengths 1 to 3.
                std::size_t length = 1 + p.at % 3;
                std::vector<jint> ints;
                std::vector<double> doubles;
                std::vector<std::u16string> texts;
                for (std::size_t e = 0; e < length; ++e) {
                    ints.push_back(static_cast<jint>(seed * 100 + e * 7 - 300));
                    doubles.push_back(seed + e / 8.0);
                    texts.push_back(u"ł" + std::u16string(e + 1, static_cast<char16_t>(u'a' + i % 26)));
                }
                std::vector<jint> bools;
                for (std::size_t e = 0; e < length; ++e)
                    bools.push_back((seed + static_cast<int>(e)) & 1);
                c.args.push_back(p.kind == NativeKind::kIntColumn       ? jints(ints)
                                 : p.kind == NativeKind::kBooleanColumn ? jzs(bools)
                                 : p.kind == NativeKind::kDoubleColumn  ? jds(doubles)
                                                                        : jss(texts));
                break;
            }
            case NativeKind::kPartialText:
            case NativeKind::kString: {
                std::u16string t = u"ł" + std::u16string(static_cast<std::size_t>(seed % 9), u'x') + u"ó";
                c.args.push_back(js(t + static_cast<char16_t>(u'a' + i % 26)));
                break;
            }
            default:
                FAIL() << "no test value for " << n.name;
            }
        }
        calls.push_back(c);
        natives.push_back(&n);
    }
    set_calls(calls);
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"threw"}), std::vector<std::string>{});
    ASSERT_EQ(got.size(), calls.size());
    for (std::size_t k = 0; k < calls.size(); ++k)
        expect_same(got[k], expected(*natives[k], calls[k].args), 0, natives[k]->name);
}

TEST_F(QueueNatives, GoldenMessagesOfAReplyAndTheTwoCalls) {
    std::vector<JArg> empty{ji(0)};
    for (int i = 0; i < 12; ++i)
        empty.push_back(js(u""));
    empty[0] = ji(FLAG_MULTI_PROC); // leaves with the call, queued first
    set_calls({{"MSG_APP_INFO_RET_TYPE_put", empty},
               {"MSG_ZORVA_EXCEPTION_TYPE_call",
                {js(u"first"), ji(FLAG_MULTI_PROC), ji(42), js(u"boom")}},
               {"MSG_CLOSE_SYSTEM_TYPE_call", {js(u"second"), ji(0), jz(true)}}});
    script({9, 0});
    std::vector<Bytes> first, second;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        first = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
        second = without_filler(
            lp.send_batch(sim::pack_batch({sim::message(3408, FLAG_PROC_RET)})).messages);
        lp.send_batch(sim::pack_batch({sim::message(3404, FLAG_PROC_RET)}));
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    // Hand-encoded: FLAG_MULTI_PROC (0x0400) kept in both, FLAG_PROC_CALL (0x0008) on the calls.
    const Bytes app_info = {0xF3, 0x03, 44, 0, 0, 0x04, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5,
                            0,    6,    0,  7, 0, 8, 0, 9, 0, 10, 0, 11, 0, 0, 0, 0, 0, 0, 0,
                            0,    0,    0,  0, 0, 0};
    const Bytes report = {0x50, 0x0D, 19, 0, 0x08, 0x04, 0, 0, 42, 0, 0, 0, 0, 0, 'b', 'o', 'o', 'm', 0};
    const Bytes close = {0x4C, 0x0D, 9, 0, 0x08, 0, 0, 0, 1};
    ASSERT_EQ(first.size(), 2u) << testing::PrintToString(first);
    EXPECT_EQ(first[0], app_info);
    EXPECT_EQ(first[1], report);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], close);
    EXPECT_EQ(only(s.log, {"MSG_ZORVA_EXCEPTION_RET_TYPE_ret", "MSG_CLOSE_SYSTEM_RET_TYPE_ret",
                           "called", "threw"}),
              (std::vector<std::string>{"called|MSG_APP_INFO_RET_TYPE_put|run-loop",
                                        "MSG_ZORVA_EXCEPTION_RET_TYPE_ret|first|run-loop",
                                        "called|MSG_ZORVA_EXCEPTION_TYPE_call|run-loop",
                                        "MSG_CLOSE_SYSTEM_RET_TYPE_ret|second|run-loop",
                                        "called|MSG_CLOSE_SYSTEM_TYPE_call|run-loop"}));
}

TEST_F(QueueNatives, TheTemplatesChecksAndLimits) {
    const std::string put_flags =
        "pMessageFlags in MSG_ACK\\n can contain "
        "0|FLAG_PROC_RET|FLAG_COMPRESSED|FLAG_MULTI_PROC|FLAG_CAN_BE_DELAYED";
    // The room of MSG_EDITTXT_LINE's text (fixed part 14): 15146 - 14 bytes with its NUL.
    const std::u16string fits(15146 - 14 - 1, u'a');
    const std::u16string too_long(15146 - 14, u'a');
    struct Case {
        NativeCall call;
        std::string threw;   // "" for a message queued
        std::uint16_t size;  // of the queued message
        std::uint16_t flags; // its flags word
    };
    const Case cases[] = {
        {{"MSG_ACK_RET_TYPE_put", {ji(0x0800)}}, "", 8, 0},
        {{"MSG_ACK_RET_TYPE_put", {ji(0x0040)}}, put_flags, 0, 0},
        {{"MSG_ACK_RET_TYPE_put", {ji(0x0200)}}, put_flags, 0, 0},
        {{"MSG_ACK_RET_TYPE_put", {ji(static_cast<std::int32_t>(0x80000000u))}}, put_flags, 0, 0},
        {{"MSG_ZORVA_EXCEPTION_TYPE_call", {jnull(), ji(0x0100), ji(1), js(u"x")}},
         "pMessageFlags in MSG_ZORVA_EXCEPTION\\n can contain "
         "0|FLAG_PROC_RET|FLAG_COMPRESSED|FLAG_MULTI_PROC",
         0, 0},
        {{"MSG_GET_CLI_PARAM_RET_TYPE_put", {ji(0), jnull()}}, "ParamVal can not be null", 0, 0},
        {{"MSG_GET_CLI_PARAM_RET_TYPE_put", {ji(0), js(u"")}}, "", 11, 0},
        {{"MSG_EDITTXT_LINE_RET_TYPE_put", {ji(0), ji(1), js(fits)}}, "", 15146, 0},
        {{"MSG_EDITTXT_LINE_RET_TYPE_put", {ji(0), ji(1), js(too_long)}}, "message size to big", 0, 0},
        {{"MSG_MESSABOXLOK_RET_TYPE_put", {ji(0), ji(8)}}, "Ret - bad value", 0, 0},
        {{"MSG_MESSABOXLOK_RET_TYPE_put", {ji(0), ji(-1)}}, "Ret - bad value", 0, 0},
        {{"MSG_MESSABOXLOK_RET_TYPE_put", {ji(0), ji(7)}}, "", 12, 0},
        // The range check comes at its field, before any text is looked at: the lone
        // surrogate after it is never converted.
        {{"MSG_GET_COMPUTER_NAME_RET_TYPE_put",
          {ji(0), ji(2), ji(0), js(u"a"), js(std::u16string(1, char16_t(0xD800))), js(u"c"),
           js(u"d")}},
         "TerminalType - bad value",
         0,
         0},
        // A null text is found before the range check: parameters first.
        {{"MSG_GET_COMPUTER_NAME_RET_TYPE_put",
          {ji(0), ji(2), ji(0), js(u"a"), js(u"b"), jnull(), js(u"d")}},
         "TermSysName can not be null",
         0,
         0},
    };
    std::vector<NativeCall> calls;
    for (const Case& c : cases)
        calls.push_back(c.call);
    set_calls(calls);
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    std::vector<std::string> outcomes = only(s.log, {"called", "threw"});
    ASSERT_EQ(outcomes.size(), std::size(cases));
    std::size_t queued = 0;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        if (c.threw.empty()) {
            EXPECT_EQ(outcomes[k], "called|" + c.call.name + "|run-loop");
            ASSERT_LT(queued, got.size());
            const Bytes& m = got[queued++];
            EXPECT_EQ(m[2] | m[3] << 8, c.size);
            EXPECT_EQ(m.size(), c.size);
            EXPECT_EQ(m[4] | m[5] << 8, c.flags);
        } else {
            EXPECT_EQ(outcomes[k], "threw|" + c.call.name + "|729|" + c.threw + "|run-loop");
        }
    }
    EXPECT_EQ(queued, got.size());
    // The empty text: its offset 0 and its NUL.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], (Bytes{0xF7, 0x03, 11, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(got[2][12], 0);
    EXPECT_EQ(got[2][13], 0);
    EXPECT_EQ(got[2][15144], 'a');
    EXPECT_EQ(got[2][15145], 0);
}

TEST_F(QueueNatives, OnAnotherThreadArgumentsAreCheckedFirstAndNothingIsQueued) {
    set_calls({{"MSG_GET_CLI_PARAM_RET_TYPE_put", {ji(0), jnull()}},
               {"MSG_GET_CLI_PARAM_RET_TYPE_put", {ji(0), js(u"x")}},
               {"MSG_ZORVA_EXCEPTION_TYPE_call", {jnull(), ji(0), ji(1), js(u"x")}}});
    script({10, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"called", "threw"}),
              (std::vector<std::string>{
                  "threw|MSG_GET_CLI_PARAM_RET_TYPE_put|729|ParamVal can not be null|other",
                  "threw|MSG_GET_CLI_PARAM_RET_TYPE_put|729|Call allowed only from "
                  "ConstZorvaQueue._run|other",
                  "threw|MSG_ZORVA_EXCEPTION_TYPE_call|729|Call allowed only from "
                  "ConstZorvaQueue._run|other"}));
    EXPECT_EQ(got, std::vector<Bytes>{});
}

TEST_F(QueueNatives, AZorvaExceptionEndingTheRunIsReportedAsACallAndRaisedAgain) {
    set_static("ackZorvaCode", 777);
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
        lp.send_batch(sim::pack_batch({sim::message(3408, FLAG_PROC_RET)}));
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "pl.kestrovane.zorvalib.ZorvaException: from the handler");
    EXPECT_EQ(s.code, 777);
    ASSERT_EQ(got.size(), 1u);
    Bytes want = {0x50, 0x0D, 0, 0, FLAG_PROC_CALL, 0, 0, 0, 0x09, 0x03, 0, 0, 0, 0};
    for (char ch : std::string("from the handler"))
        want.push_back(static_cast<std::uint8_t>(ch));
    want.push_back(0);
    want[2] = static_cast<std::uint8_t>(want.size());
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(only(s.log, {"MSG_ZORVA_EXCEPTION_RET_TYPE_ret"}),
              std::vector<std::string>{"MSG_ZORVA_EXCEPTION_RET_TYPE_ret|null|run-loop"});
}

TEST_F(QueueNatives, APartialTextInPiecesAndTheChecksOfItsArray) {
    std::u16string piece = u"łbcdefghij"; // 10 characters, 11 bytes of modified UTF-8
    std::u16string text = piece + piece + piece + piece;
    JArg counts = jints({10, 0});
    counts.i = 1; // one array for both calls: the second goes on where the first stopped
    auto exe = [&](JArg c, std::int64_t type) {
        return NativeCall{"MSG_CTRL_EXE_RET_TYPE_put",
                          {ji(0), jd(2.5), ji(3), ji(type), ji(4), c, js(text), jz(true)}};
    };
    auto add = [](JArg key, JArg c, JArg value) {
        return NativeCall{"MSG_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE_put",
                          {ji(0), key, ji(1), c, value, jz(false)}};
    };
    set_calls({exe(counts, 7), exe(counts, 0), exe(jints({10, 0}), 2),
               add(jnull(), jnull(), js(u"v")), add(js(u"k"), jnull(), jnull()),
               add(js(u"k"), jnull(), js(u"v")), add(js(u"k"), jints({1}), js(u"v")),
               add(js(u"k"), jints({-1, 2}), js(u"value"))});
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    const std::string exe_name = "MSG_CTRL_EXE_RET_TYPE_put";
    const std::string add_name = "MSG_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE_put";
    EXPECT_EQ(only(s.log, {"called", "threw", "counts"}),
              (std::vector<std::string>{
                  "counts|[10, 11]|run-loop", "called|" + exe_name + "|run-loop",
                  "counts|[10, 22]|run-loop", "called|" + exe_name + "|run-loop",
                  "threw|" + exe_name + "|729|Type - bad value|run-loop",
                  "threw|" + add_name + "|729|Key can not be null|run-loop",
                  "threw|" + add_name + "|729|Value can not be null|run-loop",
                  "threw|" + add_name + "|729|pInOutLen_Value can not be null|run-loop",
                  "threw|" + add_name + "|729|pInOutLen_Value wrong size|run-loop",
                  "counts|[3, 5]|run-loop", "called|" + add_name + "|run-loop"}));
    ASSERT_EQ(got.size(), 3u);
    // The piece at the end of the variable area, its NUL after it.
    const Bytes mazovia_piece = {0x92, 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].size(), 31u + 11u);
        EXPECT_EQ(got[k][28] | got[k][29] << 8, 0);
        EXPECT_EQ(got[k][30], 1);
        EXPECT_EQ(Bytes(got[k].begin() + 31, got[k].end()), mazovia_piece);
    }
    // Skip 2 bytes ("va"), no limit: "lue" after the key.
    EXPECT_EQ(Bytes(got[2].begin() + 19, got[2].end()), (Bytes{'k', 0, 'l', 'u', 'e', 0}));
    EXPECT_EQ(got[2][16] | got[2][17] << 8, 2);
}

namespace {

// A message written by hand: little-endian values at their offsets.
struct Hand {
    Bytes b;
    explicit Hand(std::size_t size, std::uint16_t number) : b(size, 0) {
        u16(0, number).u16(2, static_cast<std::uint16_t>(size));
    }
    Hand& u8(std::size_t at, std::uint8_t v) {
        b.at(at) = v;
        return *this;
    }
    Hand& u16(std::size_t at, std::uint16_t v) { return raw(at, &v, 2); }
    Hand& i32(std::size_t at, std::int32_t v) { return raw(at, &v, 4); }
    Hand& f64(std::size_t at, double v) { return raw(at, &v, 8); }
    // The text's bytes and NUL at message position `at`.
    Hand& text(std::size_t at, const std::string& t) {
        for (std::size_t i = 0; i < t.size(); ++i)
            b.at(at + i) = static_cast<std::uint8_t>(t[i]);
        b.at(at + t.size()) = 0;
        return *this;
    }
    Hand& raw(std::size_t at, const void* v, std::size_t n) {
        std::memcpy(&b.at(at + n - 1) - (n - 1), v, n);
        return *this;
    }
};

// The arguments of MSG_AFTER_CLOSE_WND_TYPE_put: the fixed values every test uses, then the
// nineteen table columns, then the texts' and flags' tail.
std::vector<JArg> after_close(std::vector<JArg> columns) {
    std::vector<JArg> a{ji(0), jd(1.5)};
    for (int i = 1; i <= 9; ++i)
        a.push_back(ji(i));
    a.push_back(js(u"id"));
    a.push_back(js(u"p"));
    a.push_back(js(u""));
    a.insert(a.end(), columns.begin(), columns.end());
    a.push_back(js(u"m"));
    for (int i = 0; i < 4; ++i)
        a.push_back(jz(i % 2 == 0));
    a.push_back(ji(-1)); // WordWrap
    a.push_back(ji(1));  // FramePanel
    for (int i = 0; i < 12; ++i)
        a.push_back(jz(i % 2 == 0));
    return a;
}

// The fixed part of every MSG_AFTER_CLOSE_WND message of after_close().
Hand after_close_fixed(std::size_t size) {
    Hand h(size, 1344);
    h.f64(8, 1.5);
    for (int i = 1; i <= 9; ++i)
        h.i32(12 + 4 * i, i);
    for (int i = 0; i < 4; ++i)
        h.u8(80 + i, i % 2 == 0);
    h.u8(84, 0xFF).u8(85, 1);
    for (int i = 0; i < 12; ++i)
        h.u8(86 + i, i % 2 == 0);
    return h;
}

} // namespace

TEST_F(QueueNatives, WindowsKeysAndTheTablesOfAClosedWindow) {
    const std::vector<JArg> no_tables(19, jnull());
    std::vector<JArg> two = {
        jds({0.5, 1.25}), jints({10, 11}),                                    // Columns
        jds({1, 2}), jds({3, 4}), jds({5, 6}), jds({7, 8}), jints({20, 21}), // SubWindows
        jints({-1, 0x12345678}), jss({u"P0", u"P1"}), jss({u"T0", u"T1"}),
        jints({30, 31}), jds({2.5, 3.5}), jss({u"Q0", u"Q1"}), jss({u"U0", u"U1"}), // SplitPosInfo
        jints({40, 41}), jss({u"R0", u"R1"}), jss({u"V0", u"V1"}),                  // TabCrcInfo
        jints({0x1FFFF, 2}), jints({3, 70000})};                                    // WrapInfo
    std::vector<JArg> uneven = two;
    uneven[2] = jds({1, 2});
    uneven[3] = jds({3, 4, 5});
    std::vector<JArg> null_element = two;
    null_element[8] = jss({u"P0", kNullText});
    std::vector<JArg> x_null = two;
    x_null[2] = jnull();
    auto key = [](std::int64_t vkey, std::int64_t flags) {
        return NativeCall{"MSG_KEY_EVENT_TYPE_put", {ji(0), ji(vkey), ji(1), js(u"f"), ji(flags)}};
    };
    auto scroll = [](std::int64_t command) {
        return NativeCall{"MSG_V_SCROLL_EVENT_TYPE_put", {ji(0), ji(1), ji(2), ji(command), ji(3)}};
    };
    struct Case {
        NativeCall call;
        std::string threw; // "" for a message queued
    };
    const Case cases[] = {
        {key(41, 0), "VKey - bad value"},
        {key(135, 31), ""},
        {key(13, 32), "Flags - bad value"},
        {scroll(5), "Command - bad value"},
        {scroll(8), "Command - bad value"},
        {scroll(-1), "Command - bad value"},
        {scroll(7), ""},
        {{"MSG_AFTER_CLOSE_WND_TYPE_put", after_close(no_tables)}, ""},
        {{"MSG_AFTER_CLOSE_WND_TYPE_put", after_close(two)}, ""},
        {{"MSG_AFTER_CLOSE_WND_TYPE_put", after_close(uneven)},
         "size SubWindows_Y must be equal to size SubWindows_X"},
        {{"MSG_AFTER_CLOSE_WND_TYPE_put", after_close(x_null)},
         "size SubWindows_Y must be equal to size SubWindows_X"},
        {{"MSG_AFTER_CLOSE_WND_TYPE_put", after_close(null_element)},
         "SubWindows_PanelName[1] can not be null"},
        {{"MSG_DND_NAME_RET_TYPE_put", {ji(0), ji(5), js(u"A"), js(u"M"), jints({0x141})}}, ""},
    };
    std::vector<NativeCall> calls;
    for (const Case& c : cases)
        calls.push_back(c.call);
    set_calls(calls);
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    std::vector<std::string> outcomes = only(s.log, {"called", "threw"});
    ASSERT_EQ(outcomes.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(outcomes[k], cases[k].threw.empty()
                                   ? "called|" + cases[k].call.name + "|run-loop"
                                   : "threw|" + cases[k].call.name + "|729|" + cases[k].threw +
                                         "|run-loop");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], Hand(21, 1309).i32(8, 135).i32(12, 1).u16(16, 0).u8(18, 31).text(19, "f").b) << "a key event";
    // The tables all empty: each at offset 2 (98 + 2 is a multiple of 4), the texts after them.
    Hand empty = after_close_fixed(108);
    for (std::size_t slot : {58, 62, 66, 70, 74})
        empty.u16(slot, 2);
    empty.u16(52, 2).text(100, "id").u16(54, 5).text(103, "p").u16(56, 7).text(105, "");
    empty.u16(78, 8).text(106, "m");
    EXPECT_EQ(got[2], empty.b);
    // Two entries in every table: the tables first, then the texts in field order, each
    // String column's texts at its table's place (the panel names before the tab names).
    Hand full = after_close_fixed(312);
    full.u16(58, 2).u16(60, 2).u16(62, 26).u16(64, 2).u16(66, 114).u16(68, 2);
    full.u16(70, 146).u16(72, 2).u16(74, 162).u16(76, 2);
    full.f64(100, 0.5).i32(108, 10).f64(112, 1.25).i32(120, 11);
    full.f64(124, 1).f64(132, 3).f64(140, 5).f64(148, 7).i32(156, 20).i32(160, -1);
    full.u16(164, 176).u16(166, 182);
    full.f64(168, 2).f64(176, 4).f64(184, 6).f64(192, 8).i32(200, 21).i32(204, 0x12345678);
    full.u16(208, 179).u16(210, 185);
    full.i32(212, 30).f64(216, 2.5).u16(224, 188).u16(226, 194);
    full.i32(228, 31).f64(232, 3.5).u16(240, 191).u16(242, 197);
    full.i32(244, 40).u16(248, 200).u16(250, 206).i32(252, 41).u16(256, 203).u16(258, 209);
    full.u16(260, 0xFFFF).u16(262, 3).u16(264, 2).u16(266, 4464);
    full.u16(52, 170).text(268, "id").u16(54, 173).text(271, "p").u16(56, 175).text(273, "");
    full.text(274, "P0").text(277, "P1").text(280, "T0").text(283, "T1");
    full.text(286, "Q0").text(289, "Q1").text(292, "U0").text(295, "U1");
    full.text(298, "R0").text(301, "R1").text(304, "V0").text(307, "V1");
    full.u16(78, 212).text(310, "m");
    EXPECT_EQ(got[3], full.b);
    // The low byte of each int of a one-byte table.
    EXPECT_EQ(got[4], Hand(25, 1375).i32(8, 5).u16(12, 1).text(21, "A").u16(14, 3).text(23, "M")
                          .u16(16, 0).u16(18, 1).u8(20, 0x41).b);
}

TEST_F(QueueNatives, TheThreeButtonNativesTakeTheirOwnKeys) {
    auto button = [](const char* name, std::int64_t key) {
        return NativeCall{name, {ji(0), ji(1), ji(2), ji(key), jz(true), ji(3)}};
    };
    auto field = [](std::int64_t key, std::u16string data) {
        return NativeCall{"MSG_FLDBUTTON_ACTION_TYPE_put",
                          {ji(0), ji(1), ji(2), ji(3), js(std::move(data)), ji(4), ji(key)}};
    };
    const std::string window = "MSG_BUTTON_ACTION_TYPE_put", sel = "MSG_SELBUTTON_ACTION_TYPE_put";
    struct Case {
        NativeCall call;
        bool passes;
    };
    const Case cases[] = {
        {button(window.c_str(), 4), true},  {field(4, u"d"), true},  {button(sel.c_str(), 4), false},
        {button(window.c_str(), 36), false}, {field(36, u"d"), true}, {button(sel.c_str(), 36), false},
        {button(window.c_str(), 39), true}, {field(39, u"d"), false}, {button(sel.c_str(), 39), true},
    };
    std::vector<NativeCall> calls;
    for (const Case& c : cases)
        calls.push_back(c.call);
    // The text comes before Key in the field order: a text too long fails first.
    calls.push_back(field(5, std::u16string(15146 - 25, u'a')));
    set_calls(calls);
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    std::vector<std::string> outcomes = only(s.log, {"called", "threw"});
    ASSERT_EQ(outcomes.size(), calls.size());
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(outcomes[k], cases[k].passes
                                   ? "called|" + cases[k].call.name + "|run-loop"
                                   : "threw|" + cases[k].call.name + "|729|Key - bad value|run-loop")
            << k;
    EXPECT_EQ(outcomes.back(), "threw|MSG_FLDBUTTON_ACTION_TYPE_put|729|message size to big|run-loop");
    ASSERT_EQ(got.size(), 5u);
    // Hand-encoded: the window button with Key 4 and the field button with its text.
    EXPECT_EQ(got[0], Hand(24, 1399).i32(8, 1).i32(12, 2).u8(16, 4).u8(17, 1).i32(20, 3).b);
    EXPECT_EQ(got[1], Hand(27, 1404).i32(8, 1).i32(12, 2).i32(16, 3).u16(20, 0).u16(22, 4)
                          .u8(24, 4).text(25, "d").b);
}

TEST_F(QueueNatives, AByteBlockAfterItsTextAndTheChecksOfItsParameters) {
    auto call = [](JArg text, JArg counts, std::int64_t offset, JArg bytes) {
        return NativeCall{"MSG_DLL_CALLREMOTEPROC_RET_TYPE_put",
                          {ji(0), ji(7), jd(0.5), std::move(text), std::move(counts), ji(offset),
                           std::move(bytes), ji(-2), jz(true)}};
    };
    const std::string name = "MSG_DLL_CALLREMOTEPROC_RET_TYPE_put";
    const JArg three = jbs({1, 2, 3});
    set_calls({call(js(u""), jints({-1}), 0, three), call(js(u"ab"), jints({2}), 1, three),
               call(js(u""), jints({5}), 1, three), call(js(u""), jints({-1}), 0, jnull()),
               call(jnull(), jnull(), 0, three), call(js(u""), jnull(), 0, three),
               call(js(u""), jints({1, 2}), 0, three), call(js(u""), jints({1}), 4, three),
               call(js(u""), jints({1}), -1, three),
               {"MSG_DLL_COPYREMOTE_RET_TYPE_put", {ji(0), ji(3)}},
               {"MSG_DLL_COPYREMOTE_RET_TYPE_put", {ji(0), ji(-1)}},
               {"MSG_DLL_COPYREMOTE_RET_TYPE_put", {ji(0), ji(2)}}});
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    const std::string copy = "MSG_DLL_COPYREMOTE_RET_TYPE_put";
    EXPECT_EQ(only(s.log, {"called", "threw", "counts"}),
              (std::vector<std::string>{
                  "counts|[3]|run-loop", "called|" + name + "|run-loop",
                  "counts|[2]|run-loop", "called|" + name + "|run-loop",
                  "counts|[2]|run-loop", "called|" + name + "|run-loop",
                  "counts|[0]|run-loop", "called|" + name + "|run-loop",
                  "threw|" + name + "|729|StringValue can not be null|run-loop",
                  "threw|" + name + "|729|pInOutLen_byteValue can not be null|run-loop",
                  "threw|" + name + "|729|pInOutLen_byteValue wrong size|run-loop",
                  "threw|" + name + "|729|offset byteValue must be between 0 and size|run-loop",
                  "threw|" + name + "|729|offset byteValue must be between 0 and size|run-loop",
                  "threw|" + copy + "|729|Status - bad value|run-loop",
                  "threw|" + copy + "|729|Status - bad value|run-loop",
                  "called|" + copy + "|run-loop"}));
    ASSERT_EQ(got.size(), 5u);
    auto fixed = [](std::size_t size) {
        Hand h(size, 3603);
        return h.i32(8, 7).f64(12, 0.5).i32(28, -2).u8(32, 1);
    };
    // An empty text: its NUL at offset 0, the block at offset 1; bytes 26 and 27 stay 0.
    EXPECT_EQ(got[0], fixed(37).u16(20, 0).u16(22, 1).u16(24, 3).u8(34, 1).u8(35, 2).u8(36, 3).b);
    EXPECT_EQ(got[1], fixed(38).u16(20, 0).text(33, "ab").u16(22, 3).u16(24, 2).u8(36, 2).u8(37, 3).b);
    EXPECT_EQ(got[2], fixed(36).u16(22, 1).u16(24, 2).u8(34, 2).u8(35, 3).b);
    EXPECT_EQ(got[3], fixed(34).u16(22, 1).u16(24, 0).b);
    EXPECT_EQ(got[4], Hand(9, 3608).u8(8, 2).b);
}

namespace {

// An administrator message as the logic sends it: i16 at 8, two time bytes, Text, an empty
// Title, ResendAck and SetError.
Bytes adm(std::int16_t first, std::uint8_t at10, std::uint8_t at11, const std::string& text,
          std::uint8_t resend_ack, std::uint8_t set_error) {
    Bytes body(10 + text.size() + 2, 0);
    std::memcpy(body.data(), &first, 2);
    body[2] = at10;
    body[3] = at11;
    std::uint16_t text_at = 0, title_at = static_cast<std::uint16_t>(text.size() + 1);
    std::memcpy(body.data() + 4, &text_at, 2);
    std::memcpy(body.data() + 6, &title_at, 2);
    body[8] = resend_ack;
    body[9] = set_error;
    std::memcpy(body.data() + 10, text.data(), text.size());
    return sim::message(MSG_ADM_MSG_NUMBER, 0, body);
}

} // namespace

TEST_F(RunLoop, AnAdministratorMessageOnItsTwoRoads) {
    script({0});
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        lp.send_batch(sim::pack_batch({adm(12, 56, 34, "shown", 0, 1), adm(-1, 255, 0, "both", 1, 0),
                                       sim::message(1200, 0)}));
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    // Both on the network thread; only the one with ResendAck through the dispatcher.
    EXPECT_EQ(only(s.log, {"on_adm_message"}),
              (std::vector<std::string>{"on_adm_message|\\n(12:34:56)\\n\\nshown|true|zorva-network",
                                        "on_adm_message|\\n(-1:00:255)\\n\\nboth|false|zorva-network"}));
    EXPECT_EQ(only(s.log, {"MSG_"}),
              (std::vector<std::string>{"MSG_ADM_MSG_TYPE_get|-1|255|0|both||true|false|run-loop",
                                        "MSG_ACK_TYPE_get|run-loop"}));
}

TEST_F(QueueNatives, TerminalFileRepliesAFixedArrayOfLongsAndTheEnvironmentCheck) {
    const std::string test = "MSG_WIRELINK_FTEST_T_INT8_RET_TYPE_put";
    const std::string env_var = "MSG_GET_ENV_VARIABLE_RET_TYPE_put";
    set_calls({{test, {ji(0), jl(-3), jls({-1, std::int64_t{1} << 40})}},
               {test, {ji(0), jl(1), jls({1, 2, 3})}},
               {test, {ji(0), jl(1), jnull()}},
               {env_var, {ji(0), ji(2), js(std::u16string(1, char16_t(0xD800)))}},
               {env_var, {ji(0), ji(1128), js(u"v")}},
               {"MSG_WIRELINK_FINFO_RET_TYPE_put",
                [] {
                    std::vector<JArg> a{ji(0), jl(-2)};
                    for (int i = 0; i < 16; ++i)
                        a.push_back(ji(i + 1));
                    a.push_back(js(u""));
                    return a;
                }()}});
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"called", "threw"}),
              (std::vector<std::string>{
                  "called|" + test + "|run-loop",
                  "threw|" + test + "|729|size outShadows must be 2|run-loop",
                  "threw|" + test + "|729|outShadows can not be null|run-loop",
                  "threw|" + env_var + "|729|Error - bad value|run-loop",
                  "called|" + env_var + "|run-loop",
                  "called|MSG_WIRELINK_FINFO_RET_TYPE_put|run-loop"}));
    ASSERT_EQ(got.size(), 3u);
    std::int64_t minus3 = -3, minus1 = -1, big = std::int64_t{1} << 40;
    EXPECT_EQ(got[0], Hand(32, 3844).raw(8, &minus3, 8).raw(16, &minus1, 8).raw(24, &big, 8).b);
    EXPECT_EQ(got[1], Hand(16, 3810).i32(8, 1128).u16(12, 0).text(14, "v").b);
    // The information reply: an 82-byte fixed part and an empty Error, 83 bytes (golden).
    Hand info(83, 3834);
    std::int64_t minus2 = -2;
    info.raw(8, &minus2, 8);
    for (int i = 0; i < 16; ++i)
        info.i32(16 + 4 * i, i + 1);
    EXPECT_EQ(got[2], info.u16(80, 0).u8(82, 0).b);
}

TEST_F(QueueNatives, ATerminalFileReadThroughTheJavaSideInPieces) {
    Bytes file(40000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    jclass c = queue_class();
    jbyteArray f = env->NewByteArray(static_cast<jsize>(file.size()));
    env->SetByteArrayRegion(f, 0, static_cast<jsize>(file.size()),
                            reinterpret_cast<const jbyte*>(file.data()));
    env->SetStaticObjectField(c, env->GetStaticFieldID(c, "terminalFile", "[B"), f);
    script({0});
    auto body = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    std::vector<Bytes> opened, read;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        // MSG_WIRELINK_FOPEN: two text offsets (0, 7), getRealDeviceName, the texts.
        Bytes open = body({{0, 0, 7, 0, 1}, Bytes{'C', ':', '\\', 'f', '.', 'b', 0}, Bytes{'r', 'b', 0}});
        opened = without_filler(lp.send_batch(sim::pack_batch({sim::message(3824, 0, open)})).messages);
        // MSG_WIRELINK_FREAD: file 7, 40000 bytes, binary.
        Bytes fread = {7, 0, 0, 0, 0x40, 0x9C, 0, 0, 1};
        read = without_filler(lp.send_batch(sim::pack_batch({sim::message(3827, 0, fread)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], Hand(27, 3824).i32(8, 7).u16(12, 0).u16(14, 1).u16(16, 2)
                             .text(20, "C:\\f.b").b);
    EXPECT_EQ(only(s.log, {"piece"}),
              (std::vector<std::string>{"piece|0|15130|run-loop", "piece|15130|15130|run-loop",
                                        "piece|30260|9740|run-loop"}));
    ASSERT_EQ(read.size(), 4u);
    Bytes joined;
    for (int k = 0; k < 3; ++k) {
        const Bytes& m = read[k];
        ASSERT_EQ(m[0] | m[1] << 8, 3826);
        EXPECT_EQ(m[8], 7);
        std::uint16_t at = m[12] | m[13] << 8, length = m[14] | m[15] << 8;
        EXPECT_EQ(at, 0);
        ASSERT_EQ(m.size(), 16u + length);
        joined.insert(joined.end(), m.begin() + 16, m.end());
    }
    EXPECT_EQ(joined, file);
    EXPECT_EQ(read[3], Hand(15, 3827).i32(8, 40000).u16(12, 0).u8(14, 0).b);
}

TEST_F(QueueNatives, AnInternetTransferThroughTheJavaSideInPieces) {
    Bytes data(40000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + i / 512);
    jclass c = queue_class();
    jbyteArray d = env->NewByteArray(static_cast<jsize>(data.size()));
    env->SetByteArrayRegion(d, 0, static_cast<jsize>(data.size()),
                            reinterpret_cast<const jbyte*>(data.data()));
    env->SetStaticObjectField(c, env->GetStaticFieldID(c, "inetData", "[B"), d);
    set_calls({{"MSG_TERM_EXISTS_FILE_RET_TYPE_put",
                {ji(0), js(u""), jz(true), jz(false), jz(true), jz(true)}}});
    script({9, 0});
    // The URL in two pieces (its total length, then a piece), then the request.
    auto setting = [](std::uint32_t total, const std::string& piece) {
        Bytes b(6 + piece.size() + 1, 0); // the total, the text's offset 0, the text
        std::memcpy(b.data(), &total, 4);
        std::memcpy(b.data() + 6, piece.data(), piece.size());
        return sim::message(3910, 0, b);
    };
    Bytes get(46, 0);
    for (int i = 0; i < 9; ++i)
        get[4 * i] = static_cast<std::uint8_t>(i + 1);
    get[36] = 2; // auth
    std::vector<Bytes> first, got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        first = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
        got = without_filler(lp.send_batch(sim::pack_batch({setting(20, "http://h/"),
                                                            setting(20, "index.htm"),
                                                            sim::message(3922, 0, get)}))
                                 .messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    // The existence reply with an empty ErrStr: the four flags and a NUL (golden).
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (Bytes{0x3E, 0x0F, 15, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(only(s.log, {"MSG_SET_INET_URL", "MSG_INET_HTTP_GET", "piece"}),
              (std::vector<std::string>{
                  "MSG_SET_INET_URL_TYPE_get|20|http://h/|run-loop",
                  "MSG_SET_INET_URL_TYPE_get|20|index.htm|run-loop",
                  "MSG_INET_HTTP_GET_TYPE_get|1|2|3|4|5|6|7|8|9|true|false|false|false|false|"
                  "false|false|false|false|false|run-loop",
                  "piece|0|15130|run-loop", "piece|15130|15130|run-loop",
                  "piece|30260|9740|run-loop"}));
    ASSERT_EQ(got.size(), 4u);
    Bytes joined;
    for (int k = 0; k < 3; ++k) {
        const Bytes& m = got[k];
        ASSERT_EQ(m[0] | m[1] << 8, 3927);
        EXPECT_EQ(m[8] | m[9] << 8, 40000);
        std::uint16_t length = m[14] | m[15] << 8;
        ASSERT_EQ(m.size(), 16u + length);
        joined.insert(joined.end(), m.begin() + 16, m.end());
    }
    EXPECT_EQ(joined, data);
    std::int64_t total = 40000;
    EXPECT_EQ(got[3], Hand(20, 3922).raw(8, &total, 8).i32(16, 200).b);
}

TEST_F(QueueNatives, SmartCardRepliesAlignTheirOneByteTables) {
    const std::string link = "MSG_LINK_SMART_CARD_RET_TYPE_put", unlink = "MSG_UNLINK_SMART_CARD_RET_TYPE_put";
    set_calls({{link, {ji(0), js(u"id"), jints({0x130, 0x82, -1}), jints({7, 0x1FF}), jz(true)}},
               {unlink, {ji(0), jnull(), jz(false)}},
               {"MSG_BLOB_EDIT_RET_TYPE_put", {ji(0), ji(2)}},
               {"MSG_BLOB_EDIT_RET_TYPE_put", {ji(0), ji(-1)}},
               {"MSG_SIGN_ASK_SMART_CARD_RET_TYPE_put", {ji(0), js(u""), jnull(), ji(2), jz(true)}}});
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"called", "threw"}),
              (std::vector<std::string>{
                  "called|" + link + "|run-loop", "called|" + unlink + "|run-loop",
                  "threw|MSG_BLOB_EDIT_RET_TYPE_put|729|resultCode - bad value|run-loop",
                  "called|MSG_BLOB_EDIT_RET_TYPE_put|run-loop",
                  "threw|MSG_SIGN_ASK_SMART_CARD_RET_TYPE_put|729|RetCode - bad value|run-loop"}));
    ASSERT_EQ(got.size(), 3u);
    // CertDer at variable offset 1 (message position 20), Error at 5 (24), the text at 7.
    EXPECT_EQ(got[0], Hand(29, 5006).u16(8, 7).u16(10, 1).u16(12, 3).u16(14, 5).u16(16, 2).u8(18, 1)
                          .u8(20, 0x30).u8(21, 0x82).u8(22, 0xFF).u8(24, 7).u8(25, 0xFF)
                          .text(26, "id").b);
    // No error bytes: the table at offset 3 (13 + 3 = 16), count 0; the padding counts.
    EXPECT_EQ(got[1], Hand(16, 5010).u16(8, 3).u16(10, 0).u8(12, 0).b);
    EXPECT_EQ(got[2], Hand(12, 6003).i32(8, -1).b);
}

TEST_F(QueueNatives, AControlMethodCallAnsweredThroughItsNative) {
    set_static_flag("answerCtrlExe", true);
    script({0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        // MSG_CTRL_EXE: WinId, CtrlAcr, MethodName at offsets 0, 2, 4; IsCall.
        Bytes exe = {0, 0, 2, 0, 4, 0, 1, 'w', 0, 'c', 0, 'r', 'u', 'n', 0};
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1296, 0, exe)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"MSG_CTRL_EXE"}),
              std::vector<std::string>{"MSG_CTRL_EXE_TYPE_get|w|c|run|true|run-loop"});
    ASSERT_EQ(got.size(), 1u);
    double v = 2.5;
    EXPECT_EQ(got[0], Hand(37, 1296).raw(8, &v, 8).i32(16, 1).i32(20, 0).i32(24, 3).u16(28, 0)
                          .u8(30, 0).text(31, "run()").b);
}

namespace {

const QueueNative* native_named(const std::string& name) {
    for (std::size_t k = 0; k < kQueueNativeCount; ++k)
        if (name == kQueueNatives[k].name)
            return &kQueueNatives[k];
    return nullptr;
}

// The body (after the header) of a reply made by the catalogue's builder.
Bytes reply_body(void* m) {
    EXPECT_NE(m, nullptr);
    if (!m)
        return {};
    std::uint16_t size;
    std::memcpy(&size, static_cast<std::uint8_t*>(m) + 2, 2);
    Bytes out(static_cast<std::uint8_t*>(m) + 8, static_cast<std::uint8_t*>(m) + size);
    Afree(m);
    return out;
}

// Whether some file below the test program's own directory holds `marker`.
bool some_file_holds(const std::string& marker) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(zt::binary_temp_dir(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (all.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

void QueueNatives::run_reply_calls(const std::vector<ReplyCall>& calls, ReplyRun& out,
                                   bool flags_from_args) {
    std::vector<NativeCall> natives;
    for (const ReplyCall& c : calls)
        natives.push_back(c.call);
    set_calls(natives);
    script({9, 0});
    std::vector<Bytes>& requests = out.requests;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        std::vector<Bytes> got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
        for (const ReplyCall& c : calls) {
            if (got.size() != 1)
                return; // the assertions below report it
            requests.push_back(got[0]);
            std::uint16_t number = got[0][0] | got[0][1] << 8;
            got = without_filler(
                lp.send_batch(sim::pack_batch({sim::message(number, FLAG_PROC_RET, c.reply)})).messages);
        }
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    ASSERT_EQ(requests.size(), std::size(calls));
    std::vector<std::string> want{"MSG_ACK_TYPE_get|run-loop"};
    for (std::size_t k = 0; k < std::size(calls); ++k) {
        const NativeCall& c = calls[k].call;
        const QueueNative* n = native_named(c.name);
        ASSERT_NE(n, nullptr) << c.name;
        if (flags_from_args) {
            expect_same(requests[k], expected(*n, c.args), static_cast<std::uint16_t>(c.args[1].i), n->name);
        } else {
            EXPECT_EQ(requests[k][4] | requests[k][5] << 8, FLAG_PROC_CALL) << c.name;
            expect_same(requests[k], expected(*n, c.args), 0, n->name);
        }
        std::string ret = c.name.substr(0, c.name.size() - std::strlen("_TYPE_call")) + "_RET_TYPE_ret";
        std::string context = c.args[0].kind == JArg::kNull ? "null" : std::string(c.args[0].text.begin(),
                                                                                     c.args[0].text.end());
        want.push_back(ret + "|" + context + calls[k].recorded + "|run-loop");
        want.push_back("called|" + c.name + "|run-loop");
        out.sent[c.name] = requests[k];
    }
    EXPECT_EQ(only(s.log, {"MSG_", "called", "threw"}), want);
}

TEST_F(QueueNatives, EveryCallNativeOfTheWindowAreaReturnsAfterItsReplysHandler) {
    const double sizes[] = {1.5};
    const std::int32_t cols[] = {2}, ndx[] = {3};
    const double pos[] = {0.5};
    const std::int16_t wrap[] = {-1}, field[] = {4};
    const std::int8_t ids[] = {1, -1};
    const std::vector<ReplyCall> calls = {
        {{"MSG_LISTITEM_FUNC_TYPE_call", {js(u"c1107"), ji(0), ji(4), ji(-5)}},
         reply_body(MsgBuild_LISTITEM_FUNC_RET_TYPE(PFLAG_PROC_RET, 6, -7, "item")), "|6|-7|item"},
        {{"MSG_PROGRESS_REFRESH_TYPE_call", {jnull(), ji(0)}},
         reply_body(MsgBuild_PROGRESS_REFRESH_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_CTRL_INI_ACTION_TYPE_call", {js(u"c1270"), ji(0)}},
         reply_body(MsgBuild_CTRL_INI_ACTION_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_CTRL_GET_DESC_INFO_TYPE_call", {js(u"c1281"), ji(0), js(u"desc.xml")}},
         reply_body(MsgBuild_CTRL_GET_DESC_INFO_RET_TYPE(PFLAG_PROC_RET, "a;b")), "|a;b"},
        {{"MSG_CTRL_ACTION_TYPE_call", {js(u"c1295"), ji(0), ji(7)}},
         reply_body(MsgBuild_CTRL_ACTION_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {{"MSG_SEL_PART_SIZE_TYPE_call", {js(u"c1308"), ji(0), ji(1), ji(0x12345), ji(-1)}},
         reply_body(MsgBuild_SEL_PART_SIZE_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_CALL_TAB_SEL_CHANGE_CALL_TYPE_call", {js(u"c1330"), ji(0), ji(1), ji(2), ji(300)}},
         reply_body(MsgBuild_CALL_TAB_SEL_CHANGE_CALL_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_GRP_CURR_SUB_WND_CHANGE_TYPE_call",
          {js(u"c1341"), ji(0), ji(1), jl(-(std::int64_t{1} << 40)), ji(2), ji(3), ji(4), ji(5), ji(6), ji(7),
           jl(std::int64_t{1} << 50), ji(102), jz(true), jz(false)}},
         reply_body(MsgBuild_GRP_CURR_SUB_WND_CHANGE_RET_TYPE(PFLAG_PROC_RET, 2)), "|2"},
        {{"MSG_GRP_CURR_TAB_TYPE_call", {js(u"c1354"), ji(0), ji(1), ji(2)}},
         reply_body(MsgBuild_GRP_CURR_TAB_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_WIN_INI_DATA_READ_TYPE_call", {js(u"c1359"), ji(0), ji(9)}},
         reply_body(MsgBuild_WIN_INI_DATA_READ_RET_TYPE(PFLAG_PROC_RET, 2.5, 1, 2, 3, 4, 5, "id", "pth", "map", 1,
                                                        sizes, cols, 1, ndx, pos, 1, wrap, field, 1, 0, -1, 1,
                                                        0, 1, 0, 1, 0, 1)),
         "|2.5|1|2|3|4|5|id|pth|map|[1.5]|[2]|[3]|[0.5]|[-1]|[4]|true|false|-1|1|false|true|false|true|false|true"},
        {{"MSG_DND_DROP_EVENT_TYPE_call",
          {js(u"c1370"), ji(0), ji(1), ji(2), ji(3), ji(4), ji(5), ji(6), js(u"col"), ji(7), ji(8), jz(true),
           js(u"data")}},
         reply_body(MsgBuild_DND_DROP_EVENT_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_DND_GET_RECS_TYPE_call", {js(u"c1373"), ji(0), ji(3)}},
         reply_body(MsgBuild_DND_GET_RECS_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_DND_GET_MASK_TYPE_call", {js(u"c1376"), ji(0), ji(3)}},
         reply_body(MsgBuild_DND_GET_MASK_RET_TYPE(PFLAG_PROC_RET, "ACR", "m", 2, ids)), "|ACR|m|[1, 255]"},
        {{"MSG_DND_TABLE_INFO_CHECK_TYPE_call", {js(u"c1379"), ji(0), js(u"A"), js(u"M"), jints({1, 258})}},
         reply_body(MsgBuild_DND_TABLE_INFO_CHECK_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {{"MSG_SEL_PART_SIZE_EXT_TYPE_call", {js(u"c1397"), ji(0), jints({1, 2}), jints({3, 4}), jints({5, 6})}},
         reply_body(MsgBuild_SEL_PART_SIZE_EXT_RET_TYPE(PFLAG_PROC_RET, 1)), "|1"},
        {{"MSG_SEL_PART_SIZE_EXT_TYPE_call", {js(u"empty"), ji(0), jnull(), jnull(), jnull()}},
         reply_body(MsgBuild_SEL_PART_SIZE_EXT_RET_TYPE(PFLAG_PROC_RET, 0)), "|0"},
        {{"MSG_WIN_INI_DATA_READ2_TYPE_call", {js(u"c1451"), ji(0), ji(9)}},
         reply_body(MsgBuild_WIN_INI_DATA_READ2_RET_TYPE(PFLAG_PROC_RET, 2.5, 1, 2, 3, 4, 5, "id", "pth", 0,
                                                         nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr,
                                                         nullptr, 0, 0, 2, -1, 0, 0, 0, 0, 0)),
         "|2.5|1|2|3|4|5|id|pth|[]|[]|[]|[]|[]|[]|false|false|2|-1|false|false|false|false|false"},
        {{"MSG_SHOW_WINDOW_INFO_TYPE_call", {js(u"c1465"), ji(0)}},
         reply_body(MsgBuild_SHOW_WINDOW_INFO_RET_TYPE(PFLAG_PROC_RET, "t", "w", "i", "v", "", "", "", "", "", "",
                                                       "n", "", "", "r", "c", "y")),
         "|t|w|i|v|||||||n|||r|c|y"},
        {{"MSG_CALL_MOUSE_LBUTTONDOWN_CALL_TYPE_call", {js(u"c1901"), ji(0), ji(10), ji(20), ji(7)}},
         reply_body(MsgBuild_CALL_MOUSE_LBUTTONDOWN_CALL_RET_TYPE(PFLAG_PROC_RET)), ""},
    };
    ReplyRun r;
    ASSERT_NO_FATAL_FAILURE(run_reply_calls(calls, r));
    const std::vector<Bytes>& requests = r.requests;
    // Hand-encoded: the 58 bytes of a sub-window change; the one-byte table of BaseServerId first
    // in the variable area, Acronym after it at offset 2; a table of no entries; a request of the
    // header alone.
    EXPECT_EQ(requests[7].size(), 58u);
    EXPECT_EQ(requests[7][52], 102);
    EXPECT_EQ(requests[13], Hand(22, 1379).u16(4, FLAG_PROC_CALL).u16(8, 2).u16(10, 4).u16(12, 0).u16(14, 2)
                                .u8(16, 1).u8(17, 2).text(18, "A").text(20, "M").b);
    EXPECT_EQ(requests[15], Hand(12, 1397).u16(4, FLAG_PROC_CALL).b);
    EXPECT_EQ(requests[1], Hand(8, 1115).u16(4, FLAG_PROC_CALL).b);
}

TEST_F(QueueNatives, LoginMenuAndIndexNativesAtTheirEdgesAndNoPasswordInAnyFile) {
    const std::string secret = "Zq7-marker-pw";
    const std::u16string secret16(secret.begin(), secret.end());
    auto login = [&](JArg counts, JArg offset, JArg bytes) {
        return NativeCall{"MSG_GET_USERANDPASSWORD_RET_TYPE_put",
                          {ji(0), js(u"u"), js(secret16), js(u"s"), counts, offset, bytes, jz(true), jz(false),
                           jz(true), jz(false), jz(true), jz(false), jz(true)}};
    };
    std::vector<jint> big(40000, 0x5A);
    const NativeCall calls[] = {
        {"MSG_CREATE_BROWSE_NDX_TYPE_put", {ji(0), jints({7, 9}), jzs({1, 0})}},
        {"MSG_CREATE_BROWSE_NDX_TYPE_put", {ji(0), jints({7, 9, 11}), jzs({1, 0})}},
        {"MSG_MENU_EVENT_TYPE_put", {ji(0), ji(16777216)}},
        {"MSG_MENU_EVENT_TYPE_put", {ji(0), ji(-1)}},
        {"MSG_MENU_EVENT_TYPE_put", {ji(0), ji(16777215)}},
        {"MSG_MOUSE_LBUTTONDOWN_TYPE_put", {ji(0), ji(1), ji(2), ji(8)}},
        login(jints({0}), ji(0), jnull()),
        login(jints({-1}), ji(0), jbs(big)),
        {"MSG_UPDATE_PASSWORD_RET_TYPE_put", {ji(0)}},
        {"MSG_GRP_CURR_SUB_WND_CHANGE_TYPE_call",
         {jnull(), ji(0), ji(1), jl(2), ji(2), ji(3), ji(4), ji(5), ji(6), ji(7), jl(8), ji(101), jz(true),
          jz(false)}},
        {"MSG_CALL_MOUSE_LBUTTONDOWN_CALL_TYPE_call", {jnull(), ji(0), ji(1), ji(2), ji(8)}},
        {"MSG_CALL_MOUSE_LBUTTONDOWN_CALL_TYPE_call", {jnull(), ji(0), ji(1), ji(2), ji(-1)}},
        {"MSG_SEL_PART_SIZE_EXT_TYPE_call", {jnull(), ji(0), jints({1, 2}), jints({3, 4}), jints({5, 6, 7})}},
    };
    set_calls(std::vector<NativeCall>(std::begin(calls), std::end(calls)));
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        // The logic asks for the login and hands over a new password (the marker).
        Bytes ask(16, 0); // UserName "u" at 0, an empty Title at 1, EnableSmartCard 2
        ask[6] = 1;
        ask[8] = 2;
        ask.push_back('u');
        ask.push_back(0);
        Bytes update(2 + secret.size() + 1, 0); // Password at 0
        std::memcpy(update.data() + 2, secret.data(), secret.size());
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(2000, 0, ask), sim::message(2001, 0, update),
                                                            sim::message(1200, 0)}))
                                 .messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"MSG_", "threw", "counts"}),
              (std::vector<std::string>{
                  "MSG_GET_USERANDPASSWORD_TYPE_get|0|u||2|false|false|false|false|false|false|run-loop",
                  "MSG_UPDATE_PASSWORD_TYPE_get|" + secret + "|run-loop",
                  "MSG_ACK_TYPE_get|run-loop",
                  "counts|[7, 9]|run-loop",
                  "threw|MSG_CREATE_BROWSE_NDX_TYPE_put|729|size FieldsTab_Asc must be equal to size "
                  "FieldsTab_Field|run-loop",
                  "threw|MSG_MENU_EVENT_TYPE_put|729|MenuId - bad value|run-loop",
                  "threw|MSG_MENU_EVENT_TYPE_put|729|MenuId - bad value|run-loop",
                  "threw|MSG_MOUSE_LBUTTONDOWN_TYPE_put|729|Flags - bad value|run-loop",
                  "counts|[0]|run-loop",
                  "counts|[15102]|run-loop",
                  "threw|MSG_GRP_CURR_SUB_WND_CHANGE_TYPE_call|729|eventSource - bad value|run-loop",
                  "threw|MSG_CALL_MOUSE_LBUTTONDOWN_CALL_TYPE_call|729|Flags - bad value|run-loop",
                  "threw|MSG_CALL_MOUSE_LBUTTONDOWN_CALL_TYPE_call|729|Flags - bad value|run-loop",
                  "threw|MSG_SEL_PART_SIZE_EXT_TYPE_call|729|size Params_BufSize must be equal to size "
                  "Params_RowsCnt|run-loop"}));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], (Bytes{0x66, 0x09, 0x1c, 0, 0, 0, 0, 0, 0, 0, 2, 0, 7, 0, 0, 0,
                             1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(got[1], Hand(12, 2503).i32(8, 16777215).b);
    // No bytes: the block at offset 6 after the three texts, length 0.
    Bytes empty = Hand(26 + 2 + 14 + 2, 2000).u16(8, 0).u16(10, 2).u16(12, 16).u16(14, 18).u16(16, 0)
                      .u8(18, 1).u8(20, 1).u8(23, 1).u8(25, 1).text(26, "u").text(28, secret).text(42, "s").b;
    EXPECT_EQ(got[2], empty);
    // The block as large as the room after the texts allows.
    ASSERT_EQ(got[3].size(), 15146u);
    EXPECT_EQ(got[3][14] | got[3][15] << 8, 18);
    EXPECT_EQ(got[3][16] | got[3][17] << 8, 15146 - 26 - 18);
    EXPECT_EQ(got[3][15145], 0x5A);
    EXPECT_EQ(got[4], Hand(8, 2001).b);
    // Neither the password from Java nor the one from the logic reached a file of this program
    // (the search itself finds a file that holds its text).
    const std::string control = zt::binary_temp_dir() + "/control";
    std::ofstream(control) << "x" << secret << "-control";
    EXPECT_TRUE(some_file_holds(secret + "-control"));
    std::filesystem::remove(control);
    EXPECT_FALSE(some_file_holds(secret));
}

TEST_F(QueueNatives, ACallNativeInsideAnotherCallReturnsFirst) {
    set_calls({{"MSG_LISTITEM_FUNC_TYPE_call", {js(u"outer"), ji(0), ji(1), ji(2)}}});
    set_calls({{"MSG_CTRL_ACTION_TYPE_call", {js(u"inner"), ji(0), ji(3)}}}, "nestedNativeCalls");
    script({9, 0});
    std::vector<Bytes> outer, inner;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        outer = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
        // Inside the outer call: a request whose handler makes the inner call.
        inner = without_filler(lp.send_batch(sim::pack_batch({sim::message(1201, 0)})).messages);
        lp.send_batch(sim::pack_batch({sim::message(1295, FLAG_PROC_RET, {1})}));
        lp.send_batch(sim::pack_batch(
            {sim::message(1107, FLAG_PROC_RET, reply_body(MsgBuild_LISTITEM_FUNC_RET_TYPE(PFLAG_PROC_RET, 4, 5, "x")))}));
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0], Hand(16, 1107).u16(4, FLAG_PROC_CALL).i32(8, 1).i32(12, 2).b);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0], Hand(12, 1295).u16(4, FLAG_PROC_CALL).i32(8, 3).b);
    EXPECT_EQ(only(s.log, {"MSG_LISTITEM", "MSG_CTRL_ACTION", "called"}),
              (std::vector<std::string>{"MSG_CTRL_ACTION_RET_TYPE_ret|inner|true|run-loop",
                                        "called|MSG_CTRL_ACTION_TYPE_call|run-loop",
                                        "MSG_LISTITEM_FUNC_RET_TYPE_ret|outer|4|5|x|run-loop",
                                        "called|MSG_LISTITEM_FUNC_TYPE_call|run-loop"}));
}

TEST_F(QueueNatives, GridNativesTheirSetsAndTheLimitOfTheColumnWidths) {
    const std::vector<double> fits(1891, 0.5), too_many(1892, 0.5);
    set_calls({{"MSG_GET_ADD_COLUMNS_PARAM_RET_TYPE_put", {ji(0), jds(fits)}},
               {"MSG_GET_ADD_COLUMNS_PARAM_RET_TYPE_put", {ji(0), jds(too_many)}},
               {"MSG_SUMCOLS_ADD_TYPE_put", {ji(0), ji(1), ji(48)}},
               {"MSG_SUMCOLS_ADD_TYPE_put", {ji(0), ji(1), ji(65)}},
               {"MSG_SUMCOLS_ADD_TYPE_put", {ji(0), ji(1), ji(50)}},
               {"MSG_REMOVE_COLUMN_TYPE_put", {ji(0), ji(3), jnull()}},
               {"MSG_SEL_ROWS_TYPE_put", {ji(0), ji(7)}},
               {"MSG_SEL_ROWS_TYPE_put", {ji(0), ji(0)}},
               {"MSG_FILTER_OFF_TYPE_put", {ji(0), ji(3)}},
               {"MSG_FILTER_OFF_TYPE_put", {ji(0), ji(-1)}},
               {"MSG_ADD_COLUMN_TYPE_put", {ji(0), jd(2.5), ji(1), ji(2), jds({-1.0, 4.0})}}});
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"threw"}),
              (std::vector<std::string>{
                  "threw|MSG_GET_ADD_COLUMNS_PARAM_RET_TYPE_put|729|message size to big|run-loop",
                  "threw|MSG_SUMCOLS_ADD_TYPE_put|729|FuncType - bad value|run-loop",
                  "threw|MSG_SEL_ROWS_TYPE_put|729|Type - bad value|run-loop",
                  "threw|MSG_SEL_ROWS_TYPE_put|729|Type - bad value|run-loop",
                  "threw|MSG_FILTER_OFF_TYPE_put|729|mode - bad value|run-loop",
                  "threw|MSG_FILTER_OFF_TYPE_put|729|mode - bad value|run-loop"}));
    ASSERT_EQ(got.size(), 5u);
    ASSERT_EQ(got[0].size(), 15140u);
    EXPECT_EQ(got[0][8] | got[0][9] << 8, 0);
    EXPECT_EQ(got[0][10] | got[0][11] << 8, 1891);
    EXPECT_EQ(got[1], Hand(13, 3053).i32(8, 1).u8(12, 48).b);
    EXPECT_EQ(got[2], Hand(13, 3053).i32(8, 1).u8(12, 65).b);
    EXPECT_EQ(got[3], Hand(16, 2959).i32(8, 3).b);
    EXPECT_EQ(got[4], Hand(44, 2961).f64(8, 2.5).i32(16, 1).i32(20, 2).u16(24, 0).u16(26, 2).f64(28, -1.0)
                          .f64(36, 4.0).b);
}

TEST_F(QueueNatives, TheSimpleGridDialogCallsReturnAfterTheirReplysHandler) {
    const std::vector<ReplyCall> calls = {
        {{"MSG_CAN_BE_IN_INDEX_TYPE_call", {js(u"c2407"), ji(0), ji(1), ji(255)}},
         reply_body(MsgBuild_CAN_BE_IN_INDEX_RET_TYPE(PFLAG_PROC_RET, 1)), "|1"},
        {{"MSG_REMOVE_ALL_COLUMNS_TYPE_call", {js(u"c2964"), ji(0), ji(4)}},
         reply_body(MsgBuild_REMOVE_ALL_COLUMNS_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_GET_IS_SHOWACTION_DEF_TYPE_call", {jnull(), ji(0)}},
         reply_body(MsgBuild_GET_IS_SHOWACTION_DEF_RET_TYPE(PFLAG_PROC_RET, 1)), "|1"},
        {{"MSG_FILTER_SAVE_TYPE_call", {js(u"c2992"), ji(0), js(u"filter")}},
         reply_body(MsgBuild_FILTER_SAVE_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {{"MSG_SUMCOLS_EXECDLG_DATA_TYPE_call", {js(u"c3051"), ji(0), ji(1), ji(2), js(u"SUM")}},
         reply_body(MsgBuild_SUMCOLS_EXECDLG_DATA_RET_TYPE(PFLAG_PROC_RET)), ""},
    };
    ReplyRun r;
    ASSERT_NO_FATAL_FAILURE(run_reply_calls(calls, r));
    const std::vector<Bytes>& requests = r.requests;
    EXPECT_EQ(requests[0], Hand(10, 2407).u16(4, FLAG_PROC_CALL).u8(8, 1).u8(9, 255).b);
}

namespace {

// The request, the reply's body and what its _ret handler records after the context object.
struct AnsweredCall {
    NativeCall call;
    Bytes reply;
    std::string recorded;
};

} // namespace

class AnsweredCalls : public QueueNatives {
  protected:
    // Runs the calls, the logic answering each request with its reply; the requests in order.
    std::vector<Bytes> answer(const std::vector<AnsweredCall>& calls, Session& s) {
        std::vector<NativeCall> natives;
        for (const AnsweredCall& c : calls)
            natives.push_back(c.call);
        set_calls(natives);
        script({9, 0});
        std::vector<Bytes> requests;
        sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
            std::vector<Bytes> got =
                without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
            for (const AnsweredCall& c : calls) {
                if (got.size() != 1)
                    return; // the caller's assertions report it
                requests.push_back(got[0]);
                std::uint16_t number = got[0][0] | got[0][1] << 8;
                got = without_filler(
                    lp.send_batch(sim::pack_batch({sim::message(number, FLAG_PROC_RET, c.reply)})).messages);
            }
        }));
        s = run(launcher);
        return requests;
    }
    // Each request is the builder's, and each native returned after its _ret handler ran with
    // the caller's context object.
    void expect_answered(const std::vector<AnsweredCall>& calls, const std::vector<Bytes>& requests,
                         const Session& s) {
        EXPECT_EQ(s.pending, "");
        ASSERT_EQ(requests.size(), calls.size());
        std::vector<std::string> want{"MSG_ACK_TYPE_get|run-loop"};
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const NativeCall& c = calls[k].call;
            const QueueNative* n = native_named(c.name);
            ASSERT_NE(n, nullptr) << c.name;
            EXPECT_EQ(requests[k][4] | requests[k][5] << 8, FLAG_PROC_CALL) << c.name;
            expect_same(requests[k], expected(*n, c.args), 0, n->name);
            std::string ret = c.name.substr(0, c.name.size() - std::strlen("_TYPE_call")) + "_RET_TYPE_ret";
            std::string context = c.args[0].kind == JArg::kNull
                                      ? "null"
                                      : std::string(c.args[0].text.begin(), c.args[0].text.end());
            want.push_back(ret + "|" + context + calls[k].recorded + "|run-loop");
            want.push_back("called|" + c.name + "|run-loop");
        }
        EXPECT_EQ(only(s.log, {"MSG_", "called", "threw"}), want);
    }
};

TEST_F(AnsweredCalls, TheFileApplicationToolbarAndClipboardCallsReturnAfterTheirReplysHandler) {
    const std::vector<AnsweredCall> calls = {
        {{"MSG_FILE_ERASE_TYPE_call", {js(u"c1700"), ji(0), js(u"f.txt")}},
         reply_body(MsgBuild_FILE_ERASE_RET_TYPE(PFLAG_PROC_RET, -2)), "|-2"},
        {{"MSG_FILE_REQ_TYPE_call", {js(u"c1701"), ji(0), ji(1), ji(-2), ji(3), js(u"name"), ji(0x1FF)}},
         reply_body(MsgBuild_FILE_REQ_RET_TYPE(PFLAG_PROC_RET, 0)), "|0"},
        {{"MSG_FILE_CLOSE_TYPE_call", {jnull(), ji(0), ji(5)}},
         reply_body(MsgBuild_FILE_CLOSE_RET_TYPE(PFLAG_PROC_RET, 6)), "|6"},
        {{"MSG_FILE_COPY_REQ_TERM_TYPE_call",
          {js(u"c1706"), ji(0), ji(1), ji(2), ji(63), ji(4), js(u"a"), js(u"b"), js(u"c"), jz(true), jz(false)}},
         reply_body(MsgBuild_FILE_COPY_REQ_TERM_RET_TYPE(PFLAG_PROC_RET, -(std::int64_t{1} << 40), 1, 2, -1, 4, 2, 0, 1,
                                                         "srv")),
         "|-1099511627776|1|2|-1|4|2|false|true|srv"},
        {{"MSG_CHECK_CACHE_FILE_VALID_TYPE_call",
          {js(u"c1709"), ji(0), jl(-(std::int64_t{1} << 40)), ji(1), ji(2), jz(true), js(u"p"), js(u"f"), js(u"s"),
           ji(-1)}},
         reply_body(MsgBuild_CHECK_CACHE_FILE_VALID_RET_TYPE(PFLAG_PROC_RET, 1, 0)), "|1|0"},
        {{"MSG_SAVE_FILE_ON_LOG_TYPE_call",
          {js(u"c1710"), ji(0), ji(1), js(u"log"), js(u"term"), ji(2), jz(true), jz(false), jz(true)}},
         reply_body(MsgBuild_SAVE_FILE_ON_LOG_RET_TYPE(PFLAG_PROC_RET, 5, 1, 2, 3, 0)), "|5|1|2|3|0"},
        {{"MSG_GET_FILE_PTH_TYPE_call", {js(u"c1711"), ji(0), js(u"x")}},
         reply_body(MsgBuild_GET_FILE_PTH_RET_TYPE(PFLAG_PROC_RET, "c:\\x")), "|c:\\x"},
        {{"MSG_GET_ICON_FILES_LIST_TYPE_call", {js(u"c1713"), ji(0), ji(9)}},
         reply_body(MsgBuild_GET_ICON_FILES_LIST_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_GET_FILES_LIST_TYPE_call", {js(u"c1724"), ji(0), js(u""), js(u""), js(u"")}},
         reply_body(MsgBuild_GET_FILES_LIST_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_OPEN_NEXTSYS_TYPE_call", {js(u"c2203"), ji(0), js(u"app")}},
         reply_body(MsgBuild_OPEN_NEXTSYS_RET_TYPE(PFLAG_PROC_RET, -1)), "|255"},
        {{"MSG_TOOLBAR_KEYS_GET_TYPE_call", {js(u"c2600"), ji(0), js(u"keys")}},
         reply_body(MsgBuild_TOOLBAR_KEYS_GET_RET_TYPE(PFLAG_PROC_RET, 1)), "|1"},
        {{"MSG_COPY_TO_CLIPBOARD_TYPE_call", {js(u"c2700"), ji(0), ji(63), ji(-1), jnull()}},
         reply_body(MsgBuild_COPY_TO_CLIPBOARD_RET_TYPE(PFLAG_PROC_RET, 1, 0)), "|true|false"},
        {{"MSG_COPY_TO_CLIPBOARD_TYPE_call", {js(u"two"), ji(0), ji(0), ji(2), jints({5, 7})}},
         reply_body(MsgBuild_COPY_TO_CLIPBOARD_RET_TYPE(PFLAG_PROC_RET, 0, 1)), "|false|true"},
    };
    Session s;
    std::vector<Bytes> requests = answer(calls, s);
    expect_answered(calls, requests, s);
    ASSERT_EQ(requests.size(), calls.size());
    // Hand-encoded: three empty texts at offsets 0, 1 and 2; a table of no entries; the two
    // entries right after the 20-byte fixed part.
    const std::uint16_t call = FLAG_PROC_CALL;
    EXPECT_EQ(requests[8], Hand(17, 1724).u16(4, call).u16(8, 0).u16(10, 1).u16(12, 2).b);
    EXPECT_EQ(requests[11], Hand(20, 2700).u16(4, call).i32(8, 63).i32(12, -1).b);
    EXPECT_EQ(requests[12], Hand(28, 2700).u16(4, call).i32(12, 2).u16(16, 0).u16(18, 2).i32(20, 5).i32(24, 7).b);
    EXPECT_EQ(requests[3][16], 63);
    EXPECT_EQ(requests[1][22], 0xFF);
}

TEST_F(AnsweredCalls, AFileRequestAnsweredOutsideItsSetEndsWithThatFailure) {
    Session s;
    std::vector<Bytes> requests =
        answer({{{"MSG_FILE_REQ_TYPE_call", {js(u"ctx"), ji(0), ji(1), ji(2), ji(3), js(u"f"), ji(4)}},
                 Bytes{1, 0, 0, 0}, // Ret 1, by hand: the builder refuses it
                 ""}},
               s);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"MSG_FILE", "called", "threw"}),
              std::vector<std::string>{"threw|MSG_FILE_REQ_TYPE_call|729|Ret bad value|run-loop"});
}

TEST_F(QueueNatives, PrintingFileCopyAndClipboardNativesAtTheirEdges) {
    auto init_prt = [](std::int64_t graphic, std::int64_t exp_type) {
        return NativeCall{"MSG_INIT_PRT_RET_TYPE_put",
                          {ji(0), jd(1.5), jd(-2.0), ji(3), ji(4), ji(5), ji(6), ji(7), ji(8), ji(9), jz(true),
                           jz(false), jz(true), jz(false), ji(10), ji(11), ji(graphic), jz(true), jz(false),
                           jz(true), ji(exp_type)}};
    };
    auto copy_ret = [](std::int64_t code) {
        return NativeCall{"MSG_FILE_COPY_DATA_RET_TYPE_put", {ji(0), ji(code), ji(1)}};
    };
    auto face = [](std::int64_t type) {
        return NativeCall{"MSG_PRFONTFACENAMEATTR_RET_TYPE_put",
                          {ji(0), jd(1.0), jd(2.0), ji(3), ji(type), js(u"Arial"), ji(4)}};
    };
    auto copy_req = [](std::int64_t ret) {
        return NativeCall{"MSG_FILE_COPY_REQ_LOG_RET_TYPE_put",
                          {ji(0), jl(7), ji(1), ji(2), ji(ret), ji(3), jz(true), jz(false)}};
    };
    std::vector<jint> file(20000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<jint>(i % 251);
    auto piece = [&](JArg counts, std::int64_t offset) {
        return NativeCall{"MSG_FILE_COPY_DATA2_TYPE_put", {ji(0), ji(3), counts, ji(offset), jbs(file)}};
    };
    auto term = [](std::int64_t flags) {
        return NativeCall{"MSG_FILE_COPY_REQ_TERM_TYPE_call",
                          {jnull(), ji(0), ji(1), ji(2), ji(flags), ji(3), js(u"f"), js(u"p"), js(u"s"), jz(true),
                           jz(true)}};
    };
    const NativeCall calls[] = {
        init_prt(-1, 5), init_prt(1, -3), init_prt(0, 6), init_prt(2, 6),
        copy_ret(0), copy_ret(5), copy_ret(1), copy_ret(4), copy_ret(-5),
        face(255), face(256), face(-1),
        copy_req(-2), copy_req(1), copy_req(-3),
        piece(jints({-1}), 0), piece(jints({5000}), 19000), piece(jints({5000}), 20001),
        term(64), term(-1),
        {"MSG_CHECK_CACHE_FILE_VALID_TYPE_call",
         {jnull(), ji(0), jl(1), ji(2), ji(3), jz(false), jnull(), jnull(), js(u"s"), ji(4)}},
        {"MSG_COPY_TO_CLIPBOARD_TYPE_call", {jnull(), ji(0), ji(64), ji(0), jints({1})}},
        // The table is reserved before copyParams is tested: too many entries fail first.
        {"MSG_COPY_TO_CLIPBOARD_TYPE_call", {jnull(), ji(0), ji(64), ji(0), jints(std::vector<jint>(3782, 1))}},
    };
    set_calls(std::vector<NativeCall>(std::begin(calls), std::end(calls)));
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    auto threw = [](const std::string& native, const std::string& text) {
        return "threw|" + native + "|729|" + text + "|run-loop";
    };
    const std::string prt = "MSG_INIT_PRT_RET_TYPE_put", copy = "MSG_FILE_COPY_DATA_RET_TYPE_put",
                      fnt = "MSG_PRFONTFACENAMEATTR_RET_TYPE_put", log = "MSG_FILE_COPY_REQ_LOG_RET_TYPE_put",
                      data = "MSG_FILE_COPY_DATA2_TYPE_put", term_name = "MSG_FILE_COPY_REQ_TERM_TYPE_call",
                      clip = "MSG_COPY_TO_CLIPBOARD_TYPE_call";
    EXPECT_EQ(only(s.log, {"called", "threw", "counts"}),
              (std::vector<std::string>{
                  "called|" + prt + "|run-loop", threw(prt, "ExpType - bad value"),
                  threw(prt, "ExpType - bad value"), threw(prt, "Graphic - bad value"),
                  "called|" + copy + "|run-loop", "called|" + copy + "|run-loop",
                  threw(copy, "ErrorCode - bad value"), threw(copy, "ErrorCode - bad value"),
                  threw(copy, "ErrorCode - bad value"),
                  "called|" + fnt + "|run-loop", threw(fnt, "Type - bad value"), threw(fnt, "Type - bad value"),
                  "called|" + log + "|run-loop", threw(log, "Ret - bad value"), threw(log, "Ret - bad value"),
                  "counts|[15130]|run-loop", "called|" + data + "|run-loop",
                  "counts|[1000]|run-loop", "called|" + data + "|run-loop",
                  threw(data, "offset Buf must be between 0 and size"),
                  threw(term_name, "uiFlags - bad value"), threw(term_name, "uiFlags - bad value"),
                  threw("MSG_CHECK_CACHE_FILE_VALID_TYPE_call", "PthFileName can not be null"),
                  threw(clip, "copyParams - bad value"), threw(clip, "message size to big")}));
    ASSERT_EQ(got.size(), 7u);
    // Graphic -1 as 0xFF at 46, ExpType 5 at 50.
    double d1 = 1.5, d2 = -2.0;
    EXPECT_EQ(got[0], Hand(51, 1604).raw(8, &d1, 8).raw(16, &d2, 8).i32(24, 3).u16(28, 4).u16(30, 5).u16(32, 6)
                          .u16(34, 7).u16(36, 8).u16(38, 9).u8(40, 1).u8(42, 1).u8(44, 10).u8(45, 11).u8(46, 0xFF)
                          .u8(47, 1).u8(49, 1).u8(50, 5).b);
    EXPECT_EQ(got[1], Hand(13, 1707).i32(8, 0).u8(12, 1).b);
    EXPECT_EQ(got[2], Hand(13, 1707).i32(8, 5).u8(12, 1).b);
    EXPECT_EQ(got[3][28], 255);
    std::int64_t seven = 7;
    EXPECT_EQ(got[4], Hand(34, 1705).raw(8, &seven, 8).i32(16, 1).i32(20, 2).i32(24, -2).i32(28, 3).u8(32, 1).b);
    // The pieces: 15130 bytes from 0, then the last 1000 of the 20000.
    ASSERT_EQ(got[5].size(), 16u + 15130u);
    EXPECT_EQ(got[5][14] | got[5][15] << 8, 15130);
    EXPECT_EQ(got[5][16 + 15129], 15129 % 251);
    ASSERT_EQ(got[6].size(), 16u + 1000u);
    EXPECT_EQ(got[6], [&] {
        Hand h(16 + 1000, 1708);
        h.i32(8, 3).u16(12, 0).u16(14, 1000);
        for (int i = 0; i < 1000; ++i)
            h.u8(16 + i, static_cast<std::uint8_t>((19000 + i) % 251));
        return h.b;
    }());
}

TEST_F(QueueNatives, AFileSentToTheLogicInPiecesByTheJavaSide) {
    Bytes file(40000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    jclass c = queue_class();
    jbyteArray f = env->NewByteArray(static_cast<jsize>(file.size()));
    env->SetByteArrayRegion(f, 0, static_cast<jsize>(file.size()), reinterpret_cast<const jbyte*>(file.data()));
    env->SetStaticObjectField(c, env->GetStaticFieldID(c, "copyToLogic", "[B"), f);
    env->DeleteLocalRef(f);
    script({11, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"piece", "threw"}),
              (std::vector<std::string>{"piece|0|15130|run-loop", "piece|15130|15130|run-loop",
                                        "piece|30260|9740|run-loop"}));
    ASSERT_EQ(got.size(), 3u);
    Bytes joined;
    const std::uint16_t lengths[] = {15130, 15130, 9740};
    for (int k = 0; k < 3; ++k) {
        const Bytes& m = got[k];
        ASSERT_EQ(m[0] | m[1] << 8, 1708);
        EXPECT_EQ(m[8], 3);
        EXPECT_EQ(m[12] | m[13] << 8, 0);
        EXPECT_EQ(m[14] | m[15] << 8, lengths[k]);
        ASSERT_EQ(m.size(), 16u + lengths[k]);
        joined.insert(joined.end(), m.begin() + 16, m.end());
    }
    EXPECT_EQ(joined, file);
}

TEST_F(RunLoop, AReportPageOfTwoHundredElementsInThreeBatchesArrivesInItsOrder) {
    // Each element one message; the kinds and values vary with its place in the page.
    std::vector<Bytes> page;
    std::vector<std::string> want;
    for (int i = 0; i < 200; ++i) {
        std::string n = std::to_string(i);
        switch (i % 7) {
        case 0: {
            const std::int32_t text[] = {i, -i};
            std::uint32_t count = 2;
            page.push_back(sim::message(1647, 0, reply_body(MsgBuild_REP_DATA_TEXT_TYPE(0, i, &count, text, i & 1))));
            want.push_back("MSG_REP_DATA_TEXT_TYPE_get|" + n + "|[" + n + ", " + std::to_string(-i) + "]|" +
                           (i & 1 ? "true" : "false") + "|run-loop");
            break;
        }
        case 1:
            page.push_back(sim::message(1629, 0));
            want.push_back("MSG_REP_DATA_CR_MARK_TYPE_get|run-loop");
            break;
        case 2:
            page.push_back(sim::message(1630, 0));
            want.push_back("MSG_REP_DATA_LF_MARK_TYPE_get|run-loop");
            break;
        case 3:
            page.push_back(sim::message(1640, 0, reply_body(MsgBuild_REP_DATA_FONT_CHR_TYPE(0, i, i + 1, 1))));
            want.push_back("MSG_REP_DATA_FONT_CHR_TYPE_get|" + n + "|" + std::to_string(i + 1) + "|true|run-loop");
            break;
        case 4:
            page.push_back(sim::message(1665, 0, reply_body(MsgBuild_REP_DATA_TABLE_COL_CHR_TYPE(0, i, -1))));
            want.push_back("MSG_REP_DATA_TABLE_COL_CHR_TYPE_get|" + n + "|-1|run-loop");
            break;
        case 5:
            page.push_back(sim::message(1632, 0, reply_body(MsgBuild_REP_DATA_COLOR_CHR_TYPE(0, i, -i, 0x81))));
            want.push_back("MSG_REP_DATA_COLOR_CHR_TYPE_get|" + n + "|" + std::to_string(-i) + "|129|run-loop");
            break;
        default:
            page.push_back(sim::message(1660, 0, reply_body(MsgBuild_REP_DATA_TABLE_CHR_TYPE(0, i & 1))));
            want.push_back("MSG_REP_DATA_TABLE_CHR_TYPE_get|" + std::to_string(i & 1) + "|run-loop");
            break;
        }
    }
    set_bytes("testMessage", header(1200, 8)); // each batch answered at once
    script({4});
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        lp.send_batch(sim::pack_batch(std::vector<Bytes>(page.begin(), page.begin() + 70)));
        lp.send_batch(sim::pack_batch(std::vector<Bytes>(page.begin() + 70, page.begin() + 140)));
        lp.send_batch(sim::pack_batch(std::vector<Bytes>(page.begin() + 140, page.end())));
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"MSG_REP_DATA_"}), want);
}

TEST_F(QueueNatives, EveryReportCallReturnsAfterItsReplysHandler) {
    const std::vector<ReplyCall> calls = {
        {{"MSG_CALL_ALLWINTXTPRTFILES_TYPE_call", {js(u"c1606"), ji(0), ji(5)}},
         reply_body(MsgBuild_CALL_ALLWINTXTPRTFILES_RET_TYPE(PFLAG_PROC_RET, "drv", 1, 0)), "|drv|true|false"},
        {{"MSG_CALL_FILESREPCOPY_TYPE_call", {js(u"c1607"), ji(0), ji(-2)}},
         reply_body(MsgBuild_CALL_FILESREPCOPY_RET_TYPE(PFLAG_PROC_RET, "t", 1, 2, 3, -4, 5, 6, 7, 200, 9, 1, 0, -1,
                                                        1, 0, 1)),
         "|t|1|2|3|-4|5|6|7|200|9|true|false|-1|true|false|true"},
        {{"MSG_CALL_GETLASTPRTPATH_TYPE_call", {jnull(), ji(0)}},
         reply_body(MsgBuild_CALL_GETLASTPRTPATH_RET_TYPE(PFLAG_PROC_RET, "/p")), "|/p"},
        {{"MSG_CALL_LOADPRT_TYPE_call", {js(u"c1609"), ji(FLAG_PROC_RET), js(u"file.prt")}},
         reply_body(MsgBuild_CALL_LOADPRT_RET_TYPE(PFLAG_PROC_RET, "file.prt", 1, 1)), "|file.prt|true|true"},
        {{"MSG_CALL_GETLASTPRTFILE_TYPE_call", {js(u"c1610"), ji(0)}},
         reply_body(MsgBuild_CALL_GETLASTPRTFILE_RET_TYPE(PFLAG_PROC_RET, "last")), "|last"},
        {{"MSG_CALL_DEFPRTPARAMS_TYPE_call", {js(u"c1613"), ji(0), ji(1), ji(-1), ji(300), jz(true)}},
         reply_body(MsgBuild_CALL_DEFPRTPARAMS_RET_TYPE(PFLAG_PROC_RET, 1, 2, 255)), "|1|2|255"},
        {{"MSG_CALL_SETCURRENTPRTNAME_TYPE_call", {js(u"c1620"), ji(0), js(u"Drukarka ł")}},
         reply_body(MsgBuild_CALL_SETCURRENTPRTNAME_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_CALL_GETCURRENTPRTNAME_TYPE_call", {js(u"c1621"), ji(0)}},
         reply_body(MsgBuild_CALL_GETCURRENTPRTNAME_RET_TYPE(PFLAG_PROC_RET, "lp0", 3)), "|lp0|3"},
        {{"MSG_CALL_GETTEXTPRINTER_TYPE_call", {js(u"c1622"), ji(0), js(u"txt")}},
         reply_body(MsgBuild_CALL_GETTEXTPRINTER_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {{"MSG_CALL_REINDEX_BITMAP_TYPE_call", {js(u"c1625"), ji(0), ji(7)}},
         reply_body(MsgBuild_CALL_REINDEX_BITMAP_RET_TYPE(PFLAG_PROC_RET, 0)), "|false"},
        {{"MSG_CALL_READ_PAGE_TYPE_call", {js(u"c1628"), ji(0), ji(3), ji(65537)}},
         reply_body(MsgBuild_CALL_READ_PAGE_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {{"MSG_CALL_REINDEX_PAGES_TYPE_call", {js(u"c1648"), ji(0), ji(-1)}},
         reply_body(MsgBuild_CALL_REINDEX_PAGES_RET_TYPE(PFLAG_PROC_RET, 0)), "|false"},
        {{"MSG_CALL_READ_RAW_BITMAP_TYPE_call", {js(u"c1651"), ji(0), ji(1), ji(-2), ji(3)}},
         reply_body(MsgBuild_CALL_READ_RAW_BITMAP_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {{"MSG_CALL_REP_TEST_VER_TYPE_call", {js(u"c1653"), ji(0), ji(4)}},
         reply_body(MsgBuild_CALL_REP_TEST_VER_RET_TYPE(PFLAG_PROC_RET, 0, 1)), "|false|true"},
        {{"MSG_CALL_MARK_DELETE_TYPE_call", {js(u"c1654"), ji(0), ji(5)}},
         reply_body(MsgBuild_CALL_MARK_DELETE_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {{"MSG_CALL_REP_SEARCH_TYPE_call",
          {js(u"c1655"), ji(0), ji(1), ji(2), ji(3), ji(4), js(u""), jz(true), jz(false), jz(true)}},
         reply_body(MsgBuild_CALL_REP_SEARCH_RET_TYPE(PFLAG_PROC_RET, -1, 5, 6, 0, 1)), "|-1|5|6|false|true"},
    };
    ReplyRun r;
    ASSERT_NO_FATAL_FAILURE(run_reply_calls(calls, r, true));
    const std::vector<Bytes>& requests = r.requests;
    // Hand-encoded: a search with an empty text (28 bytes, the text at offset 0, its NUL at 27); a
    // page read whose 65537 keeps its low 16 bits; FLAG_PROC_RET kept beside FLAG_PROC_CALL; a
    // header alone.
    EXPECT_EQ(requests[15], Hand(28, 1655).u16(4, FLAG_PROC_CALL).i32(8, 1).i32(12, 2).i32(16, 3).u16(20, 4)
                                .u16(22, 0).u8(24, 1).u8(25, 0).u8(26, 1).u8(27, 0).b);
    EXPECT_EQ(requests[10], Hand(14, 1628).u16(4, FLAG_PROC_CALL).i32(8, 3).u16(12, 1).b);
    EXPECT_EQ(requests[3], Hand(19, 1609).u16(4, FLAG_PROC_CALL | FLAG_PROC_RET).u16(8, 0).text(10, "file.prt").b);
    EXPECT_EQ(requests[2], Hand(8, 1608).u16(4, FLAG_PROC_CALL).b);
}

TEST_F(QueueNatives, EveryCallNativeOfTheDebuggerSettingsAndBreakpointsReturnsAfterItsReplysHandler) {
    const std::int32_t bp_number[] = {3, 5}, bp_pos[] = {10, 20};
    std::uint32_t two = 2, none = 0;
    std::int8_t fml[32] = {}, var[254] = {};
    fml[0] = -128;
    var[253] = -1;
    std::string fml_text = "[128", var_text = "[0";
    for (int i = 1; i < 32; ++i)
        fml_text += ", 0";
    for (int i = 1; i < 253; ++i)
        var_text += ", 0";
    fml_text += "]";
    var_text += ", 255]";
    const std::vector<ReplyCall> calls = {
        {{"MSG_TRACE_GET_INI_TYPE_call", {js(u"c4003"), ji(0)}},
         reply_body(MsgBuild_TRACE_GET_INI_RET_TYPE(PFLAG_PROC_RET, 1, 2, 3, 4, 5, "Mono", 1, 0, 1, 0, 1, 3, 1, 0)), "|1|2|3|4|5|Mono|true|false|true|false|true|3|true|false"},
        {{"MSG_TRACE_SET_INI_TYPE_call", {js(u"c4004"), ji(0), ji(40041), ji(-2007), ji(40043), ji(-4007), ji(40045), js(u"fo6"), jz(true), jz(false), jz(true), jz(false), jz(true), ji(3), jz(true), jz(false)}},
         reply_body(MsgBuild_TRACE_SET_INI_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_WATCH_INI_TYPE_call", {js(u"c4005"), ji(0)}},
         reply_body(MsgBuild_TRACE_WATCH_INI_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_WATCH_CHANGE_TYPE_call", {js(u"c4006"), ji(0), ji(40061), js(u"st2")}},
         reply_body(MsgBuild_TRACE_WATCH_CHANGE_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_WATCH_REDRAW_TYPE_call", {js(u"c4007"), ji(0)}},
         reply_body(MsgBuild_TRACE_WATCH_REDRAW_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_WATCH_DEL_TYPE_call", {js(u"c4009"), ji(0), ji(40091)}},
         reply_body(MsgBuild_TRACE_WATCH_DEL_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_WATCH_CALCULATE_TYPE_call", {js(u"c4010"), ji(0), js(u"st1"), jz(false), jz(true)}},
         reply_body(MsgBuild_TRACE_WATCH_CALCULATE_RET_TYPE(PFLAG_PROC_RET, "42")), "|42"},
        {{"MSG_TRACE_DYNAMIC_FORMULA_REQ_TYPE_call", {js(u"c4020"), ji(0), ji(40201)}},
         reply_body(MsgBuild_TRACE_DYNAMIC_FORMULA_REQ_RET_TYPE(PFLAG_PROC_RET, 9)), "|9"},
        {{"MSG_TRACE_FILE_FORMULA_REQ_TYPE_call", {js(u"c4022"), ji(0), ji(40221), js(u"fo2"), js(u"fi3")}},
         reply_body(MsgBuild_TRACE_FILE_FORMULA_REQ_RET_TYPE(PFLAG_PROC_RET, 1, 2, 11, 4, "T", "F", 1)), "|1|2|11|4|T|F|true"},
        {{"MSG_TRACE_SPIS_NUMBER_REQ_TYPE_call", {js(u"c4024"), ji(0), ji(40241)}},
         reply_body(MsgBuild_TRACE_SPIS_NUMBER_REQ_RET_TYPE(PFLAG_PROC_RET, 4, "S-1")), "|4|S-1"},
        {{"MSG_TRACE_SPIS_REVISIONS_REQ_TYPE_call", {js(u"c4026"), ji(0), js(u"fi1"), jz(false)}},
         reply_body(MsgBuild_TRACE_SPIS_REVISIONS_REQ_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_COMPARE_WITH_LAST_REV_TYPE_call", {js(u"c4028"), ji(0), ji(40281), js(u"fo2"), js(u"fi3"), jz(false)}},
         reply_body(MsgBuild_TRACE_COMPARE_WITH_LAST_REV_RET_TYPE(PFLAG_PROC_RET, 1, 2, 3, 4, 1, 0)), "|1|2|3|4|true|false"},
        {{"MSG_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_TYPE_call", {js(u"c4030"), ji(0), ji(40301)}},
         reply_body(MsgBuild_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_RET_TYPE(PFLAG_PROC_RET, 1, -1, 1, 255, &two, bp_number, bp_pos)), "|1|-1|true|255|[3, 5]|[10, 20]"},
        {{"MSG_TRACE_FILE_FORMULA_BPOINTS_REQ_TYPE_call", {js(u"c4031"), ji(0), js(u"fo1"), js(u"fi2")}},
         reply_body(MsgBuild_TRACE_FILE_FORMULA_BPOINTS_REQ_RET_TYPE(PFLAG_PROC_RET, 2, 7, 0, 0, &none, nullptr, nullptr)), "|2|7|false|0|[]|[]"},
        {{"MSG_TRACE_ADD_FORMULA_BP_ON_STACK_TYPE_call", {js(u"c4032"), ji(0), ji(40321), ji(-2007)}},
         reply_body(MsgBuild_TRACE_ADD_FORMULA_BP_ON_STACK_RET_TYPE(PFLAG_PROC_RET, 5)), "|5"},
        {{"MSG_TRACE_DEL_FORMULA_BP_ON_STACK_TYPE_call", {js(u"c4033"), ji(0), ji(40331), ji(-2007)}},
         reply_body(MsgBuild_TRACE_DEL_FORMULA_BP_ON_STACK_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GET_FORMULA_BP_ON_STACK_TYPE_call", {js(u"c4034"), ji(0), ji(40341), ji(-2007)}},
         reply_body(MsgBuild_TRACE_GET_FORMULA_BP_ON_STACK_RET_TYPE(PFLAG_PROC_RET, "a>1")), "|a>1"},
        {{"MSG_TRACE_SET_FORMULA_BP_ON_STACK_TYPE_call", {js(u"c4035"), ji(0), ji(40351), ji(-2007), js(u"fo3")}},
         reply_body(MsgBuild_TRACE_SET_FORMULA_BP_ON_STACK_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_DEL_ALL_FBP_TYPE_call", {jnull(), ji(0)}},
         reply_body(MsgBuild_TRACE_DEL_ALL_FBP_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_DEL_ALL_FBP_ON_FSTACK_TYPE_call", {js(u"c4037"), ji(0), ji(40371)}},
         reply_body(MsgBuild_TRACE_DEL_ALL_FBP_ON_FSTACK_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GO_TO_CURSOR_FBP_ON_STACK_TYPE_call", {js(u"c4038"), ji(0), ji(40381), ji(-2007)}},
         reply_body(MsgBuild_TRACE_GO_TO_CURSOR_FBP_ON_STACK_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GO_TO_NEXT_LINE_TYPE_call", {js(u"c4039"), ji(0), ji(2)}},
         reply_body(MsgBuild_TRACE_GO_TO_NEXT_LINE_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GET_COMMENT_TAB_FROM_STACK_TYPE_call", {js(u"c4040"), ji(0), ji(40401), js(u"fi2")}},
         reply_body(MsgBuild_TRACE_GET_COMMENT_TAB_FROM_STACK_RET_TYPE(PFLAG_PROC_RET, 6)), "|6"},
        {{"MSG_TRACE_COMMENT_REQ_TYPE_call", {js(u"c4042"), ji(0), ji(40421), ji(-2007), ji(40423), js(u"fi4")}},
         reply_body(MsgBuild_TRACE_COMMENT_REQ_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_ADD_FORMULA_BP_TYPE_call", {js(u"c4044"), ji(0), ji(40441), js(u"F"), js(u"X.TXT")}},
         reply_body(MsgBuild_TRACE_ADD_FORMULA_BP_RET_TYPE(PFLAG_PROC_RET, 7)), "|7"},
        {{"MSG_TRACE_DEL_FORMULA_BP_TYPE_call", {js(u"c4045"), ji(0), ji(40451), js(u"fo2"), js(u"fi3")}},
         reply_body(MsgBuild_TRACE_DEL_FORMULA_BP_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GET_FORMULA_BP_VAR_TYPE_call", {js(u"c4046"), ji(0), ji(40461), js(u"fo2"), js(u"fi3")}},
         reply_body(MsgBuild_TRACE_GET_FORMULA_BP_VAR_RET_TYPE(PFLAG_PROC_RET, "v")), "|v"},
        {{"MSG_TRACE_SET_FORMULA_BP_VAR_TYPE_call", {js(u"c4047"), ji(0), ji(40471), js(u"fo2"), js(u"fi3"), js(u"fo4")}},
         reply_body(MsgBuild_TRACE_SET_FORMULA_BP_VAR_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GO_TO_CURSOR_FBP_TYPE_call", {js(u"c4048"), ji(0), ji(40481), js(u"fo2"), js(u"fi3")}},
         reply_body(MsgBuild_TRACE_GO_TO_CURSOR_FBP_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_DEL_ALL_FBP_ON_SEL_BUF_TYPE_call", {js(u"c4049"), ji(0), js(u"fo1"), js(u"fi2")}},
         reply_body(MsgBuild_TRACE_DEL_ALL_FBP_ON_SEL_BUF_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GET_FML_BREAKPOINTS_TYPE_call", {js(u"c4052"), ji(0)}},
         reply_body(MsgBuild_TRACE_GET_FML_BREAKPOINTS_RET_TYPE(PFLAG_PROC_RET, 32, fml)), "|" + fml_text + ""},
        {{"MSG_TRACE_GET_VAR_BREAKPOINTS_TYPE_call", {js(u"c4053"), ji(0)}},
         reply_body(MsgBuild_TRACE_GET_VAR_BREAKPOINTS_RET_TYPE(PFLAG_PROC_RET, 254, var)), "|" + var_text + ""},
        {{"MSG_TRACE_GET_BP_TEXT_TYPE_call", {js(u"c4054"), ji(0), ji(40541), ji(-2007)}},
         reply_body(MsgBuild_TRACE_GET_BP_TEXT_RET_TYPE(PFLAG_PROC_RET, "bp")), "|bp"},
        {{"MSG_TRACE_DEL_SELECTED_BP_TYPE_call", {js(u"c4055"), ji(0), ji(40551), ji(-2007)}},
         reply_body(MsgBuild_TRACE_DEL_SELECTED_BP_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GET_BP_TEXT_FOR_EDIT_TYPE_call", {js(u"c4056"), ji(0), ji(40561)}},
         reply_body(MsgBuild_TRACE_GET_BP_TEXT_FOR_EDIT_RET_TYPE(PFLAG_PROC_RET, "ed")), "|ed"},
        {{"MSG_TRACE_CHANGE_VAR_BREAK_POINT_TYPE_call", {js(u"c4057"), ji(0), ji(40571), js(u"co2")}},
         reply_body(MsgBuild_TRACE_CHANGE_VAR_BREAK_POINT_RET_TYPE(PFLAG_PROC_RET, 1, "info")), "|1|info"},
        {{"MSG_TRACE_GET_BP_TEXT_NMB_TYPE_call", {js(u"c4058"), ji(0), ji(40581)}},
         reply_body(MsgBuild_TRACE_GET_BP_TEXT_NMB_RET_TYPE(PFLAG_PROC_RET, "c")), "|c"},
        {{"MSG_TRACE_SET_BP_TEXT_NMB_TYPE_call", {js(u"c4059"), ji(0), ji(40591), js(u"co2")}},
         reply_body(MsgBuild_TRACE_SET_BP_TEXT_NMB_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GET_TRACE_SEQ_BEG_TYPE_call", {js(u"c4060"), ji(0)}},
         reply_body(MsgBuild_TRACE_GET_TRACE_SEQ_BEG_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {{"MSG_TRACE_GET_TRACE_EXEC_IGNORE_TYPE_call", {js(u"c4061"), ji(0)}},
         reply_body(MsgBuild_TRACE_GET_TRACE_EXEC_IGNORE_RET_TYPE(PFLAG_PROC_RET, 0)), "|false"},
        {{"MSG_TRACE_SET_TRACE_SEQ_BEG_TYPE_call", {js(u"c4062"), ji(0), jz(true)}},
         reply_body(MsgBuild_TRACE_SET_TRACE_SEQ_BEG_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_SET_TRACE_EXEC_IGNORE_TYPE_call", {js(u"c4063"), ji(0), jz(true)}},
         reply_body(MsgBuild_TRACE_SET_TRACE_EXEC_IGNORE_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_SAVE_TYPE_call", {js(u"c4064"), ji(0)}},
         reply_body(MsgBuild_TRACE_SAVE_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_LOAD_TYPE_call", {js(u"c4065"), ji(0), ji(40651)}},
         reply_body(MsgBuild_TRACE_LOAD_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_FILE_FORMULA_SYNCH_TYPE_call", {js(u"c4070"), ji(0), js(u"fo1"), js(u"fi2")}},
         reply_body(MsgBuild_TRACE_FILE_FORMULA_SYNCH_RET_TYPE(PFLAG_PROC_RET, 1, 2, 0, 3, "", "fa", 0)), "|1|2|0|3||fa|false"},
        {{"MSG_TRACE_GET_REPORT_FROM_STACK_TYPE_call", {js(u"c4071"), ji(0), ji(40711), js(u"fi2")}},
         reply_body(MsgBuild_TRACE_GET_REPORT_FROM_STACK_RET_TYPE(PFLAG_PROC_RET, 77)), "|77"},
        {{"MSG_TRACE_ADD_REP_BREAK_TYPE_call", {js(u"c4073"), ji(0), ji(40731), js(u"fi2"), jz(true)}},
         reply_body(MsgBuild_TRACE_ADD_REP_BREAK_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_GET_REP_BREAKPOINTS_TYPE_call", {js(u"c4075"), ji(0)}},
         reply_body(MsgBuild_TRACE_GET_REP_BREAKPOINTS_RET_TYPE(PFLAG_PROC_RET, 3)), "|3"},
    };
    ReplyRun r;
    ASSERT_NO_FATAL_FAILURE(run_reply_calls(calls, r));
    // Hand-encoded: 16 + 2 + 6 bytes, FormulaName at offset 0 and FileName at 2 of the variable
    // area.
    EXPECT_EQ(r.sent["MSG_TRACE_ADD_FORMULA_BP_TYPE_call"],
              Hand(24, 4044).u16(4, FLAG_PROC_CALL).i32(8, 40441).u16(12, 0).u16(14, 2)
                  .text(16, "F").text(18, "X.TXT").b);
}

TEST_F(QueueNatives, DebuggerNativesAtTheEdgesOfTheirChecks) {
    const std::string set_ini = "MSG_TRACE_SET_INI_TYPE_call", next_line = "MSG_TRACE_GO_TO_NEXT_LINE_TYPE_call",
                      get_ini = "MSG_TRACE_GET_INI_TYPE_call";
    auto ini = [&](std::int64_t tabs) {
        return NativeCall{set_ini, {js(u"c"), ji(0), ji(1), ji(2), ji(3), ji(4), ji(5), js(u"f"), jz(true), jz(true),
                                    jz(true), jz(true), jz(true), ji(tabs), jz(true), jz(true)}};
    };
    set_calls({ini(4), ini(-1), {next_line, {js(u"c"), ji(0), ji(-1)}}, {next_line, {js(u"c"), ji(0), ji(3)}},
               {"MSG_TRACE_SET_FORMULA_BP_VAR_TYPE_call", {js(u"c"), ji(0), ji(1), js(u"F"), jnull(), js(u"x")}},
               {"MSG_TRACE_ACTIVATE_RET_TYPE_put", {ji(0), ji(7), jints({1, 2, 3}), jz(true)}},
               {"MSG_TRACE_ACTIVATE_RET_TYPE_put", {ji(0), ji(7), jnull(), jz(true)}},
               {get_ini, {js(u"four"), ji(0)}}, {get_ini, {js(u"three"), ji(0)}}});
    script({9, 0});
    std::vector<Bytes> requests;
    // The settings reply with TabsStyle at 35 (body offset 27): 4, then 3.
    auto reply = [](std::uint8_t tabs) {
        Bytes body(31, 0); // FontName at offset 0 of the variable area: the empty text
        body[27] = tabs;
        return body;
    };
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        std::vector<Bytes> got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
        for (std::uint8_t tabs : {4, 3}) {
            if (got.size() != 1)
                return;
            requests.push_back(got[0]);
            got = without_filler(
                lp.send_batch(sim::pack_batch({sim::message(4003, FLAG_PROC_RET, reply(tabs))})).messages);
        }
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"called", "threw", "MSG_TRACE"}),
              (std::vector<std::string>{
                  "threw|" + set_ini + "|729|TabsStyle - bad value|run-loop",
                  "threw|" + set_ini + "|729|TabsStyle - bad value|run-loop",
                  "threw|" + next_line + "|729|StopPoint - bad value|run-loop",
                  "threw|" + next_line + "|729|StopPoint - bad value|run-loop",
                  "threw|MSG_TRACE_SET_FORMULA_BP_VAR_TYPE_call|729|FileName can not be null|run-loop",
                  "threw|MSG_TRACE_ACTIVATE_RET_TYPE_put|729|size TabFilterValues must be 4|run-loop",
                  "threw|MSG_TRACE_ACTIVATE_RET_TYPE_put|729|TabFilterValues can not be null|run-loop",
                  "threw|" + get_ini + "|729|TabsStyle bad value|run-loop",
                  "MSG_TRACE_GET_INI_RET_TYPE_ret|three|0|0|0|0|0||false|false|false|false|false|3|false|false|run-loop",
                  "called|" + get_ini + "|run-loop"}));
    // Nothing refused was sent: the two settings requests are the only ones.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], Hand(8, 4003).u16(4, FLAG_PROC_CALL).b);
}

TEST_F(QueueNatives, TraceRepliesTheirFourFilterValuesAndALoadedBlockAtItsLimit) {
    std::vector<jint> data(20000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<jint>(i * 7 % 256);
    set_calls({{"MSG_TRACE_ACTIVATE_RET_TYPE_put", {ji(0), ji(7), jints({1, -2, 3, 0x01020304}), jz(true)}},
               {"MSG_TRACE_LOAD_DATA_RET_TYPE_put", {ji(0), jz(false), jints({20000}), ji(0), jbs(data)}},
               {"MSG_TRACE_LOAD_DATA_RET_TYPE_put", {ji(0), jz(true), jints({-1}), ji(19990), jbs(data)}}});
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"called", "threw", "counts"}),
              (std::vector<std::string>{"counts|[1, -2, 3, 16909060]|run-loop",
                                        "called|MSG_TRACE_ACTIVATE_RET_TYPE_put|run-loop",
                                        "counts|[15132]|run-loop", "called|MSG_TRACE_LOAD_DATA_RET_TYPE_put|run-loop",
                                        "counts|[10]|run-loop", "called|MSG_TRACE_LOAD_DATA_RET_TYPE_put|run-loop"}));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], Hand(29, 4002).i32(8, 7).i32(12, 1).i32(16, -2).i32(20, 3).u8(24, 4).u8(25, 3).u8(26, 2)
                          .u8(27, 1).u8(28, 1).b);
    ASSERT_EQ(got[1].size(), 15146u);
    EXPECT_EQ(got[1][10] | got[1][11] << 8, 0);
    EXPECT_EQ(got[1][12] | got[1][13] << 8, 15132);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{15131}})
        EXPECT_EQ(got[1][14 + i], static_cast<std::uint8_t>(data[i])) << i;
    Hand last(24, 4067);
    last.u8(8, 1).u16(12, 10);
    for (std::size_t i = 0; i < 10; ++i)
        last.u8(14 + i, static_cast<std::uint8_t>(data[19990 + i]));
    EXPECT_EQ(got[2], last.b);
}

namespace {

// The arguments of MSG_COND_EDIT_EXECDLG_CALL_TYPE_call after the context object: the flags, the
// number, the condition's name, the nine columns of Fileds, Ret and the last byte.
std::vector<JArg> condition(std::vector<JArg> columns, std::int64_t ret = 0) {
    std::vector<JArg> a{js(u"c2981"), ji(0), ji(7), js(u"cn")};
    a.insert(a.end(), columns.begin(), columns.end());
    a.push_back(ji(ret));
    a.push_back(ji(255));
    return a;
}

// Fileds of `n` entries, every value accepted; `texts` fills both String columns.
std::vector<JArg> fields(std::size_t n, const std::u16string& text = u"v") {
    std::vector<jint> zeros(n, 0);
    return {jds(std::vector<double>(n, 0.5)), jints(zeros), jss(std::vector<std::u16string>(n, text)),
            jss(std::vector<std::u16string>(n, text)), jints(zeros), jints(zeros), jints(zeros), jints(zeros),
            jints(zeros)};
}

// The arguments of MSG_TEMPCOL_EXECDLG_DATA_TYPE_call with `n` entries titled `title`.
std::vector<JArg> column_dialog(std::size_t n, std::vector<std::u16string> titles) {
    std::vector<jint> ones(n, 1);
    return {js(u"c2955"), ji(0), ji(9), jds(std::vector<double>(n, 1.5)), jints(ones), jints(ones), jints(ones),
            jints(ones), jss(std::move(titles)), ji(1), ji(2)};
}

} // namespace

TEST_F(QueueNatives, TheTableDialogCallsReturnAfterTheirReplysHandler) {
    const std::vector<ReplyCall> calls = {
        {{"MSG_TEMPNDX_EXECDLG_DATA_TYPE_call", {js(u"c2404"), ji(0), jints({5, -6}), jints({1, 0}), ji(2)}},
         reply_body(MsgBuild_TEMPNDX_EXECDLG_DATA_RET_TYPE(PFLAG_PROC_RET, 2)), "|2"},
        {{"MSG_TEMPNDX_EXECDLG_DATA_TYPE_call", {jnull(), ji(0), jints({}), jnull(), ji(1)}},
         reply_body(MsgBuild_TEMPNDX_EXECDLG_DATA_RET_TYPE(PFLAG_PROC_RET, -1)), "|255"},
        {{"MSG_TEMPCOL_EXECDLG_DATA_TYPE_call",
          {js(u"c2955"), ji(0), ji(9), jds({0.5, 1.25, 2.0}), jints({1, 2, 3}), jints({80, 65535, 7}),
           jints({2, 0, 1}), jints({1, 0, 1}), jss({u"A", u"Bł", u""}), ji(1), ji(2)}},
         reply_body(MsgBuild_TEMPCOL_EXECDLG_DATA_RET_TYPE(PFLAG_PROC_RET, 1)), "|1"},
        {{"MSG_COND_EDIT_EXECDLG_CALL_TYPE_call",
          condition({jds({1.5, -2.0}), jints({10, 11}), jss({u"p1", u"p2"}), jss({u"c1", u"c2"}), jints({0, 6}),
                     jints({10, 3}), jints({1, 0}), jints({2, 0}), jints({0, 1})},
                    4)},
         reply_body(MsgBuild_COND_EDIT_EXECDLG_CALL_RET_TYPE(PFLAG_PROC_RET, 1, -4)), "|true|-4"},
    };
    ReplyRun r;
    ASSERT_NO_FATAL_FAILURE(run_reply_calls(calls, r));
    const std::vector<Bytes>& requests = r.requests;
    // Hand-encoded: an index dialog of no fields (13 bytes of fixed part, 3 of padding, the table
    // at offset 3 with no entries); a condition of two fields: its table right after the fixed
    // part, the name after the table, then both pattern values, then both compare values.
    EXPECT_EQ(requests[1], Hand(16, 2404).u16(4, FLAG_PROC_CALL).u16(8, 3).u16(10, 0).u8(12, 1).b);
    const Bytes golden = {
        0xA5, 0x0B, 83, 0, 0x08, 0, 0, 0,          // number 2981, size 83, FLAG_PROC_CALL
        7, 0, 0, 0, 48, 0, 0, 0, 2, 0, 4, 255,     // 7; the name at 48; the table at 0, 2 entries; Ret 4
        0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 10, 0, 0, 0, // entry 0: 1.5, 10
        51, 0, 57, 0, 0, 10, 1, 2, 0, 0, 0, 0,     //   pattern at 51, compare at 57, the five bytes
        0, 0, 0, 0, 0, 0, 0, 0xC0, 11, 0, 0, 0,    // entry 1: -2.0, 11
        54, 0, 60, 0, 6, 3, 0, 0, 1, 0, 0, 0,      //   pattern at 54, compare at 60
        'c', 'n', 0, 'p', '1', 0, 'p', '2', 0, 'c', '1', 0, 'c', '2', 0};
    EXPECT_EQ(requests[3], golden);
}

TEST_F(QueueNatives, TheTableDialogCallsAtTheirEdges) {
    auto condition_with = [](std::size_t column, std::vector<jint> values, std::int64_t ret = 0) {
        std::vector<JArg> f = fields(values.size());
        f[column] = jints(std::move(values));
        return NativeCall{"MSG_COND_EDIT_EXECDLG_CALL_TYPE_call", condition(f, ret)};
    };
    std::vector<JArg> short_logic = fields(2);
    short_logic[8] = jints({0});
    std::vector<JArg> first_null = fields(631);
    first_null[2].texts[0] = kNullText;
    std::vector<JArg> no_name = condition(fields(1));
    no_name[3] = jnull();
    std::vector<std::u16string> third_null{u"a", u"b", kNullText};
    std::vector<std::u16string> many(757, u"a");
    many[0] = kNullText;
    struct Case {
        NativeCall call;
        std::string text;
    };
    const Case cases[] = {
        {{"MSG_TEMPNDX_EXECDLG_DATA_TYPE_call", {js(u"x"), ji(0), jints({1}), jints({1}), ji(3)}}, "Ret - bad value"},
        {{"MSG_TEMPNDX_EXECDLG_DATA_TYPE_call", {js(u"x"), ji(0), jnull(), jnull(), ji(-1)}}, "Ret - bad value"},
        // The table's room is refused before Ret is tested: 1 + 1892 * 8 passes 15133.
        {{"MSG_TEMPNDX_EXECDLG_DATA_TYPE_call",
          {js(u"x"), ji(0), jints(std::vector<jint>(1892, 1)), jints(std::vector<jint>(1892, 1)), ji(3)}},
         "message size to big"},
        {condition_with(5, {10, 7}), "Fileds_PatternOperator[1] - bad value"},
        {condition_with(5, {9}), "Fileds_PatternOperator[0] - bad value"},
        {condition_with(5, {0, 0, -1}), "Fileds_PatternOperator[2] - bad value"},
        // The byte columns in their order, each after the texts; Ret after them all.
        {[&] {
             NativeCall c = condition_with(4, {0, 7}, 5);
             c.args[4 + 5] = jints({11, 0});
             return c;
         }(),
         "Fileds_CompareOperator[1] - bad value"},
        {condition_with(6, {1, 2}), "Fileds_IsPatternCaseSensitive[1] - bad value"},
        {condition_with(7, {3}), "Fileds_ValueCond[0] - bad value"},
        {condition_with(8, {0, 1, 2}, 5), "Fileds_Logic[2] - bad value"},
        {condition_with(8, {1}, 5), "Ret - bad value"},
        {{"MSG_COND_EDIT_EXECDLG_CALL_TYPE_call", condition(short_logic)},
         "size Fileds_Logic must be equal to size Fileds_ValueCond"},
        {{"MSG_COND_EDIT_EXECDLG_CALL_TYPE_call", no_name}, "CondNameTxt can not be null"},
        // 631 * 24 passes 15126: refused before the null first pattern value is read.
        {{"MSG_COND_EDIT_EXECDLG_CALL_TYPE_call", condition(first_null)}, "message size to big"},
        {{"MSG_COND_EDIT_EXECDLG_CALL_TYPE_call", condition(fields(2, kNullText))},
         "Fileds_PatternValue[0] can not be null"},
        {{"MSG_TEMPCOL_EXECDLG_DATA_TYPE_call", column_dialog(3, third_null)},
         "ColFieldShortDesc_ColTitle[2] can not be null"},
        // 2 + 757 * 20 passes 15128: refused before any title is read (the first is null).
        {{"MSG_TEMPCOL_EXECDLG_DATA_TYPE_call", column_dialog(757, many)}, "message size to big"},
        // 2 + 756 * 20 fits; the titles share the 6 bytes left.
        {{"MSG_TEMPCOL_EXECDLG_DATA_TYPE_call", column_dialog(756, std::vector<std::u16string>(756, u"a"))},
         "message size to big"},
    };
    std::vector<NativeCall> natives;
    std::vector<std::string> want;
    for (const Case& c : cases) {
        natives.push_back(c.call);
        want.push_back("threw|" + c.call.name + "|729|" + c.text + "|run-loop");
    }
    set_calls(natives);
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"threw", "called"}), want);
    EXPECT_EQ(got.size(), 0u); // nothing was sent
}

TEST_F(QueueNatives, EveryCallNativeOfTheVariableAndFormulaTreesReturnsAfterItsReplysHandler) {
    const std::int8_t dict_text[] = {0x41, 0, -23}, dict_type[] = {1, -1};
    const std::vector<ReplyCall> calls = {
        {{"MSG_TRACE_VAR_WND_INIT_TYPE_call", {js(u"c4101"), ji(0)}},
         reply_body(MsgBuild_TRACE_VAR_WND_INIT_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_TREE_ITEM_UPDATE_TYPE_call", {js(u"c4104"), ji(0), ji(41041), ji(4), jnull(), js(u"")}},
         reply_body(MsgBuild_TRACE_VAR_TREE_ITEM_UPDATE_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_TREE_SET_VAR_BP_TYPE_call", {js(u"c4106"), ji(0), ji(41061), ji(15), ji(4), jints({4, -4, 70000}), js(u"it5")}},
         reply_body(MsgBuild_TRACE_VAR_TREE_SET_VAR_BP_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_TREE_DEL_VAR_BP_TYPE_call", {js(u"c4107"), ji(0), ji(41071), ji(4), jints({3, -3, 70000}), js(u"it4")}},
         reply_body(MsgBuild_TRACE_VAR_TREE_DEL_VAR_BP_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_BP_EDIT_GET_TEXT_TYPE_call", {js(u"c4108"), ji(0), ji(41081), ji(4), jints({3, -3, 70000}), js(u"it4")}},
         reply_body(MsgBuild_TRACE_VAR_BP_EDIT_GET_TEXT_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_TREE_DEL_ONE_VAR_BP_TYPE_call", {js(u"c4113"), ji(0), ji(41131), ji(-2007), ji(4), jints({4, -4, 70000}), js(u"it5")}},
         reply_body(MsgBuild_TRACE_VAR_TREE_DEL_ONE_VAR_BP_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_BP_EDIT_NEXT_TYPE_call", {js(u"c4114"), ji(0), ji(41141), ji(-2007), ji(4), jints({4, -4, 70000})}},
         reply_body(MsgBuild_TRACE_VAR_BP_EDIT_NEXT_RET_TYPE(PFLAG_PROC_RET, 1)), "|1"},
        {{"MSG_TRACE_VAR_BP_EDIT_PREV_TYPE_call", {js(u"c4115"), ji(0), ji(41151), ji(-2007), ji(4), jints({4, -4, 70000})}},
         reply_body(MsgBuild_TRACE_VAR_BP_EDIT_PREV_RET_TYPE(PFLAG_PROC_RET, -2)), "|-2"},
        {{"MSG_TRACE_VAR_BP_EDIT_DEL_TYPE_call", {js(u"c4116"), ji(0), ji(41161), ji(-2007), ji(4), jints({4, -4, 70000})}},
         reply_body(MsgBuild_TRACE_VAR_BP_EDIT_DEL_RET_TYPE(PFLAG_PROC_RET, 3)), "|3"},
        {{"MSG_TRACE_VAR_BP_EDIT_SET_TYPE_call", {js(u"c4117"), ji(0), ji(41171), ji(-2007), ji(4), js(u"co4"), jints({5, -5, 70000})}},
         reply_body(MsgBuild_TRACE_VAR_BP_EDIT_SET_RET_TYPE(PFLAG_PROC_RET, 4)), "|4"},
        {{"MSG_TRACE_VAR_TREE_DEL_ALL_VAR_BP_TYPE_call", {js(u"c4118"), ji(0), ji(41181), ji(4), js(u"it3"), jints({4, -4, 70000})}},
         reply_body(MsgBuild_TRACE_VAR_TREE_DEL_ALL_VAR_BP_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_BP_TYPE_ALL_DEL_TYPE_call", {js(u"c4119"), ji(0), ji(15)}},
         reply_body(MsgBuild_TRACE_VAR_BP_TYPE_ALL_DEL_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_TREE_BP_ADD_TYPE_call", {js(u"c4120"), ji(0), ji(3), ji(-2007), ji(41203), ji(4), jints({5, -5, 70000}), js(u"it6")}},
         reply_body(MsgBuild_TRACE_VAR_TREE_BP_ADD_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_TREE_BP_EDIT_TYPE_call", {js(u"c4121"), ji(0), ji(41211), ji(-2007), ji(4), jints({4, -4, 70000})}},
         reply_body(MsgBuild_TRACE_VAR_TREE_BP_EDIT_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_VAR_ADD2WATCH_TYPE_call", {js(u"c4122"), ji(0), ji(41221), ji(-2007), ji(4), jints({4, -4, 70000}), js(u"it5")}},
         reply_body(MsgBuild_TRACE_VAR_ADD2WATCH_RET_TYPE(PFLAG_PROC_RET, "w")), "|w"},
        {{"MSG_TRACE_SAVE_DICT_TYPE_call", {js(u"c4123"), ji(0), jints({65, 322}), jz(true)}},
         reply_body(MsgBuild_TRACE_SAVE_DICT_RET_TYPE(PFLAG_PROC_RET, 3, dict_text, 2, dict_type)), "|[65, 0, 233]|[1, 255]"},
        {{"MSG_TRACE_FML_TREE_INIT_DLG_TYPE_call", {jnull(), ji(0)}},
         reply_body(MsgBuild_TRACE_FML_TREE_INIT_DLG_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_FML_TREE_GET_SUBITEMS_TYPE_call", {js(u"c4202"), ji(0), js(u"na1"), ji(-2007)}},
         reply_body(MsgBuild_TRACE_FML_TREE_GET_SUBITEMS_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_FML_TREE_ADD_FILE_TYPE_call", {js(u"c4203"), ji(0), js(u"fi1")}},
         reply_body(MsgBuild_TRACE_FML_TREE_ADD_FILE_RET_TYPE(PFLAG_PROC_RET, -1)), "|255"},
        {{"MSG_TRACE_SOURCE_FILE_REQ_TYPE_call", {js(u"c4204"), ji(0), js(u"fi1")}},
         reply_body(MsgBuild_TRACE_SOURCE_FILE_REQ_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_TRACE_PROCEDURE_REQ_TYPE_call", {js(u"c4206"), ji(0), js(u"fi1"), js(u"pr2")}},
         reply_body(MsgBuild_TRACE_PROCEDURE_REQ_RET_TYPE(PFLAG_PROC_RET)), ""},
    };
    ReplyRun r;
    ASSERT_NO_FATAL_FAILURE(run_reply_calls(calls, r));
    std::map<std::string, Bytes>& sent = r.sent;
    // Hand-encoded: a null Tab and an empty ItemName (22 bytes of fixed part, 2 of padding, the
    // NUL at offset 2); the dictionary's bytes 65 and 66 after 3 bytes of padding.
    EXPECT_EQ(sent["MSG_TRACE_VAR_TREE_ITEM_UPDATE_TYPE_call"],
              Hand(25, 4104).u16(4, FLAG_PROC_CALL).i32(8, 41041).i32(12, 4).u16(16, 2).u16(18, 0).u16(20, 2).b);
    EXPECT_EQ(sent["MSG_TRACE_SAVE_DICT_TYPE_call"],
              Hand(18, 4123).u16(4, FLAG_PROC_CALL).u16(8, 3).u16(10, 2).u8(12, 1).u8(16, 65).u8(17, 66).b);
}

TEST_F(QueueNatives, AWindowOfTheVariableTreePathAndTheChecksOfTheTreesNatives) {
    const std::string name = "MSG_TRACE_VAR_TREE_GET_SUBITEMS_TYPE_call",
                      update = "MSG_TRACE_VAR_TREE_ITEM_UPDATE_TYPE_call";
    auto window = [&](JArg counts, std::int64_t offset, JArg tab, std::int64_t filter = 3) {
        return NativeCall{name, {js(u"w"), ji(0), ji(1), ji(2), ji(filter), std::move(counts), ji(offset),
                                 std::move(tab)}};
    };
    const JArg five = jints({1, 2, 3, 4, 5});
    set_calls({window(jints({10}), 3, five), window(jints({-1}), 3, five), window(jints({-1}), 5, five),
               window(jints({7}), 0, jnull()), window(jints({1}), 6, five), window(jints({1}), -1, five),
               window(jnull(), 0, five), window(jints({1, 2}), 0, five), window(jints({1}), 0, jnull(), 0),
               window(jints({1}), 0, five, 5), window(jints({1}), 0, five, 4),
               {update, {js(u"u"), ji(0), ji(1), ji(0), jnull(), js(u"i")}},
               {update, {js(u"u"), ji(0), ji(1), ji(5), jints({1}), js(u"i")}}});
    script({9, 0});
    std::vector<Bytes> requests;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        std::vector<Bytes> got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
        while (got.size() == 1 && (got[0][0] | got[0][1] << 8) == 4102) {
            requests.push_back(got[0]);
            got = without_filler(lp.send_batch(sim::pack_batch({sim::message(4102, FLAG_PROC_RET)})).messages);
        }
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    const std::string ret = "MSG_TRACE_VAR_TREE_GET_SUBITEMS_RET_TYPE_ret|w|run-loop", called = "called|" + name + "|run-loop";
    EXPECT_EQ(only(s.log, {"MSG_TRACE", "called", "threw", "counts"}),
              (std::vector<std::string>{
                  ret, "counts|[2]|run-loop", "counts|[1, 2, 3, 4, 5]|run-loop", called,
                  ret, "counts|[2]|run-loop", "counts|[1, 2, 3, 4, 5]|run-loop", called,
                  ret, "counts|[0]|run-loop", "counts|[1, 2, 3, 4, 5]|run-loop", called,
                  ret, "counts|[0]|run-loop", called,
                  "threw|" + name + "|729|offset Tab must be between 0 and size|run-loop",
                  "threw|" + name + "|729|offset Tab must be between 0 and size|run-loop",
                  "threw|" + name + "|729|pInOutLen_Tab can not be null|run-loop",
                  "threw|" + name + "|729|pInOutLen_Tab wrong size|run-loop",
                  "threw|" + name + "|729|FilterType - bad value|run-loop",
                  "threw|" + name + "|729|FilterType - bad value|run-loop",
                  ret, "counts|[1]|run-loop", "counts|[1, 2, 3, 4, 5]|run-loop", called,
                  "threw|" + update + "|729|FilterType - bad value|run-loop",
                  "threw|" + update + "|729|FilterType - bad value|run-loop"}));
    ASSERT_EQ(requests.size(), 5u);
    // Hand-encoded: the table at offset 0 (the fixed part of 24 is 4-aligned), 4 and 5.
    Hand two(32, 4102);
    two.u16(4, FLAG_PROC_CALL).i32(8, 1).i32(12, 2).i32(16, 3).u16(20, 0).u16(22, 2).i32(24, 4).i32(28, 5);
    EXPECT_EQ(requests[0], two.b);
    EXPECT_EQ(requests[1], two.b);
    Hand empty(24, 4102);
    empty.u16(4, FLAG_PROC_CALL).i32(8, 1).i32(12, 2).i32(16, 3);
    EXPECT_EQ(requests[2], empty.b);
    EXPECT_EQ(requests[3], empty.b);
    EXPECT_EQ(requests[4], Hand(28, 4102).u16(4, FLAG_PROC_CALL).i32(8, 1).i32(12, 2).i32(16, 4).u16(22, 1)
                               .i32(24, 1).b);
}

TEST_F(QueueNatives, ALongVariableTreePathSentWholeByAJavaLoopOverItsWindows) {
    std::vector<jint> tab(20000);
    for (std::size_t i = 0; i < tab.size(); ++i)
        tab[i] = static_cast<jint>(i * 2654435761u);
    jclass c = queue_class();
    jintArray t = env->NewIntArray(static_cast<jsize>(tab.size()));
    env->SetIntArrayRegion(t, 0, static_cast<jsize>(tab.size()), tab.data());
    env->SetStaticObjectField(c, env->GetStaticFieldID(c, "varTreeTab", "[I"), t);
    env->DeleteLocalRef(t);
    script({0});
    std::vector<Bytes> requests;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        std::vector<Bytes> got = without_filler(lp.send_batch(sim::pack_batch({sim::message(4103, 0)})).messages);
        while (got.size() == 1 && (got[0][0] | got[0][1] << 8) == 4102) {
            requests.push_back(got[0]);
            got = without_filler(lp.send_batch(sim::pack_batch({sim::message(4102, FLAG_PROC_RET)})).messages);
        }
    }));
    Session s = run(launcher);
    env->SetStaticObjectField(c, env->GetStaticFieldID(c, "varTreeTab", "[I"), nullptr);
    EXPECT_EQ(s.pending, "");
    EXPECT_EQ(only(s.log, {"window", "threw"}),
              (std::vector<std::string>{"window|0|3780|run-loop", "window|3780|3780|run-loop",
                                        "window|7560|3780|run-loop", "window|11340|3780|run-loop",
                                        "window|15120|3780|run-loop", "window|18900|1100|run-loop"}));
    std::vector<jint> joined;
    for (const Bytes& m : requests) {
        std::uint16_t count = m[22] | m[23] << 8;
        ASSERT_EQ(m[20] | m[21] << 8, 0);
        ASSERT_EQ(m.size(), 24u + 4u * count);
        for (std::size_t i = 0; i < count; ++i) {
            jint v;
            std::memcpy(&v, m.data() + 24 + 4 * i, 4);
            joined.push_back(v);
        }
    }
    EXPECT_EQ(requests.front().size(), 15144u); // 24 + 4 * 3780: the most that fits
    EXPECT_EQ(joined, tab);
}

// Every native the description declares in the test classes, and the launcher class's, is
// bound: called once from a thread other than the run loop's, each one refuses with a
// ZorvaException of its own (an unbound name would raise UnsatisfiedLinkError, code 0).
TEST_F(QueueNatives, EveryDeclaredNativeIsBound) {
    std::vector<NativeCall> calls;
    for (std::size_t k = 0; k < kQueueNativeCount; ++k) {
        const QueueNative& n = kQueueNatives[k];
        NativeCall c{n.name, {}};
        if (n.call)
            c.args.push_back(jnull());
        c.args.push_back(ji(0));
        for (std::uint8_t i = 0; i < n.param_count; ++i) {
            switch (kNativeParams[n.first_param + i].kind) {
            case NativeKind::kInt:
            case NativeKind::kBlockOffset:
            case NativeKind::kWindowOffset:
                c.args.push_back(ji(0));
                break;
            case NativeKind::kBoolean:
                c.args.push_back(jz(false));
                break;
            case NativeKind::kDouble:
                c.args.push_back(jd(0));
                break;
            case NativeKind::kLong:
                c.args.push_back(jl(0));
                break;
            default: // an object: null
                c.args.push_back(jnull());
                break;
            }
        }
        calls.push_back(c);
    }
    const std::vector<JArg> launcher_args{ji(0), ji(0), jnull(), ji(0), ji(0), ji(0), jnull(), jnull(), jnull(), ji(0)};
    calls.push_back({"TRLN_TERM_BROKEN", launcher_args});
    calls.back().args[0] = jz(false);
    calls.back().args[1] = jz(false);
    calls.push_back({"TRLN_ESC_PRESSED", launcher_args});
    calls.push_back({"TRLN_DUMP_GROUP_TO_FILE", {jnull(), jnull(), jnull()}});
    ASSERT_EQ(env->PushLocalFrame(static_cast<jint>(2 * calls.size() + 64)), 0);
    set_calls(calls); // one local reference a call
    env->PopLocalFrame(nullptr);
    script({10, 0});
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        lp.send_batch(sim::pack_batch({sim::message(1200, 0)}));
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    std::vector<std::string> log = only(s.log, {"called", "threw"});
    ASSERT_EQ(log.size(), calls.size());
    for (std::size_t k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE(calls[k].name);
        const std::string prefix = "threw|" + calls[k].name + "|";
        ASSERT_EQ(log[k].compare(0, prefix.size(), prefix), 0) << log[k];
        EXPECT_NE(log[k].compare(prefix.size(), 2, "0|"), 0) << log[k];
    }
}

TEST_F(AnsweredCalls, TheSystemErrorNetworkFileInternetBlobAutoreportAndTimerCallsReturnAfterTheirReplysHandler) {
    auto autorep = [](const char* context, std::int64_t layout, std::int64_t font_style) {
        return NativeCall{"MSG_AUTOREP_DIALOG_ACTION_TYPE_call",
                          {js(std::u16string(context, context + std::strlen(context))), ji(0), ji(1),
                           jints({10, -20}), jints({5, 0x10006}), jss({u"t1", u"ł2"}), jzs({1, 0}), ji(3),
                           ji(0xF7FBF), ji(layout), ji(0x3EBF), js(u"Arial"), js(u"Title"), ji(font_style), ji(-1),
                           js(u"rep"), ji(4), jz(true)}};
    };
    const std::vector<AnsweredCall> calls = {
        {{"MSG_SYSTEMERROR_TYPE_call", {js(u"c3406"), ji(0), ji(1), ji(-2), jss({u"p1", u"ł2"}), js(u"ACR"), jz(true)}},
         reply_body(MsgBuild_SYSTEMERROR_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_SYSTEMERROR_TYPE_call", {js(u"empty"), ji(0), ji(3), ji(4), jnull(), js(u""), jz(false)}},
         reply_body(MsgBuild_SYSTEMERROR_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_SEND_ERROR_REPORT_TYPE_call", {jnull(), ji(0)}},
         reply_body(MsgBuild_SEND_ERROR_REPORT_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_SYSTEMERROR2_TYPE_call", {js(u"c3411"), ji(0), ji(1), ji(2), js(u"save")}},
         reply_body(MsgBuild_SYSTEMERROR2_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_QUICK_FILTER_PROC_TYPE_call", {js(u"c3577"), ji(0)}},
         reply_body(MsgBuild_QUICK_FILTER_PROC_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_SYSTEM_CALL_ERROR_EX_TYPE_call", {js(u"c3804"), ji(0), ji(5), js(u"call"), js(u"c1"), js(u"c2")}},
         reply_body(MsgBuild_SYSTEM_CALL_ERROR_EX_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_SAVE_ON_LOG_ACK_TYPE_call", {js(u"c3808"), ji(0)}},
         reply_body(MsgBuild_SAVE_ON_LOG_ACK_RET_TYPE(PFLAG_PROC_RET, 5)), "|5"},
        {{"MSG_GET_COPY_DELAY_TYPE_call", {js(u"c3809"), ji(0)}},
         reply_body(MsgBuild_GET_COPY_DELAY_RET_TYPE(PFLAG_PROC_RET, 250)), "|250"},
        {{"MSG_NET_FILE_LIST_DATA_TYPE_call", {js(u"c3817"), ji(0), js(u"n1")}},
         reply_body(MsgBuild_NET_FILE_LIST_DATA_RET_TYPE(PFLAG_PROC_RET, "next")), "|next"},
        {{"MSG_NET_FILE_LIST_DATA2_TYPE_call", {js(u"c3818"), ji(0), js(u"n2")}},
         reply_body(MsgBuild_NET_FILE_LIST_DATA2_RET_TYPE(PFLAG_PROC_RET, -3)), "|-3"},
        {{"MSG_CHECK_HAS_EDIT_WND_TYPE_call", {js(u"c3821"), ji(0)}},
         reply_body(MsgBuild_CHECK_HAS_EDIT_WND_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {{"MSG_TERM_FILL_TEXT_CACHE_REQ_TYPE_call", {js(u"c3836"), ji(0), js(u"PL")}},
         reply_body(MsgBuild_TERM_FILL_TEXT_CACHE_REQ_RET_TYPE(PFLAG_PROC_RET, 1)), "|1"},
        {{"MSG_INET_VERBOSE_TYPE_call", {js(u"c3924"), ji(0), ji(1), ji(-2), ji(3)}},
         reply_body(MsgBuild_INET_VERBOSE_RET_TYPE(PFLAG_PROC_RET, 4)), "|4"},
        {{"MSG_INET_HEADER_TYPE_call", {js(u"c3926"), ji(0), ji(4)}},
         reply_body(MsgBuild_INET_HEADER_RET_TYPE(PFLAG_PROC_RET, 5)), "|5"},
        {{"MSG_INET_DATA_TYPE_call", {js(u"c3928"), ji(0), ji(5)}},
         reply_body(MsgBuild_INET_DATA_RET_TYPE(PFLAG_PROC_RET, 6)), "|6"},
        {{"MSG_INET_ERROR_TYPE_call", {js(u"c3929"), ji(0), ji(404), ji(7), jints({-1, 0}), js(u"http://x/ł")}},
         reply_body(MsgBuild_INET_ERROR_RET_TYPE(PFLAG_PROC_RET)), ""},
        {{"MSG_INET_DATA_READ_TYPE_call", {js(u"c3931"), ji(0), ji(6)}},
         reply_body(MsgBuild_INET_DATA_READ_RET_TYPE(PFLAG_PROC_RET, 7)), "|7"},
        {{"MSG_CR_GET_MAX_FILES_TYPE_call", {js(u"c4905"), ji(0)}},
         reply_body(MsgBuild_CR_GET_MAX_FILES_RET_TYPE(PFLAG_PROC_RET, 8)), "|8"},
        {{"MSG_CR_GET_MAX_PARAMS_TYPE_call", {js(u"c4906"), ji(0)}},
         reply_body(MsgBuild_CR_GET_MAX_PARAMS_RET_TYPE(PFLAG_PROC_RET, 9)), "|9"},
        {{"MSG_BLOB_COPY_REQ_TYPE_call", {js(u"c6000"), ji(0), ji(1), ji(2), js(u"blob")}},
         reply_body(MsgBuild_BLOB_COPY_REQ_RET_TYPE(PFLAG_PROC_RET, std::int64_t{1} << 33, 7, 1, -56)),
         "|8589934592|7|true|200"},
        {{"MSG_SEND_BLOB_TO_LOG_TYPE_call", {js(u"c6004"), ji(0), ji(1), ji(2), js(u"b"), js(u"o"), jz(true)}},
         reply_body(MsgBuild_SEND_BLOB_TO_LOG_RET_TYPE(PFLAG_PROC_RET, 1)), "|true"},
        {autorep("c7008", 0x10000, 66), reply_body(MsgBuild_AUTOREP_DIALOG_ACTION_RET_TYPE(PFLAG_PROC_RET, 1, 0)),
         "|true|false"},
        {autorep("all bits", 0x30001, 78), reply_body(MsgBuild_AUTOREP_DIALOG_ACTION_RET_TYPE(PFLAG_PROC_RET, 0, 1)),
         "|false|true"},
        {{"MSG_WND_TIMER_EVENT_TYPE_call", {js(u"c7502"), ji(0), ji(9)}},
         reply_body(MsgBuild_WND_TIMER_EVENT_RET_TYPE(PFLAG_PROC_RET, 10)), "|10"},
        {{"MSG_MENU_TIMER_EVENT_TYPE_call", {js(u"c7504"), ji(0), js(u"ACR")}},
         reply_body(MsgBuild_MENU_TIMER_EVENT_RET_TYPE(PFLAG_PROC_RET, 11)), "|11"},
        {{"MSG_AT_TEST_FML_TYPE_call", {js(u"c10000"), ji(0), js(u"1+1")}},
         reply_body(MsgBuild_AT_TEST_FML_RET_TYPE(PFLAG_PROC_RET, 1, 2, "err", "2")), "|1|2|err|2"},
        // Last: the close sets the stop flag, so the run ends after its reply.
        {{"MSG_CLOSE_SYSTEM_TYPE_call", {js(u"c3404"), ji(0), jz(true)}},
         reply_body(MsgBuild_CLOSE_SYSTEM_RET_TYPE(PFLAG_PROC_RET)), ""},
    };
    Session s;
    std::vector<Bytes> requests = answer(calls, s);
    expect_answered(calls, requests, s);
    ASSERT_EQ(requests.size(), calls.size());
    const std::uint16_t call = FLAG_PROC_CALL;
    // Hand-encoded: the text offsets' table at offset 1 (the first 4-byte boundary after the
    // 23-byte fixed part), its texts in entry order, Acr after them.
    EXPECT_EQ(requests[0], Hand(23 + 1 + 4 + 3 + 3 + 4, 3406).u16(4, call).i32(8, 1).i32(12, -2).u16(16, 1)
                               .u16(18, 2).u16(20, 11).u8(22, 1).u16(24, 5).u16(26, 8).text(28, "p1")
                               .text(31, "\x92" "2").text(34, "ACR").b);
    // No parameters and an empty Acr: an empty table at 1, Acr at 1, 25 bytes.
    EXPECT_EQ(requests[1], Hand(25, 3406).u16(4, call).i32(8, 3).i32(12, 4).u16(16, 1).u16(18, 0).u16(20, 1).b);
    EXPECT_EQ(requests[2], Hand(8, 3409).u16(4, call).b);
    // The table of 12-byte entries right after the 44-byte fixed part; bytes 38 and 39 zero.
    const Bytes& a = requests[21];
    EXPECT_EQ(a[12] | a[13] << 8, 0);
    EXPECT_EQ(a[14] | a[15] << 8, 2);
    EXPECT_EQ(a[24] | a[25] << 8, 0x10000 & 0xFFFF);
    EXPECT_EQ(a[26], 1);
    EXPECT_EQ(a[36], 66);
    EXPECT_EQ(a[37], 0xFF);
    EXPECT_EQ(a[38] | a[39], 0);
    EXPECT_EQ(a[42], 4);
    EXPECT_EQ(a[43], 1);
    EXPECT_EQ(a[44 + 4] | a[44 + 5] << 8, 5);
    EXPECT_EQ(a[44 + 12 + 4] | a[44 + 12 + 5] << 8, 6); // the low 16 bits of 0x10006
    EXPECT_EQ(requests.back(), Hand(9, 3404).u16(4, call).u8(8, 1).b);
}

TEST_F(QueueNatives, SystemErrorInternetErrorAndAutoreportCallsAtTheirEdges) {
    auto autorep = [](std::int64_t out_form, std::int64_t layout, std::int64_t params, std::int64_t font_style,
                      std::int64_t ret, JArg titles, JArg font_name) {
        return NativeCall{"MSG_AUTOREP_DIALOG_ACTION_TYPE_call",
                          {jnull(), ji(0), ji(1), jints({1, 2}), jints({3, 4}), titles, jzs({1, 0}), ji(3),
                           ji(out_form), ji(layout), ji(params), font_name, js(u"Title"), ji(font_style), ji(0),
                           js(u"rep"), ji(ret), jz(false)}};
    };
    auto inet = [](JArg counts, JArg location) {
        return NativeCall{"MSG_INET_ERROR_TYPE_call", {jnull(), ji(0), ji(1), ji(2), counts, location}};
    };
    const JArg titles = jss({u"a", u"b"});
    const NativeCall calls[] = {
        // Acr is tested before any element of the table is looked at.
        {"MSG_SYSTEMERROR_TYPE_call", {jnull(), ji(0), ji(1), ji(2), jss({kNullText}), jnull(), jz(true)}},
        {"MSG_SYSTEMERROR_TYPE_call", {jnull(), ji(0), ji(1), ji(2), jss({u"p", kNullText}), js(u"A"), jz(true)}},
        inet(jints({3}), js(u"abc")), inet(jnull(), js(u"abc")), inet(jints({3, 0}), jnull()),
        autorep(0, 0x2, 0, 0, 0, titles, js(u"F")),
        autorep(0x40, 0, 0, 0, 0, titles, js(u"F")),
        autorep(0, 0, 0x40, 0, 0, titles, js(u"F")),
        autorep(0, 0, 0, 65, 0, titles, js(u"F")),
        autorep(0, 0, 0, -1, 0, titles, js(u"F")),
        autorep(0, 0, 0, 79, 0, titles, js(u"F")),
        autorep(0, 0, 0, 0, 5, titles, js(u"F")),
        // The font style is tested at its field, before Ret; the masks before the texts.
        autorep(0, 0, 0, 65, 5, titles, js(u"F")),
        autorep(0x40, 0, 0, 0, 0, jss({u"a", kNullText}), js(u"F")),
        autorep(0, 0, 0, 0, 0, jss({u"a", kNullText}), js(u"F")),
        autorep(0, 0, 0, 0, 0, jss({u"a"}), js(u"F")),
        autorep(0, 0, 0, 0, 0, titles, jnull()),
    };
    set_calls(std::vector<NativeCall>(std::begin(calls), std::end(calls)));
    script({9, 0});
    std::vector<Bytes> got;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    auto threw = [](const std::string& native, const std::string& text) {
        return "threw|" + native + "|729|" + text + "|run-loop";
    };
    const std::string err = "MSG_SYSTEMERROR_TYPE_call", in = "MSG_INET_ERROR_TYPE_call",
                      ar = "MSG_AUTOREP_DIALOG_ACTION_TYPE_call", p = "AutorepCommonParams_";
    EXPECT_EQ(only(s.log, {"called", "threw"}),
              (std::vector<std::string>{
                  threw(err, "Acr can not be null"), threw(err, "Parms_String[1] can not be null"),
                  threw(in, "pInOutLen_location wrong size"), threw(in, "pInOutLen_location can not be null"),
                  threw(in, "location can not be null"),
                  threw(ar, p + "AutorepLayout - bad value"), threw(ar, p + "AutorepOutForm - bad value"),
                  threw(ar, p + "AutorepParams - bad value"), threw(ar, p + "AutorepFontStyle - bad value"),
                  threw(ar, p + "AutorepFontStyle - bad value"), threw(ar, p + "AutorepFontStyle - bad value"),
                  threw(ar, "Ret - bad value"), threw(ar, p + "AutorepFontStyle - bad value"),
                  threw(ar, "AutorepAddedFields_DispTitle[1] can not be null"),
                  threw(ar, "AutorepAddedFields_DispTitle[1] can not be null"),
                  threw(ar, "size AutorepAddedFields_DispTitle must be equal to size AutorepAddedFields_DispLength"),
                  threw(ar, p + "AutorepFontName can not be null")}));
    EXPECT_EQ(got, std::vector<Bytes>{});
}

TEST_F(AnsweredCalls, AnInternetErrorsLocationInPieces) {
    JArg counts = jints({3, 0});
    counts.i = 1; // one array for both calls: the second goes on where the first stopped
    const std::vector<AnsweredCall> calls = {
        {{"MSG_INET_ERROR_TYPE_call", {js(u"first"), ji(0), ji(1), ji(2), counts, js(u"abcdef")}}, {}, ""},
        {{"MSG_INET_ERROR_TYPE_call", {js(u"second"), ji(0), ji(1), ji(2), counts, js(u"abcdef")}}, {}, ""},
    };
    Session s;
    std::vector<Bytes> requests = answer(calls, s);
    EXPECT_EQ(s.pending, "");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], Hand(22, 3929).u16(4, FLAG_PROC_CALL).i32(8, 1).i32(12, 2).text(18, "abc").b);
    EXPECT_EQ(requests[1], Hand(22, 3929).u16(4, FLAG_PROC_CALL).i32(8, 1).i32(12, 2).text(18, "def").b);
    EXPECT_EQ(only(s.log, {"MSG_INET", "counts", "called"}),
              (std::vector<std::string>{"MSG_INET_ERROR_RET_TYPE_ret|first|run-loop", "counts|[3, 3]|run-loop",
                                        "called|MSG_INET_ERROR_TYPE_call|run-loop",
                                        "MSG_INET_ERROR_RET_TYPE_ret|second|run-loop", "counts|[3, 6]|run-loop",
                                        "called|MSG_INET_ERROR_TYPE_call|run-loop"}));
}

TEST_F(QueueNatives, ALongInternetErrorLocationInAsManyCallsAsItNeeds) {
    // 40000 characters, every tenth an 'ł' (two bytes of modified UTF-8, one on the wire).
    std::u16string location;
    std::string wire;
    for (int i = 0; i < 40000; ++i) {
        bool wide = i % 10 == 9;
        location.push_back(wide ? u'ł' : static_cast<char16_t>(u'a' + i % 26));
        wire.push_back(wide ? '\x92' : static_cast<char>('a' + i % 26));
    }
    jclass c = queue_class();
    jstring text = env->NewString(reinterpret_cast<const jchar*>(location.data()), static_cast<jsize>(location.size()));
    env->SetStaticObjectField(c, env->GetStaticFieldID(c, "inetErrorLocation", "Ljava/lang/String;"), text);
    env->DeleteLocalRef(text);
    script({12, 0});
    std::vector<Bytes> requests;
    sim::SimLauncher launcher(launcher_for([&](sim::LogicPeer& lp) {
        std::vector<Bytes> got = without_filler(lp.send_batch(sim::pack_batch({sim::message(1200, 0)})).messages);
        while (got.size() == 1 && (got[0][0] | got[0][1] << 8) == 3929 && requests.size() < 10) {
            requests.push_back(got[0]);
            got = without_filler(lp.send_batch(sim::pack_batch({sim::message(3929, FLAG_PROC_RET)})).messages);
        }
    }));
    Session s = run(launcher);
    EXPECT_EQ(s.pending, "");
    // Each piece as long as the room of 15128 bytes with its NUL allows.
    ASSERT_EQ(requests.size(), 3u);
    std::string joined;
    std::vector<std::string> want;
    std::size_t chars = 0, bytes = 0;
    for (const Bytes& m : requests) {
        EXPECT_EQ(m[16] | m[17] << 8, 0);
        ASSERT_EQ(m.back(), 0);
        std::string piece(m.begin() + 18, m.end() - 1);
        std::string context = "piece " + std::to_string(bytes);
        for (std::size_t k = 0; k < piece.size(); ++k)
            bytes += location[chars + k] == u'ł' ? 2 : 1;
        chars += piece.size();
        want.push_back("MSG_INET_ERROR_RET_TYPE_ret|" + context + "|run-loop");
        want.push_back("piece|" + std::to_string(piece.size()) + "|" + std::to_string(bytes) + "|run-loop");
        joined += piece;
    }
    EXPECT_EQ(requests[0].size(), 15146u);
    EXPECT_EQ(joined, wire);
    EXPECT_EQ(only(s.log, {"MSG_INET", "piece", "threw"}), want);
}
