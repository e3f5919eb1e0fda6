// The device-file natives over a pseudo-terminal pair, and the shell and command natives on a
// run-loop thread (a thread given its bridge context as ConstZorvaQueue._run gives it) with a
// recording test program and a private desktop configuration.
#include "testing/jterm/jterm_testing.h"

#include "basekit/heap.h"
#include "jbridge/login.h"
#include "testing/end_check.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kDevice[] = "pl/kestrovane/zorvalib/ZorvaDevice";
constexpr char kError[] = "pl/kestrovane/zorvalib/ZorvaDevice$Error";
constexpr char kChoice[] = "pl/kestrovane/zorvalib/ConstZorvaQueue$Choice";
constexpr char kInterruptible[] = "pl/kestrovane/zorvalib/ConstZorvaQueue$Interruptible";
constexpr char kNotHere[] = "Call from this thread is not allowed";

using StartFn = std::remove_pointer_t<decltype(&StartBridgeSession)>;

bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }


class NativesTest : public jterm::JtermTest {
  protected:
    zt::TempDir tmp;

    jobject make(JNIEnv* e, const char* cls) {
        jclass c = e->FindClass(cls);
        return c ? e->NewObject(c, e->GetMethodID(c, "<init>", "()V")) : nullptr;
    }
    // "<class>: <message>" of the pending exception and its code, cleared.
    static std::string raised(JNIEnv* e) {
        jthrowable t = e->ExceptionOccurred();
        if (t == nullptr)
            return "";
        e->ExceptionClear();
        jclass tc = e->GetObjectClass(t);
        auto msg = static_cast<jstring>(
            e->CallObjectMethod(t, e->GetMethodID(tc, "getMessage", "()Ljava/lang/String;")));
        if (e->ExceptionCheck())
            e->ExceptionClear();
        std::string out = jvm_test::class_name_of(e, t) + ": " +
                          (msg ? jvm_test::utf8_of(e, msg) : std::string("null"));
        jclass zc = e->FindClass("pl/kestrovane/zorvalib/ZorvaException");
        if (e->IsInstanceOf(t, zc))
            out += " " + std::to_string(e->GetIntField(t, e->GetFieldID(zc, "zorvaCode", "I")));
        return out;
    }
    static std::string last_error(JNIEnv* e, jobject error) {
        jclass c = e->GetObjectClass(error);
        auto s = static_cast<jstring>(
            e->GetObjectField(error, e->GetFieldID(c, "last", "Ljava/lang/String;")));
        return jvm_test::utf8_of(e, s);
    }

    // Runs `f` on a thread that is a run-loop thread: attached, with its bridge session.
    template <class F> void on_run_loop(F f) {
        auto* start = internal<StartFn>("StartBridgeSession");
        ASSERT_NE(start, nullptr);
        std::thread t([&] {
            jvm_test::ScopedAttach attach("run-loop");
            JNIEnv* e = attach.env();
            jvm_test::LocalFrame frame(e, 128);
            BridgeContext* context = nullptr;
            std::uint8_t* buffer = nullptr;
            ASSERT_TRUE(start(e, &context, &buffer));
            f(e);
            Afree(buffer);
        });
        t.join();
    }
};

// ---- devices ----

class DeviceNatives : public NativesTest {
  protected:
    int master = -1, slave = -1;
    std::string slave_name;
    void SetUp() override {
        NativesTest::SetUp();
        char name[128];
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_name = name;
    }
    void TearDown() override {
        ::close(master);
        ::close(slave);
        NativesTest::TearDown();
    }
    // What the last call left pending ("" for nothing), cleared.
    std::string thrown;
    jint open(jobject dev, jobject err, const std::string& name, const char* mode) {
        jstring n = env->NewStringUTF(name.c_str()), m = env->NewStringUTF(mode);
        const jint r = env->CallIntMethod(
            dev,
            env->GetMethodID(env->GetObjectClass(dev), "DeviceFopen",
                             "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/Object;)I"),
            n, m, err);
        thrown = raised(env);
        return r;
    }
    jint io(jobject dev, const char* method, jint h, jbyteArray buf, jint length, jobject err) {
        const jint r = env->CallIntMethod(
            dev, env->GetMethodID(env->GetObjectClass(dev), method, "(I[BILjava/lang/Object;)I"),
            h, buf, length, err);
        thrown = raised(env);
        return r;
    }
    jint close_device(jobject dev, jint h) {
        const jint r = env->CallIntMethod(
            dev, env->GetMethodID(env->GetObjectClass(dev), "DeviceFclose", "(I)I"), h);
        thrown = raised(env);
        return r;
    }
};

