// The printer natives in a real JVM: the print command table, and the status, clearing and raw
// jobs against a private CUPS scheduler (cupsd with its own configuration in a temporary
// directory, on a free loopback port, CUPS_SERVER pointing at it), started once for the
// program since a scheduler takes a while to start.
#include "testing/jterm/jterm_testing.h"

#include "basekit/diag_log_testing.h"
#include "testing/end_check.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <cstdlib>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kView[] = "pl/kestrovane/kolvo/report/ReportViewCntx";
constexpr char kPrinters[] = "pl/kestrovane/kolvo/report/Printers";

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// A private scheduler with one raw queue "q1" writing to a file.
class Scheduler {
  public:
    Scheduler() {
        char tmpl[] = "/tmp/zorva-cups-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir_ = tmpl;
        port_ = free_port();
        std::ofstream(dir_ + "/cupsd.conf")
            << "Listen 127.0.0.1:" << port_ << "\nLogLevel warn\nDefaultAuthType None\n"
            << "PreserveJobFiles Yes\nDirtyCleanInterval 0\n"
            << "WebInterface No\nBrowsing No\n<Location />\n Order allow,deny\n Allow all\n"
            << "</Location>\n<Policy default>\n <Limit All>\n  AuthType None\n"
            << "  Order deny,allow\n </Limit>\n</Policy>\n";
        std::ofstream(dir_ + "/cups-files.conf")
            << "ServerRoot " << dir_ << "\nRequestRoot " << dir_ << "/spool\nCacheDir " << dir_
            << "/cache\nStateDir " << dir_ << "/state\nTempDir " << dir_ << "/tmp\nErrorLog "
            << dir_ << "/log/error_log\nAccessLog " << dir_ << "/log/access_log\nPageLog " << dir_
            << "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
            << "User lp\nGroup lp\nFileDevice Yes\n";
        // The scheduler runs its helpers as lp: its folders are lp's.
        if (zt::shell("/tmp", "cd '" + dir_ + "' && mkdir -p spool cache state log tmp out && "
                              "chmod 755 . && chown -R lp:lp spool tmp cache out") != 0) {
            why_ = "cannot make the scheduler's folders";
            return;
        }
        const std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf";
        std::vector<std::string> args = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its output goes nowhere: a scheduler must never hold the test's own output open.
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (spawned != 0) {
            pid_ = -1;
            why_ = "cupsd cannot be started (Debian package cups-daemon)";
            return;
        }
        ::setenv("CUPS_SERVER", server().c_str(), 1);
        // Wait until it answers (the event: lpstat -r says so), then make the queue.
        for (int i = 0; i < 600; ++i) {
            if (zt::shell("/tmp", "lpstat -r | grep -q 'is running'") == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (zt::shell("/tmp", "touch '" + dir_ + "/out/q1' && chown lp '" + dir_ +
                                  "/out/q1' && lpadmin -p q1 -E -v 'file://" + dir_ +
                                  "/out/q1' 2>&1 && lpstat -p q1") != 0) {
            why_ = "the queue could not be made: " + zt::read_whole(dir_ + "/log/error_log");
            return;
        }
        ok_ = true;
    }
    ~Scheduler() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty())
            zt::shell("/tmp", "rm -rf '" + dir_ + "'");
    }
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_, why_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ok_ = false;
};

