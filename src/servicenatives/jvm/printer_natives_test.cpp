// The printer natives in a real JVM: the print command table, and the status, clearing and raw
// jobs against a private CUPS scheduler (cupsd with its own configuration in a temporary
// directory, on a free loopback port, CUPS_SERVER pointing at it), started once for the
// program since a scheduler takes a while to start.
#include "testing/jterm/jterm_testing.h"

#include "basekit/diag_log_testing.h"
#include "servicenatives/print_system.h"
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
#include <vector>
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

// A PostScript printer description with the given papers: name, size and printable area in
// points (left, bottom, right, top), the first the default.
struct PpdPaper {
    const char* name;
    int width, height;
    int left, bottom, right, top;
};
std::string ppd(const std::string& model, const std::vector<PpdPaper>& papers) {
    std::string t = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n"
                    "*PCFileName: \"TEST.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n"
                    "*ModelName: \"" + model + "\"\n*ShortNickName: \"" + model + "\"\n"
                    "*NickName: \"" + model + "\"\n*PSVersion: \"(3010.000) 0\"\n"
                    "*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
                    "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
                    "*TTRasterizer: Type42\n";
    for (const char* ui : {"PageSize", "PageRegion"}) {
        t += std::string("*OpenUI *") + ui + ": PickOne\n*OrderDependency: 10 AnySetup *" + ui +
             "\n*Default" + ui + ": " + papers[0].name + "\n";
        for (const PpdPaper& p : papers)
            t += std::string("*") + ui + " " + p.name + ": \"<</PageSize[" +
                 std::to_string(p.width) + " " + std::to_string(p.height) + "]>>setpagedevice\"\n";
        t += std::string("*CloseUI: *") + ui + "\n";
    }
    t += std::string("*DefaultImageableArea: ") + papers[0].name + "\n";
    for (const PpdPaper& p : papers)
        t += std::string("*ImageableArea ") + p.name + ": \"" + std::to_string(p.left) + " " +
             std::to_string(p.bottom) + " " + std::to_string(p.width - p.right) + " " +
             std::to_string(p.height - p.top) + "\"\n";
    t += std::string("*DefaultPaperDimension: ") + papers[0].name + "\n";
    for (const PpdPaper& p : papers)
        t += std::string("*PaperDimension ") + p.name + ": \"" + std::to_string(p.width) + " " +
             std::to_string(p.height) + "\"\n";
    return t + "*DefaultFont: Courier\n*Font Courier: Standard \"(002.004S)\" Standard ROM\n";
}