TEST_F(DeviceNatives, OpenReadWriteCloseAndTheirErrors) {
    jobject dev = make(env, kDevice);
    jobject err = make(env, kError);
    ASSERT_NE(err, nullptr);

    // A device that does not exist (a missing plain file would be created, as a device file
    // is opened: here its folder is missing too).
    EXPECT_LT(open(dev, err, tmp.file("no-such-dir/tty"), "db"), 0);
    EXPECT_EQ(thrown, "");
    EXPECT_EQ(last_error(env, err), "ENOENT|");
    // An option the device layer refuses: the option is the detail.
    EXPECT_LT(open(dev, err, slave_name, "db,speed=abc"), 0);
    EXPECT_EQ(thrown, "");
    const std::string refused = last_error(env, err);
    EXPECT_NE(refused.find("speed"), std::string::npos) << refused;
    // Success: two empty texts.
    const jint h = open(dev, err, slave_name, "d,speed=9600");
    ASSERT_GE(h, 0) << thrown;
    EXPECT_EQ(last_error(env, err), "|");

    // A length beyond the buffer: 729, no I/O.
    jbyteArray ten = env->NewByteArray(10);
    io(dev, "DeviceFread", h, ten, 12, err);
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: unexpected size 729");
    // Writing reaches the other side.
    const jbyte hello[4] = {'p', 'i', 'n', 'g'};
    jbyteArray four = env->NewByteArray(4);
    env->SetByteArrayRegion(four, 0, 4, hello);
    EXPECT_EQ(io(dev, "DeviceFwrite", h, four, 4, err), 4) << thrown;
    EXPECT_EQ(last_error(env, err), "");
    // (the other side may deliver it in pieces)
    std::string got;
    char piece[8];
    while (got.size() < 4) {
        const ssize_t r = ::read(master, piece, 4 - got.size());
        ASSERT_GT(r, 0);
        got.append(piece, static_cast<std::size_t>(r));
    }
    EXPECT_EQ(got, "ping");
    // Reading takes the whole buffer, `length` being only its least size.
    ASSERT_EQ(::write(master, "0123456789AB", 12), 12);
    const jint n = io(dev, "DeviceFread", h, ten, 4, err);
    EXPECT_GT(n, 4);
    EXPECT_LE(n, 10);
    jbyte back[10] = {};
    env->GetByteArrayRegion(ten, 0, n, back);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), static_cast<std::size_t>(n)),
              std::string("0123456789").substr(0, static_cast<std::size_t>(n)));
    EXPECT_EQ(close_device(dev, h), 0);
    // A closed handle.
    EXPECT_EQ(io(dev, "DeviceFread", h, ten, 10, err), -1);
    EXPECT_EQ(last_error(env, err), "EBADF");
    EXPECT_EQ(io(dev, "DeviceFwrite", h, four, 4, err), -1);
    EXPECT_EQ(last_error(env, err), "EBADF");
    EXPECT_EQ(close_device(dev, h), -1);
}

TEST_F(DeviceNatives, RequiredArgumentsAndNamesByteForByte) {
    jobject dev = make(env, kDevice);
    jobject err = make(env, kError);
    jclass dc = env->GetObjectClass(dev);
    jmethodID op = env->GetMethodID(dc, "DeviceFopen",
                                    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/Object;)I");
    jstring db = env->NewStringUTF("db");
    jstring name = env->NewStringUTF(slave_name.c_str());
    env->CallIntMethod(dev, op, nullptr, db, err);
    EXPECT_EQ(raised(env), "pl.kestrovane.zorvalib.ZorvaException: Name required 729");
    env->CallIntMethod(dev, op, name, nullptr, err);
    EXPECT_EQ(raised(env), "pl.kestrovane.zorvalib.ZorvaException: Mode required 729");
    env->CallIntMethod(dev, op, name, db, nullptr);
    EXPECT_EQ(raised(env), "pl.kestrovane.zorvalib.ZorvaException: Error required 729");
    io(dev, "DeviceFread", 0, nullptr, 1, err);
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: Buf required 729");
    io(dev, "DeviceFwrite", 0, env->NewByteArray(1), 1, nullptr);
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: Error required 729");

    // A name with Polish letters arrives as its (modified) UTF-8 bytes: a link of that name
    // leads to the device.
    const std::string polish = tmp.file("urz\xc4\x85" "dzenie");
    ASSERT_EQ(::symlink(slave_name.c_str(), polish.c_str()), 0);
    const jint h = open(dev, err, polish, "dpm");
    EXPECT_GE(h, 0) << thrown << last_error(env, err);
    EXPECT_EQ(close_device(dev, h), 0);

    // A report that throws after a successful open leaves no device open.
    env->SetBooleanField(err, env->GetFieldID(env->GetObjectClass(err), "throwing", "Z"),
                         JNI_TRUE);
    open(dev, err, slave_name, "dpm");
    EXPECT_EQ(thrown, "java.lang.IllegalStateException: refused");
    env->SetBooleanField(err, env->GetFieldID(env->GetObjectClass(err), "throwing", "Z"),
                         JNI_FALSE);
    // The device was closed again: the next open gets the same (lowest free) handle.
    const jint again = open(dev, err, slave_name, "dpm");
    EXPECT_EQ(again, h) << thrown;
    EXPECT_EQ(close_device(dev, again), 0);
    EXPECT_EQ(close_device(dev, again), -1);
}