// The scheduler of the whole program, made at the first use and ended after the last test.
Scheduler*& the_scheduler() {
    static Scheduler* s = nullptr;
    return s;
}
Scheduler* scheduler() {
    if (the_scheduler() == nullptr)
        the_scheduler() = new Scheduler;
    return the_scheduler();
}
class SchedulerEnd : public ::testing::Environment {
  public:
    void TearDown() override {
        delete the_scheduler();
        the_scheduler() = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const kSchedulerEnd =
    ::testing::AddGlobalTestEnvironment(new SchedulerEnd);

class PrinterNatives : public jterm::JtermTest {
  protected:
    zt::TempDir tmp;
    std::string thrown;

    jobject make(const char* cls) {
        jclass c = env->FindClass(cls);
        return env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    }
    std::string take() {
        jthrowable t = env->ExceptionOccurred();
        if (t == nullptr)
            return "";
        env->ExceptionClear();
        jclass tc = env->GetObjectClass(t);
        auto msg = static_cast<jstring>(
            env->CallObjectMethod(t, env->GetMethodID(tc, "getMessage", "()Ljava/lang/String;")));
        if (env->ExceptionCheck())
            env->ExceptionClear();
        return jvm_test::class_name_of(env, t) + ": " + (msg ? jvm_test::utf8_of(env, msg) : "");
    }
    jbyteArray bytes(const std::string& s, bool null_if_empty = false) {
        if (null_if_empty && s.empty())
            return nullptr;
        jbyteArray a = env->NewByteArray(static_cast<jsize>(s.size()));
        env->SetByteArrayRegion(a, 0, static_cast<jsize>(s.size()),
                                reinterpret_cast<const jbyte*>(s.data()));
        return a;
    }
    // The command, or "<null>".
    std::string command(jbyteArray control, int copies, const char* printer, const char* file) {
        jobject v = make(kView);
        jstring p = printer ? env->NewStringUTF(printer) : nullptr;
        jstring f = file ? env->NewStringUTF(file) : nullptr;
        auto s = static_cast<jstring>(env->CallObjectMethod(
            v,
            env->GetMethodID(env->GetObjectClass(v), "printAsLpcmd",
                             "([BILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;"),
            control, copies, p, f));
        thrown = take();
        return s ? jvm_test::utf8_of(env, s) : "<null>";
    }
    // libcups keeps its connection to the scheduler for the thread.
    template <class F> static void keeping(F f) { zt::keep_descriptors_opened_by(f); }
    jint status(const char* printer) {
        jobject v = make(kView);
        jstring p = printer ? env->NewStringUTF(printer) : nullptr;
        jint r = 0;
        keeping([&] {
            r = env->CallIntMethod(v,
                                   env->GetMethodID(env->GetObjectClass(v), "getPrinterStatus",
                                                    "(Ljava/lang/String;)I"),
                                   p);
        });
        thrown = take();
        return r;
    }
    bool clear(const char* printer) {
        jobject v = make(kView);
        jstring p = env->NewStringUTF(printer);
        jboolean r = JNI_FALSE;
        keeping([&] {
            r = env->CallBooleanMethod(v,
                                       env->GetMethodID(env->GetObjectClass(v),
                                                        "clearPrinterStatus", "(Ljava/lang/String;)Z"),
                                       p);
        });
        thrown = take();
        return r;
    }
    bool dprint(const std::string& data, const std::string& printer, const std::string& name) {
        jobject pr = make(kPrinters);
        jbyteArray d = bytes(data), p = bytes(printer), n = bytes(name);
        jboolean r = JNI_FALSE;
        keeping([&] {
            r = env->CallBooleanMethod(
                pr, env->GetMethodID(env->GetObjectClass(pr), "dprint", "([B[B[B)Z"), d, p, n);
        });
        thrown = take();
        return r;
    }
};

TEST_F(PrinterNatives, PrintCommandTable) {
    const std::string tail = " 2>/dev/null 1>/dev/null";
    EXPECT_EQ(command(nullptr, 2, "P1", "a.ps"), "lpr -PP1 -#2  a.ps" + tail);
    EXPECT_EQ(command(bytes(""), 2, "P1", "a.ps"), "lpr -PP1 -#2  a.ps" + tail);
    EXPECT_EQ(command(bytes("lp -d %p1%s -n %p0%d %p2%s"), 3, "P1", "/tmp/a.ps"),
              "lp -d P1 -n 3 /tmp/a.ps");
    // Names that would be more than one word for the shell are quoted, also for the control
    // string.
    EXPECT_EQ(command(nullptr, 1, "P 1;rm x", "it's.ps"),
              "lpr -P'P 1;rm x' -#1  'it'\\''s.ps'" + tail);
    EXPECT_EQ(command(bytes("lp -d %p1%s %p2%s"), 1, "$(reboot)", "a.ps"), "lp -d '$(reboot)' a.ps");
    // A command that would not fit is not cut: null.
    const std::string long_name(2100, 'p');
    EXPECT_EQ(command(nullptr, 1, long_name.c_str(), "a.ps"), "<null>");
    EXPECT_EQ(command(bytes("%p1%s"), 1, long_name.c_str(), "a.ps"), "<null>");
    EXPECT_EQ(thrown, "");
    EXPECT_EQ(command(nullptr, 1, nullptr, "a.ps"), "<null>");
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: Name required");
    EXPECT_EQ(command(nullptr, 1, "P1", nullptr), "<null>");
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: Name required");
}

TEST_F(PrinterNatives, StatusAndClearingOnAPrivateScheduler) {
    Scheduler* s = scheduler();
    ASSERT_TRUE(s->ok()) << s->why();
    EXPECT_EQ(status("q1"), 0);
    EXPECT_EQ(status("no-such-queue"), 0x1000);
    status(nullptr);
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: name required");
    // A queue paused by hand: 0x1, and clearing leaves it alone.
    ASSERT_EQ(zt::shell(tmp.path(), "cupsdisable q1"), 0);
    EXPECT_EQ(status("q1"), 0x1);
    EXPECT_TRUE(clear("q1"));
    EXPECT_EQ(status("q1"), 0x1);
    ASSERT_EQ(zt::shell(tmp.path(), "cupsenable q1"), 0);
    EXPECT_EQ(status("q1"), 0);
    EXPECT_TRUE(clear("q1"));
}

TEST_F(PrinterNatives, RawJobsOnAPrivateScheduler) {
    Scheduler* s = scheduler();
    ASSERT_TRUE(s->ok()) << s->why();
    std::string data(100 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + (i >> 8));
    std::string before;
    zt::shell(tmp.path(), "ls '" + s->dir() + "/spool' | grep '^d' | wc -l", &before);
    EXPECT_TRUE(dprint(data, "q1", "zorva report 7"));
    EXPECT_EQ(thrown, "");
    // The job's document as the scheduler keeps it: the bytes sent, and the job's name.
    std::string doc;
    ASSERT_EQ(zt::shell(tmp.path(), "ls -t '" + s->dir() + "/spool' | grep '^d' | head -1", &doc), 0);
    doc = doc.substr(0, doc.find('\n'));
    EXPECT_EQ(zt::read_whole(s->dir() + "/spool/" + doc), data);
    const std::string control = zt::read_whole(s->dir() + "/spool/c" + doc.substr(1, 5));
    EXPECT_NE(control.find("zorva report 7"), std::string::npos);
    // An empty job is made, and reported false.
    EXPECT_FALSE(dprint("", "q1", "empty"));
    // A printer that does not exist: false, logged under the raw-printing source.
    logtest::LogCapture log(tmp);
    EXPECT_FALSE(dprint("data", "no-such-queue", "x"));
    const std::string text = log.text();
    EXPECT_NE(text.find("print17("), std::string::npos) << text; // the source's last part
    EXPECT_NE(text.find("OpenPrinter"), std::string::npos) << text;
}

TEST_F(PrinterNatives, LandscapeFromTheDefaultPrintersSetUp) {
    Scheduler* s = scheduler();
    ASSERT_TRUE(s->ok()) << s->why();
    jclass c = env->FindClass("pl/kestrovane/kolvo/report/PrinterDialogData");
    jobject d = env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    jmethodID m = env->GetMethodID(c, "isHardLandscape", "(Ljava/lang/Object;JJJ)Z");
    auto landscape = [&](jlong context) {
        jboolean r = JNI_FALSE;
        keeping([&] { r = env->CallBooleanMethod(d, m, nullptr, context, 0LL, 0LL); });
        thrown = take();
        return r == JNI_TRUE;
    };
    ASSERT_EQ(zt::shell(tmp.path(), "lpadmin -d q1 && lpadmin -p q1 -o orientation-requested-default=4"), 0);
    EXPECT_TRUE(landscape(0));
    // A value that is no handle of the print set-up is refused.
    EXPECT_FALSE(landscape(0x1234));
    ASSERT_EQ(zt::shell(tmp.path(), "lpadmin -p q1 -o orientation-requested-default=3"), 0);
    EXPECT_FALSE(landscape(0));
    EXPECT_EQ(thrown, "");
}

} // namespace