// A private scheduler with one raw queue "q1" writing to a file, and two queues with printer
// descriptions for the paper natives: "a4" (A4 with margins of 18 and 36 points, Letter with 36
// and 72) and "letter" (Letter and Legal), both printing to /dev/null.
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
            << "/log/page_log\nServerBin " << dir_ << "/bin\nDataDir /usr/share/cups\n"
            << "User lp\nGroup lp\nFileDevice Yes\n";
        // The scheduler runs its helpers as lp: its folders are lp's.
        if (zt::shell("/tmp", "cd '" + dir_ + "' && mkdir -p spool cache state log tmp out && "
                              "chmod 755 . && chown -R lp:lp spool tmp cache out") != 0) {
            why_ = "cannot make the scheduler's folders";
            return;
        }
        // The system's helpers, and a backend "offline" that reports its printer offline and
        // keeps the job until a line arrives through the pipe its device URI names.
        if (zt::shell("/tmp", "cd '" + dir_ + "' && mkdir -p bin/backend && for f in /usr/lib/cups/*; do "
                              "[ \"${f##*/}\" = backend ] || ln -s \"$f\" bin/; done && "
                              "for f in /usr/lib/cups/backend/*; do ln -s \"$f\" bin/backend/; done && "
                              "mkfifo -m 666 offline.pipe") != 0) {
            why_ = "cannot make the scheduler's helper folder";
            return;
        }
        std::ofstream(dir_ + "/bin/backend/offline")
            << "#!/bin/sh\n"
               "[ $# -eq 0 ] && { echo 'direct offline \"Unknown\" \"Offline\"'; exit 0; }\n"
               "echo 'STATE: +offline-report' >&2\n"
               "read line < \"${DEVICE_URI#offline:}\"\n"
               "echo 'STATE: -offline-report' >&2\n"
               "cat > /dev/null\n";
        ::chmod((dir_ + "/bin/backend/offline").c_str(), 0755);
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
        std::ofstream(dir_ + "/a4.ppd") << ppd("Test A4", {{"A4", 595, 842, 18, 36, 18, 36},
                                                          {"Letter", 612, 792, 36, 72, 36, 72}});
        std::ofstream(dir_ + "/letter.ppd")
            << ppd("Test Letter", {{"Letter", 612, 792, 18, 18, 18, 18},
                                   {"Legal", 612, 1008, 18, 18, 18, 18}});
        if (zt::shell("/tmp", "lpadmin -p offq -E -v 'offline:" + dir_ + "/offline.pipe' && lpstat -p offq") != 0) {
            why_ = "the queue offq could not be made: " + zt::read_whole(dir_ + "/log/error_log");
            return;
        }
        // A queue whose description names a filter that does not exist: the scheduler marks it
        // "cups-missing-filter-warning".
        std::ofstream(dir_ + "/warn.ppd")
            << ppd("Test Warn", {{"A4", 595, 842, 18, 36, 18, 36}})
            << "*cupsFilter: \"application/vnd.cups-postscript 0 zorva-no-such-filter\"\n";
        for (const char* q : {"a4", "letter", "warn"})
            if (zt::shell("/tmp", std::string("lpadmin -p ") + q + " -E -v file:///dev/null -P '" +
                                      dir_ + "/" + q + ".ppd' 2>/dev/null && lpstat -p " + q) != 0) {
                why_ = std::string("the queue ") + q + " could not be made: " +
                       zt::read_whole(dir_ + "/log/error_log");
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

// How many requests of an operation the scheduler's access log holds.  The scheduler writes a
// request's line after it has answered, so a test waits for the line it expects.
int logged(Scheduler* s, const char* operation) {
    const std::string log = zt::read_whole(s->dir() + "/log/access_log");
    int n = 0;
    for (std::size_t at = log.find(operation); at != std::string::npos;
         at = log.find(operation, at + 1))
        ++n;
    return n;
}
int await_logged(Scheduler* s, const char* operation, int count) {
    int n = logged(s, operation);
    for (int i = 0; i < 1000 && n < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = logged(s, operation);
    }
    return n;
}
int resumes(Scheduler* s) { return logged(s, "Resume-Printer"); }

TEST_F(PrinterNatives, StatusAndClearingOnAPrivateScheduler) {
    Scheduler* s = scheduler();
    ASSERT_TRUE(s->ok()) << s->why();
    EXPECT_EQ(status("q1"), 0);
    EXPECT_EQ(status("no-such-queue"), 0x1000);
    status(nullptr);
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: name required");
    // A queue paused by hand: 0x1, and clearing leaves it alone.
    const int pauses = logged(s, "Pause-Printer");
    ASSERT_EQ(zt::shell(tmp.path(), "cupsdisable q1"), 0);
    ASSERT_EQ(await_logged(s, "Pause-Printer", pauses + 1), pauses + 1);
    EXPECT_EQ(status("q1"), 0x1);
    const int before = resumes(s);
    EXPECT_TRUE(clear("q1"));
    EXPECT_EQ(status("q1"), 0x1);
    // cupsenable is one Resume-Printer; once its line is there, a control sent by the native
    // before it would be there too.
    ASSERT_EQ(zt::shell(tmp.path(), "cupsenable q1"), 0);
    EXPECT_EQ(await_logged(s, "Resume-Printer", before + 1), before + 1);
    EXPECT_EQ(resumes(s), before + 1); // no control for a paused queue
    EXPECT_EQ(status("q1"), 0);
    EXPECT_TRUE(clear("q1"));
}

// A queue paused by hand that the scheduler also marks with a warning is still only paused
// (0x1): a warning is no fault, and clearing leaves the queue paused.
TEST_F(PrinterNatives, APausedQueueWithAWarningStaysPaused) {
    Scheduler* s = scheduler();
    ASSERT_TRUE(s->ok()) << s->why();
    const int pauses = logged(s, "Pause-Printer");
    ASSERT_EQ(zt::shell(tmp.path(), "cupsdisable warn"), 0);
    ASSERT_EQ(await_logged(s, "Pause-Printer", pauses + 1), pauses + 1);
    std::string options;
    ASSERT_EQ(zt::shell(tmp.path(), "lpoptions -p warn", &options), 0);
    ASSERT_NE(options.find("cups-missing-filter-warning"), std::string::npos) << options;
    ASSERT_NE(options.find("paused"), std::string::npos) << options;
    EXPECT_EQ(status("warn"), 0x1);
    const int before = resumes(s);
    EXPECT_TRUE(clear("warn"));
    EXPECT_EQ(thrown, "");
    EXPECT_EQ(status("warn"), 0x1);
    // As above: once cupsenable's Resume-Printer is logged, one sent by the native would be too.
    ASSERT_EQ(zt::shell(tmp.path(), "cupsenable warn"), 0);
    EXPECT_EQ(await_logged(s, "Resume-Printer", before + 1), before + 1);
    EXPECT_EQ(resumes(s), before + 1);
    EXPECT_EQ(status("warn"), 0);
}

// A printer that reports itself offline while it holds a job: 0x480 (processing, offline),
// and clearing gives it the set-status control.
TEST_F(PrinterNatives, OfflineQueueGetsTheSetStatusControl) {
    Scheduler* s = scheduler();
    ASSERT_TRUE(s->ok()) << s->why();
    const int sent = logged(s, "Send-Document");
    ASSERT_EQ(zt::shell(tmp.path(), "echo job | lp -d offq -o raw >/dev/null"), 0);
    // Once the job's line is there, so are the lines of every earlier request.
    ASSERT_EQ(await_logged(s, "Send-Document", sent + 1), sent + 1);
    jint st = 0;
    for (int i = 0; i < 1000 && (st & 0x80) == 0; ++i) { // until the backend's report arrives
        st = status("offq");
        if ((st & 0x80) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(st, 0x480);
    const int before = resumes(s);
    EXPECT_TRUE(clear("offq"));
    EXPECT_EQ(await_logged(s, "Resume-Printer", before + 1), before + 1);
    EXPECT_EQ(thrown, "");
    // The printer comes back: the backend takes its line and ends the job.
    const int fd = ::open((s->dir() + "/offline.pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << "the backend is not waiting";
    ASSERT_EQ(::write(fd, "go\n", 3), 3);
    ::close(fd);
    for (int i = 0; i < 1000 && st != 0; ++i) {
        st = status("offq");
        if (st != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(st, 0);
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

// ---- the paper of the print set-up ----

using Box = std::vector<double>; // width, height, imageable x, y, width, height

class PaperNatives : public PrinterNatives {
  protected:
    jclass dialog_class = nullptr;
    jobject dialog = nullptr;
    jclass paper_class = nullptr;

    void SetUp() override {
        PrinterNatives::SetUp();
        if (HasFatalFailure())
            return;
        dialog_class = env->FindClass("pl/kestrovane/kolvo/report/PrinterDialogData");
        dialog = env->NewObject(dialog_class, env->GetMethodID(dialog_class, "<init>", "()V"));
        paper_class = env->FindClass("java/awt/print/Paper");
        ASSERT_NE(paper_class, nullptr) << take();
    }
    jobject paper(const Box& b) {
        jobject p = env->NewObject(paper_class, env->GetMethodID(paper_class, "<init>", "()V"));
        env->ExceptionCheck();
        if (!b.empty()) {
            env->CallVoidMethod(p, env->GetMethodID(paper_class, "setSize", "(DD)V"), b[0], b[1]);
            env->ExceptionCheck();
            env->CallVoidMethod(p, env->GetMethodID(paper_class, "setImageableArea", "(DDDD)V"),
                                b[2], b[3], b[4], b[5]);
            env->ExceptionCheck();
        }
        return p;
    }
    Box box_of(jobject p) {
        Box b;
        for (const char* m : {"getWidth", "getHeight", "getImageableX", "getImageableY",
                              "getImageableWidth", "getImageableHeight"})
        {
            b.push_back(env->CallDoubleMethod(p, env->GetMethodID(paper_class, m, "()D")));
            env->ExceptionCheck();
        }
        return b;
    }
    // The target paper after validatePaper of `source` with these handles.
    Box validate(const Box& source, print_system::SetupHandles h = {}, int chosen = 0) {
        env->SetIntField(dialog, env->GetFieldID(dialog_class, "mPrintPaperSize", "I"), chosen);
        jobject target = paper({});
        keeping([&] {
            env->CallVoidMethod(dialog,
                                env->GetMethodID(dialog_class, "validatePaper",
                                                 "(Ljava/lang/Object;JJJLjava/lang/Object;"
                                                 "Ljava/lang/Object;)V"),
                                dialog, jlong(h.context), jlong(h.mode), jlong(h.names),
                                paper(source), target);
        });
        thrown = take();
        return box_of(target);
    }
    bool landscape(print_system::SetupHandles h) {
        jboolean r = JNI_FALSE;
        keeping([&] {
            r = env->CallBooleanMethod(
                dialog, env->GetMethodID(dialog_class, "isHardLandscape", "(Ljava/lang/Object;JJJ)Z"),
                nullptr, jlong(h.context), jlong(h.mode), jlong(h.names));
        });
        thrown = take();
        return r == JNI_TRUE;
    }
    static void expect_box(const Box& want, const Box& got, const std::string& what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << what << ", value " << i;
    }
};

// java.awt.print.Paper's own default: Letter with margins of an inch.
const Box kUntouched = {612, 792, 72, 72, 468, 648};

TEST_F(PaperNatives, SizeAndAreaOfTheDefaultPrinter) {
    Scheduler* s = scheduler();
    ASSERT_TRUE(s->ok()) << s->why();
    // At the queues' 300 dpi an A4 page is 2479 x 3508 pixels with margins of 75 and 150:
    // 18 and 36 points, a printable area of 558.96 x 769.92 points.
    struct Row {
        const char* what;
        const char* queue;
        int orientation; // IPP: 3 portrait, 4 landscape
        Box source, target;
    } rows[] = {
        {"A4 landscape keeps its size, area clamped to the margins", "a4", 4,
         {595, 842, 0, 0, 595, 842}, {842, 595, 18, 36, 558.96, 769.92}},
        {"a left edge within 0.1 point of the margin is not moved", "a4", 4,
         {595, 842, 17.95, 100, 100, 100}, {842, 595, 17.95, 100, 100, 100}},
        {"a left edge 0.2 point outside the margin is moved to it", "a4", 4,
         {595, 842, 17.8, 100, 100, 100}, {842, 595, 18, 100, 100, 100}},
        {"an area beyond the right and bottom margins is moved in", "a4", 4,
         {595, 842, 500, 800, 100, 100}, {842, 595, 476.96, 705.92, 100, 100}},
        {"portrait gives the page in portrait terms", "a4", 3,
         {595, 842, 0, 0, 595, 842}, {595, 842, 18, 36, 558.96, 769.92}},
        // Letter is in the A4 printer's list: the set-up switches to it, and its margins count.
        {"Letter on the A4 printer", "a4", 4,
         {612, 792, 0, 0, 612, 792}, {792, 612, 36, 72, 540, 648}},
        // The Letter printer has no A4: the nearest of its papers within an inch is Letter.
        {"A4 on the Letter printer: the nearest paper", "letter", 4,
         {595, 842, 0, 0, 595, 842}, {792, 612, 18, 18, 576, 756}},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(zt::shell(tmp.path(), std::string("lpadmin -d ") + r.queue + " && lpadmin -p " +
                                            r.queue + " -o orientation-requested-default=" +
                                            std::to_string(r.orientation)),
                  0);
        expect_box(r.target, validate(r.source), r.what);
        EXPECT_EQ(thrown, "") << r.what;
    }
    // Values that are no handles of the print set-up: refused, the target untouched.
    expect_box(kUntouched, validate({595, 842, 0, 0, 595, 842}, {0x1234, 0, 0}), "no handle");
    EXPECT_EQ(thrown, "");
    for (const char* q : {"a4", "letter"})
        zt::shell(tmp.path(), std::string("lpadmin -p ") + q + " -R orientation-requested-default");
    zt::shell(tmp.path(), "lpadmin -d q1");
}

// A live set-up of the print-setup table keeps the paper that validatePaper matched; released,
// its handles are refused.
TEST_F(PaperNatives, LiveSetUpKeepsTheMatchedPaper) {
    Scheduler* s = scheduler();
    ASSERT_TRUE(s->ok()) << s->why();
    ASSERT_EQ(zt::shell(tmp.path(), "lpadmin -d a4 && lpadmin -p a4 -o orientation-requested-default=4"), 0);
    auto* made = internal<bool(print_system::PrintSetup&)>("print_system::default_setup");
    auto* reg = internal<print_system::SetupHandles(const print_system::PrintSetup&)>(
        "print_system::register_setup");
    auto* find = internal<bool(const print_system::SetupHandles&, print_system::PrintSetup&)>(
        "print_system::find_setup");
    auto* release = internal<void(const print_system::SetupHandles&)>("print_system::release_setup");
    ASSERT_TRUE(made && reg && find && release);
    print_system::PrintSetup setup;
    bool ok = false;
    keeping([&] { ok = made(setup); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(setup.names.device, "a4");
    EXPECT_EQ(setup.mode.paper, 9);
    const print_system::SetupHandles h = reg(setup);
    EXPECT_TRUE(landscape(h));
    expect_box({792, 612, 36, 72, 540, 648}, validate({612, 792, 0, 0, 612, 792}, h), "Letter");
    print_system::PrintSetup after;
    ASSERT_TRUE(find(h, after));
    EXPECT_TRUE(after.mode.paper_set);
    EXPECT_EQ(after.mode.paper, 1);
    EXPECT_EQ(after.context.physical_width, 3300); // Letter's long side, landscape, at 300 dpi
    // A handle of another kind in a handle's place is refused.
    expect_box(kUntouched, validate({612, 792, 0, 0, 612, 792}, {h.mode, h.context, h.names}), "mixed");
    release(h);
    expect_box(kUntouched, validate({612, 792, 0, 0, 612, 792}, h), "released");
    // A device mode whose orientation flag is not set is portrait, whatever its value says.
    print_system::PrintSetup unflagged = setup;
    unflagged.mode.orientation_set = false;
    unflagged.mode.orientation = print_system::kLandscape;
    const print_system::SetupHandles u = reg(unflagged);
    EXPECT_FALSE(landscape(u));
    release(u);
    EXPECT_FALSE(landscape(h));
    EXPECT_EQ(thrown, "");
    zt::shell(tmp.path(), "lpadmin -p a4 -R orientation-requested-default && lpadmin -d q1");
}

} // namespace