// ---- commands and the shell ----

class ShellNatives : public NativesTest {
  protected:
    std::string program; // records its arguments and environment, then sleeps $SVC_SLEEP

    void SetUp() override {
        NativesTest::SetUp();
        program = tmp.write("recorder",
                            "#!/bin/sh\n"
                            "out=\"" + tmp.path() + "/rec.$$\"\n"
                            "printf '%s\\n' \"$@\" > \"$out.args\"\n"
                            "/usr/bin/tr '\\0' '\\n' < /proc/$$/environ > \"$out.env\"\n"
                            "trap 'kill $! 2>/dev/null; exit 0' TERM\n"
                            "/bin/sleep \"${SVC_SLEEP:-0}\" & wait $!\n"
                            "/bin/mv \"$out.args\" \"" + tmp.path() + "/done.$$\"\n"
                            "exit \"${SVC_EXIT:-0}\"\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        ::setenv("SVC_SLEEP", "0", 1);
        ::setenv("SVC_EXIT", "0", 1);
    }
    void TearDown() override {
        ::unsetenv("SVC_SLEEP");
        ::unsetenv("SVC_EXIT");
        NativesTest::TearDown();
    }
    // The record files of the runs so far, by suffix.
    std::vector<std::string> records(const std::string& suffix) {
        std::vector<std::string> out;
        std::string listing;
        zt::shell(tmp.path(), "ls rec.*" + suffix + " 2>/dev/null", &listing);
        for (const std::string& l : jterm::JtermTest::lines(listing))
            if (!l.empty())
                out.push_back(zt::read_whole(tmp.file(l)));
        return out;
    }
    jint command(JNIEnv* e, const std::string& cmd, bool wait, jobject thread, const char* add) {
        jobject q = make(e, jterm::kQueueClass);
        jstring c = e->NewStringUTF(cmd.c_str());
        jstring a = add ? e->NewStringUTF(add) : nullptr;
        const jint r = e->CallIntMethod(
            q,
            e->GetMethodID(e->GetObjectClass(q), "commandExec",
                           "(Ljava/lang/String;ZLjava/lang/Object;Ljava/lang/String;)I"),
            c, wait, thread, a);
        thrown = raised(e);
        return r;
    }
    std::string thrown;
};

TEST_F(ShellNatives, OffTheRunLoopThreadNothingStarts) {
    jobject q = make(env, jterm::kQueueClass);
    jclass qc = env->GetObjectClass(q);
    env->CallBooleanMethod(q, env->GetMethodID(qc, "isShellExecute", "()Z"));
    EXPECT_EQ(raised(env), std::string("pl.kestrovane.zorvalib.ZorvaException: ") + kNotHere + " 729");
    env->CallBooleanMethod(q, env->GetMethodID(qc, "isCommandExec", "()Z"));
    EXPECT_EQ(raised(env), std::string("pl.kestrovane.zorvalib.ZorvaException: ") + kNotHere + " 729");
    EXPECT_EQ(command(env, program, true, nullptr, nullptr), 0);
    EXPECT_EQ(thrown, std::string("pl.kestrovane.zorvalib.ZorvaException: ") + kNotHere + " 729");
    jstring f = env->NewStringUTF(program.c_str());
    env->CallIntMethod(q,
                       env->GetMethodID(qc, "shellExecute",
                                        "(Ljava/lang/String;ILjava/lang/Object;"
                                        "Ljava/lang/Object;IZI)I"),
                       f, 0, nullptr, nullptr, 0, JNI_FALSE, 0);
    EXPECT_EQ(raised(env), std::string("pl.kestrovane.zorvalib.ZorvaException: ") + kNotHere + " 729");
    EXPECT_TRUE(records(".env").empty());
    // The instant-messaging window's variant may run anywhere.
    jobject im = make(env, "pl/kestrovane/kolvo/im/ZorvaIMForSingeUser");
    const jboolean any = env->CallBooleanMethod(
        im, env->GetMethodID(env->GetObjectClass(im), "isShellExecute", "()Z"));
    EXPECT_EQ(raised(env), "");
    EXPECT_TRUE(any);
}

TEST_F(ShellNatives, CommandsOnTheRunLoopThread) {
    ::setenv("SVC_EXIT", "258", 1);
    on_run_loop([&](JNIEnv* e) {
        jobject q = make(e, jterm::kQueueClass);
        const jboolean yes = e->CallBooleanMethod(
            q, e->GetMethodID(e->GetObjectClass(q), "isCommandExec", "()Z"));
        EXPECT_EQ(raised(e), "");
        EXPECT_TRUE(yes);
        // The low byte of the exit status.
        EXPECT_EQ(command(e, program + " one", true, nullptr, nullptr), 2);
        // Split by the command-line rules, no shell: ";" is no separator.
        EXPECT_EQ(command(e, program + " a;touch x", true, nullptr, nullptr), 2);
        EXPECT_EQ(command(e, "no-such-program-here", true, nullptr, nullptr), -2);
        jobject q2 = make(e, jterm::kQueueClass);
        e->CallIntMethod(q2,
                         e->GetMethodID(e->GetObjectClass(q2), "commandExec",
                                        "(Ljava/lang/String;ZLjava/lang/Object;Ljava/lang/String;)I"),
                         nullptr, JNI_TRUE, nullptr, nullptr);
        // (the exception stays pending until raised() takes it)
        EXPECT_EQ(raised(e), "pl.kestrovane.zorvalib.ZorvaException: cmd required 729");
    });
    EXPECT_FALSE(exists(tmp.file("x")));
    std::string listing;
    zt::shell(tmp.path(), "cat done.*", &listing);
    EXPECT_NE(listing.find("one\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("a;touch\nx\n"), std::string::npos) << listing;
}

TEST_F(ShellNatives, PathExtensionOfTheChild) {
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string bin = tmp.file("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(program.c_str(), (bin + "/recprog").c_str()), 0);
    // The variable in mixed case: written as it was, the folder and ":" in front.
    ::unsetenv("PATH");
    ::setenv("Path", old_path.c_str(), 1);
    on_run_loop([&](JNIEnv* e) { EXPECT_EQ(command(e, "recprog mixed", true, nullptr, bin.c_str()), 0); });
    ::unsetenv("Path");
    // Without any: a new first PATH of the folder alone.
    on_run_loop([&](JNIEnv* e) { EXPECT_EQ(command(e, "recprog none", true, nullptr, bin.c_str()), 0); });
    ::setenv("PATH", old_path.c_str(), 1);
    const std::vector<std::string> envs = records(".env");
    ASSERT_EQ(envs.size(), 2u);
    int mixed = 0, none = 0;
    for (const std::string& env_text : envs) {
        if (env_text.find("Path=" + bin + ":" + old_path + "\n") != std::string::npos)
            ++mixed;
        if (env_text.rfind("PATH=" + bin + "\n", 0) == 0)
            ++none;
    }
    EXPECT_EQ(mixed, 1);
    EXPECT_EQ(none, 1);
}

// A desktop whose default application for text files is the recorder.
class DesktopShell : public ShellNatives {
  protected:
    std::string doc;
    void SetUp() override {
        ShellNatives::SetUp();
        const std::string data = tmp.file("data"), config = tmp.file("config");
        ASSERT_EQ(zt::shell(tmp.path(), "mkdir -p data/applications config"), 0);
        tmp.write("data/applications/svc-recorder.desktop",
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + program +
                      " --open %f\nMimeType=text/plain;\n");
        tmp.write("config/mimeapps.list", "[Default Applications]\ntext/plain=svc-recorder.desktop\n");
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        doc = tmp.write("note.txt", "plain text\n");
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_DATA_DIRS");
        ::unsetenv("XDG_CONFIG_HOME");
        ShellNatives::TearDown();
    }
    jint shell(JNIEnv* e, jint type, jobject thread, jobject choice, jint seconds, bool ask,
               jint verb) {
        jobject q = make(e, jterm::kQueueClass);
        jstring f = e->NewStringUTF(doc.c_str());
        const jint r = e->CallIntMethod(q,
                                        e->GetMethodID(e->GetObjectClass(q), "shellExecute",
                                                       "(Ljava/lang/String;ILjava/lang/Object;"
                                                       "Ljava/lang/Object;IZI)I"),
                                        f, type, thread, choice, seconds, ask, verb);
        thrown = raised(e);
        return r;
    }
    static jobject choice(JNIEnv* e, int true_answers) {
        jclass c = e->FindClass(kChoice);
        jobject o = e->NewObject(c, e->GetMethodID(c, "<init>", "()V"));
        e->SetIntField(o, e->GetFieldID(c, "trueAnswers", "I"), true_answers);
        return o;
    }
    static int asked(JNIEnv* e, jobject choice_object) {
        jclass c = e->GetObjectClass(choice_object);
        jobject list = e->GetObjectField(choice_object, e->GetFieldID(c, "asked", "Ljava/util/List;"));
        const jint n =
            e->CallIntMethod(list, e->GetMethodID(e->GetObjectClass(list), "size", "()I"));
        EXPECT_EQ(raised(e), "");
        return n;
    }
};

TEST_F(DesktopShell, OpenWithTheDefaultApplication) {
    ::setenv("SVC_SLEEP", "1", 1);
    on_run_loop([&](JNIEnv* e) {
        jobject q = make(e, jterm::kQueueClass);
        const jboolean yes = e->CallBooleanMethod(
            q, e->GetMethodID(e->GetObjectClass(q), "isShellExecute", "()Z"));
        EXPECT_EQ(raised(e), "");
        EXPECT_TRUE(yes);
        // type 0: back as soon as the application was started.
        EXPECT_EQ(shell(e, 0, nullptr, nullptr, 0, false, 0), 0);
        EXPECT_EQ(raised(e), "");
        // verb 6 ("properties") has no application: -1, nothing started.
        EXPECT_EQ(shell(e, 1, nullptr, nullptr, 0, false, 6), -1);
        // An edit of a type without "Edit": the default verb on the second attempt, waited for.
        EXPECT_EQ(shell(e, 2, nullptr, nullptr, 0, false, 0), 0);
        // type 1: the default verb at once, waited for.
        EXPECT_EQ(shell(e, 1, nullptr, nullptr, 0, false, 0), 0);
    });
    std::string done;
    zt::shell(tmp.path(), "ls done.* | wc -l", &done);
    // The two waited runs have ended; the first may still run.
    EXPECT_GE(std::atoi(done.c_str()), 2) << done;
    std::string listing;
    zt::shell(tmp.path(), "cat done.* rec.*.args 2>/dev/null", &listing);
    EXPECT_NE(listing.find("--open\n" + doc + "\n"), std::string::npos) << listing;
    EXPECT_EQ(records(".env").size(), 3u);
}

TEST_F(DesktopShell, TheChoiceAndTheInterruptionEndTheWait) {
    ::setenv("SVC_SLEEP", "30", 1);
    // The applications are left running; the platform keeps their handles until it has
    // collected them.
    zt::keep_descriptors_opened_by([&] { on_run_loop([&](JNIEnv* e) {
        // A false answer while the application runs ends the wait with 0.
        jobject stop = choice(e, 1); // the first question (step 1) true, then false
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(shell(e, 1, nullptr, stop, 0, true, 0), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
        EXPECT_EQ(asked(e, stop), 2);
        // An interrupted thread ends the wait at the next look.
        jclass ic = e->FindClass(kInterruptible);
        jobject thread = e->NewObject(ic, e->GetMethodID(ic, "<init>", "()V"));
        e->SetBooleanField(thread, e->GetFieldID(ic, "interrupted", "Z"), JNI_TRUE);
        EXPECT_EQ(shell(e, 1, thread, nullptr, 0, false, 0), 0);
    }); });
    // Both applications were left running: end them by their process ids.
    std::string listing;
    zt::shell(tmp.path(), "ls rec.*.args", &listing);
    for (const std::string& l : jterm::JtermTest::lines(listing)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(l.c_str() + 4));
        if (pid > 0)
            ::kill(pid, SIGTERM);
    }
}

TEST_F(DesktopShell, AnApplicationThatEndsAtOnceIsAskedWhileTheAnswerIsTrue) {
    on_run_loop([&](JNIEnv* e) {
        // Asked (edit flag, false) every 250 ms while it answers true: here 1 (step 1) + 4.
        jobject keep = choice(e, 5);
        EXPECT_EQ(shell(e, 1, nullptr, keep, 60, true, 0), 0);
        EXPECT_EQ(asked(e, keep), 6);
        // Once `seconds` have passed (0 here) it is not asked after the wait.
        jobject late = choice(e, 100);
        EXPECT_EQ(shell(e, 1, nullptr, late, 0, true, 0), 0);
        EXPECT_EQ(asked(e, late), 1);
    });
}

} // namespace
