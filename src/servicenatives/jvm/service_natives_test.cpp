// The service natives in a real JVM: the Java terminal's classes load libwirelink.so with
// System.load, and every native binds by its exported name.  Cases that need a process of
// their own (the wait event's first number, the driver manager's configuration, a locale)
// run in a child of this binary, which makes a JVM of its own.
#include "testing/jterm/jterm_testing.h"

#include "basekit/client_marker.h"
#include "basekit/diag_log_testing.h"
#include "platform/named_object.h"
#include "servicenatives/archive_natives_internal.h"
#include "testing/child.h"
#include "testing/end_check.h"
#include "testing/python_peer.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"
#include "testing/xvfb.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr char kUpdate[] = "pl/kestrovane/zorvalib/ClientUpdateJni";
constexpr char kDsn[] = "pl/kestrovane/zorvalib/ZorvaOdbcDsn";
constexpr char kDriver[] = "pl/kestrovane/zorvalib/ZorvaOdbcDsn$ZorvaDriver";
constexpr char kForm[] = "pl/kestrovane/kolvo/FormSysData";
constexpr char kXades[] = "pl/kestrovane/kolvo/xades/XadesMsgController";
constexpr char kZorvaException[] = "pl/kestrovane/zorvalib/ZorvaException";

std::string hex(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits until a file exists (the other process's signal); false when `alive` says it ended.
template <class Alive> bool await_file(const std::string& path, Alive alive) {
    while (::access(path.c_str(), F_OK) != 0) {
        if (!alive())
            return ::access(path.c_str(), F_OK) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// What a native raised: the exception's class, its text and, for a ZorvaException, its code.
struct Raised {
    std::string cls;
    std::string text;
    int code = 0;
};

class ServiceNatives : public jterm::JtermTest {
  protected:
    zt::TempDir tmp;

    jobject make(const char* cls) {
        jclass c = env->FindClass(cls);
        if (c == nullptr)
            return nullptr;
        return env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    }
    std::string call_text(jobject obj, const char* name) {
        jclass c = env->GetObjectClass(obj);
        auto s = static_cast<jstring>(
            env->CallObjectMethod(obj, env->GetMethodID(c, name, "()Ljava/lang/String;")));
        const std::string raised = jvm_test::take_exception(env);
        if (!raised.empty())
            return "<raised " + raised + ">";
        return s ? jvm_test::utf8_of(env, s) : "<null>";
    }
    // The pending exception, cleared.
    Raised take_raised() {
        Raised r;
        jthrowable t = env->ExceptionOccurred();
        if (t == nullptr)
            return r;
        env->ExceptionClear();
        r.cls = jvm_test::class_name_of(env, t);
        jclass tc = env->GetObjectClass(t);
        auto msg = static_cast<jstring>(
            env->CallObjectMethod(t, env->GetMethodID(tc, "getMessage", "()Ljava/lang/String;")));
        if (env->ExceptionCheck())
            env->ExceptionClear();
        r.text = msg ? jvm_test::utf8_of(env, msg) : "";
        jclass zc = env->FindClass(kZorvaException);
        if (env->IsInstanceOf(t, zc))
            r.code = env->GetIntField(t, env->GetFieldID(zc, "zorvaCode", "I"));
        return r;
    }

    // ClientUpdateJni.loadClientStaFile(dir): the stamp's bytes (or "<null>") and the flag.
    struct Load {
        std::string stamp;
        bool downgrade = false;
        Raised raised;
    };
    Load load(const char* directory, bool flag_before = false) {
        jclass u = env->FindClass(kUpdate);
        jfieldID down = env->GetStaticFieldID(u, "downGradeBeforeO10", "Z");
        env->SetStaticBooleanField(u, down, flag_before);
        jstring dir = directory ? env->NewStringUTF(directory) : nullptr;
        auto a = static_cast<jbyteArray>(env->CallStaticObjectMethod(
            u, env->GetStaticMethodID(u, "loadClientStaFile", "(Ljava/lang/String;)[B"), dir));
        Load out;
        out.raised = take_raised();
        if (a == nullptr) {
            out.stamp = "<null>";
        } else {
            out.stamp.resize(static_cast<std::size_t>(env->GetArrayLength(a)));
            env->GetByteArrayRegion(a, 0, env->GetArrayLength(a),
                                    reinterpret_cast<jbyte*>(out.stamp.data()));
        }
        out.downgrade = env->GetStaticBooleanField(u, down) == JNI_TRUE;
        return out;
    }
    int exe_bits(const char* path) {
        jobject u = make(kUpdate);
        jstring p = path ? env->NewStringUTF(path) : nullptr;
        const int bits = env->CallIntMethod(
            u, env->GetMethodID(env->GetObjectClass(u), "getExeBits", "(Ljava/lang/String;)I"), p);
        EXPECT_EQ(jvm_test::take_exception(env), "");
        return bits;
    }
    // Writes "client.sta" into `dir` with the independent writer.
    void write_client_sta(const std::string& dir, const std::string& spec) {
        const std::string spec_path = tmp.write("spec.json", spec);
        ASSERT_EQ(zt::shell(tmp.path(), std::string("python3 '") + CLIENT_STA_PY + "' write '" +
                                              dir + "/client.sta' '" + spec_path + "'"),
                  0);
    }
};

// ---- client update ----

TEST_F(ServiceNatives, ToolNamesAreTheClientSetsLinuxNames) {
    jobject u = make(kUpdate);
    ASSERT_NE(u, nullptr);
    const std::pair<const char*, const char*> table[] = {
        {"getZorvaCliDownName", "fetcher"},    {"getZorvaCliSyncName", "syncerc"},
        {"getZorvaCliSyncNameW", "syncer"},    {"getZorvaJavaRunName", "startpadc"},
        {"getZorvaJavaRunNameW", "startpad"},
    };
    for (const auto& [method, name] : table)
        EXPECT_EQ(call_text(u, method), name) << method;
}

TEST_F(ServiceNatives, WaitArgumentIsTheProcessIdTwice) {
    if (zt::in_child()) {
        // A plain file where the event of the process id would be: the next number, logged.
        char name[64];
        std::snprintf(name, sizeof name, "syncerc_%x", unsigned(getpid()));
        std::string path;
        ASSERT_TRUE(zplat::named_object_path(name, path));
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
        logtest::LogCapture log(tmp);
        jobject u = make(kUpdate);
        std::string wp;
        zt::keep_descriptors_opened_by([&] { wp = call_text(u, "getZorvaCliSyncWaitPid"); });
        EXPECT_EQ(wp, "-wp" + hex(unsigned(getpid()) + 1));
        const auto records = log.records();
        EXPECT_EQ(records.size(), 1u) << log.text();
        if (!records.empty()) {
            EXPECT_NE(records[0].find(std::to_string(getpid()) + " "), std::string::npos)
                << records[0];
        }
        ::unlink(path.c_str());
        return;
    }
    jobject u = make(kUpdate);
    std::string first, second;
    zt::keep_descriptors_opened_by([&] {
        first = call_text(u, "getZorvaCliSyncWaitPid");
        second = call_text(u, "getZorvaCliSyncWaitPid");
    });
    EXPECT_EQ(first, "-wp" + hex(unsigned(getpid())));
    EXPECT_EQ(second, first);

    const auto planted = zt::rerun_in_child({}, "planted");
    EXPECT_TRUE(planted.passed) << planted.output;
}

// The launcher started with the argument waits until the JVM process that made it has ended.
TEST_F(ServiceNatives, LauncherWaitsForTheProcessThatMadeTheArgument) {
    if (zt::in_child()) {
        jobject u = make(kUpdate);
        std::string wp;
        zt::keep_descriptors_opened_by([&] { wp = call_text(u, "getZorvaCliSyncWaitPid"); });
        const std::string out = std::getenv("SVC_ARG_FILE");
        std::ofstream(out + ".tmp") << wp;
        ASSERT_EQ(std::rename((out + ".tmp").c_str(), out.c_str()), 0);
        const std::string release = std::getenv("SVC_RELEASE_FILE");
        ASSERT_TRUE(await_file(release, [ppid = getppid()] { return getppid() == ppid; }));
        return;
    }
    const std::string client = tmp.file("client");
    ASSERT_EQ(::mkdir(client.c_str(), 0700), 0);
    ASSERT_EQ(zt::shell(tmp.path(), std::string("cp '") + STARTPAD_PROGRAM + "' client/startpad"), 0);
    const std::string arg_file = tmp.file("arg"), release = tmp.file("release");
    zt::SpawnedChild creator({"SVC_ARG_FILE=" + arg_file, "SVC_RELEASE_FILE=" + release}, "creator");
    ASSERT_TRUE(await_file(arg_file, [&] { return ::kill(creator.pid(), 0) == 0; }))
        << creator.wait().output;
    const std::string wp = read_all(arg_file);
    ASSERT_EQ(wp.rfind("-wp", 0), 0u) << wp;
    EXPECT_EQ(wp, "-wp" + hex(unsigned(creator.pid())));

    const pid_t launcher = spawn({client + "/startpad", wp, "-check"});
    ASSERT_GT(launcher, 0);
    // The creator keeps its event: the launcher is still waiting.
    int status = 0;
    std::this_thread::yield();
    EXPECT_EQ(::waitpid(launcher, &status, WNOHANG), 0) << "the launcher did not wait";
    std::ofstream(release) << "go";
    const auto r = creator.wait();
    EXPECT_TRUE(r.passed) << r.output;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFEXITED(status));
}

TEST_F(ServiceNatives, ClientStaFileCases) {
    const std::string stamp_hex = "0102030405060708090a0b0c0d0e0f1011121314";
    const std::string stamp = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d"
                                          "\x0e\x0f\x10\x11\x12\x13\x14",
                                          20);
    auto entry = [](const char* name) {
        return std::string("{\"name\": \"") + name + "\", \"value\": 1, \"flags\": 0, " +
               "\"digest\": \"" + std::string(40, '0') + "\"}";
    };
    struct Case {
        const char* what;
        int state;
        std::string entries;
        std::string stamp;
        bool downgrade;
    } cases[] = {
        {"applied, with the launcher", 0x0101, entry("startpadc.exe") + "," + entry("Kolvo.jar"),
         stamp, false},
        {"not applied: no stamp, the flag still set", 0x0100, entry("Kolvo.jar"), "<null>", true},
        {"applied, without the launcher", 0x0001, entry("Kolvo.jar"), stamp, true},
    };
    for (const Case& c : cases) {
        write_client_sta(tmp.path(), "{\"stamp\": \"" + stamp_hex + "\", \"state\": " +
                                         std::to_string(c.state) + ", \"entries\": [" + c.entries +
                                         "]}");
        const Load l = load(tmp.path().c_str(), !c.downgrade);
        EXPECT_EQ(l.raised.cls, "") << c.what << ": " << l.raised.text;
        EXPECT_EQ(l.stamp, c.stamp) << c.what;
        EXPECT_EQ(l.downgrade, c.downgrade) << c.what;
    }

    // A directory without the file: 729 with the state file's text and -2; the field unchanged.
    const std::string empty = tmp.file("empty");
    ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
    Load missing = load(empty.c_str(), true);
    EXPECT_EQ(missing.raised.code, 729);
    EXPECT_NE(missing.raised.text.find("Błąd operacji na pliku client.sta o kodzie -2"),
              std::string::npos)
        << missing.raised.text;
    EXPECT_EQ(missing.stamp, "<null>");
    EXPECT_TRUE(missing.downgrade);

    // No directory at all.
    Load none = load(nullptr);
    EXPECT_EQ(none.raised.code, 729);
    EXPECT_EQ(none.raised.text, "Dir required");

    // A 388-byte directory that exists and holds a valid file: -22, the file never read.
    std::string deep = tmp.path() + "/" + std::string(200, 'a');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    deep += "/" + std::string(388 - deep.size() - 1, 'b');
    ASSERT_EQ(deep.size(), 388u);
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    write_client_sta(deep, "{\"stamp\": \"" + stamp_hex + "\", \"state\": 257, \"entries\": [" +
                               entry("startpadc.exe") + "]}");
    Load too_long = load(deep.c_str());
    EXPECT_EQ(too_long.raised.code, 729);
    EXPECT_NE(too_long.raised.text.find("o kodzie -22"), std::string::npos) << too_long.raised.text;
    EXPECT_EQ(too_long.stamp, "<null>");
}

TEST_F(ServiceNatives, ClientStaLockedForTheWholeWait) {
    write_client_sta(tmp.path(), "{\"stamp\": \"" + std::string(40, '1') +
                                     "\", \"state\": 257, \"entries\": []}");
    // Another process holds the lock until its standard input closes.
    const std::string locker = tmp.write(
        "lock.py", "import fcntl, sys\n"
                   "f = open(sys.argv[1], 'r+b')\n"
                   "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 0x7FFFFFFF, 0)\n"
                   "open(sys.argv[2], 'w').write('locked')\n"
                   "sys.stdin.read()\n");
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    const std::string signal_file = tmp.file("locked");
    std::vector<std::string> args = {"/usr/bin/python3", locker, tmp.file("client.sta"), signal_file};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ASSERT_TRUE(await_file(signal_file, [&] { return ::kill(pid, 0) == 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }));

    auto* limit = static_cast<std::atomic<std::int32_t>*>(
        jvm_test::internal_variable(WIRELINK_LIBRARY, "client_sta::lock_limit_ms"));
    ASSERT_NE(limit, nullptr);
    const std::int32_t old = limit->exchange(300);
    Load l = load(tmp.path().c_str());
    limit->store(old);
    ::close(in[1]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(l.raised.code, 729);
    EXPECT_NE(l.raised.text.find("Nie udało się uzyskać dostępu do pliku client.sta na wyłączność."),
              std::string::npos)
        << l.raised.text;
}

TEST_F(ServiceNatives, ExeBitsOfWindowsAndLinuxFiles) {
    // The smallest Windows headers: "MZ", the header offset at 60, "PE\0\0" and the machine.
    auto pe = [&](const char* name, std::uint16_t machine) {
        std::string f(0x80, '\0');
        f[0] = 'M';
        f[1] = 'Z';
        f[60] = 0x40;
        f.replace(0x40, 4, std::string("PE\0\0", 4));
        f[0x44] = char(machine & 0xff);
        f[0x45] = char(machine >> 8);
        return tmp.write(name, f);
    };
    const std::string p64 = pe("a64.dll", 0x8664), p32 = pe("a32.exe", 0x014c);
    const std::string text = tmp.write("notes.txt", "not an executable\n");
    EXPECT_EQ(exe_bits(p64.c_str()), 64);
    EXPECT_EQ(exe_bits(p32.c_str()), 32);
    EXPECT_EQ(exe_bits(STARTPAD_PROGRAM), 64);
    EXPECT_EQ(exe_bits(text.c_str()), 0);
    EXPECT_LT(exe_bits(tmp.file("missing.exe").c_str()), 0);
    EXPECT_EQ(exe_bits(nullptr), 0);
    EXPECT_EQ(jvm_test::take_exception(env), "");
}

// ---- system data ----

TEST_F(ServiceNatives, DriverNameFromTheDriverManager) {
    if (zt::in_child()) {
        using Clock = std::int64_t (*)();
        static std::int64_t now = 1000;
        auto* clock = static_cast<std::atomic<Clock>*>(
            jvm_test::internal_variable(WIRELINK_LIBRARY, "odbc_dsn::clock"));
        ASSERT_NE(clock, nullptr);
        clock->store([] { return now; });
        jobject dsn = make(kDsn);
        jmethodID find = env->GetMethodID(env->GetObjectClass(dsn), "find",
                                          "(I)Lpl/kestrovane/zorvalib/ZorvaOdbcDsn$ZorvaDriver;");
        jclass dc = env->FindClass(kDriver);
        auto answer = [&](int selector) {
            jobject d = env->CallObjectMethod(dsn, find, selector);
            EXPECT_EQ(jvm_test::take_exception(env), "");
            if (d == nullptr)
                return std::string("<no answer>");
            auto name = static_cast<jstring>(
                env->GetObjectField(d, env->GetFieldID(dc, "name", "Ljava/lang/String;")));
            EXPECT_EQ(env->GetIntField(d, env->GetFieldID(dc, "calls", "I")), 1);
            return std::to_string(env->GetIntField(d, env->GetFieldID(dc, "status", "I"))) + " " +
                   (name ? jvm_test::utf8_of(env, name) : "<null>");
        };
        EXPECT_EQ(answer(0), "0 Zorva Suite Driver");
        EXPECT_EQ(answer(1), "3 <null>");
        // The registration goes; within the memory the name is still given.
        const std::string ini = std::string(std::getenv("ODBCSYSINI")) + "/odbcinst.ini";
        std::ofstream(ini, std::ios::trunc) << "[ODBC]\nTrace=No\n";
        now += 3;
        EXPECT_EQ(answer(0), "0 Zorva Suite Driver");
        now += 3;
        EXPECT_EQ(answer(0), "1 <null>");
        clock->store(nullptr);
        return;
    }
    // The suite's own built driver, registered where the build put it.
    const std::string ini = tmp.file("odbc");
    ASSERT_EQ(::mkdir(ini.c_str(), 0700), 0);
    tmp.write("odbc/odbcinst.ini", std::string("[Zorva Suite Driver]\nDescription=suite\nDriver=") +
                                       SQLGATE_DRIVER + "\n");
    const auto r = zt::rerun_in_child({"ODBCSYSINI=" + ini, "ODBCINSTINI=odbcinst.ini"}, "odbc");
    EXPECT_TRUE(r.passed) << r.output;
}

TEST_F(ServiceNatives, OsUserCrcIsTheRunTimeLibrarys) {
    jclass c = env->FindClass("pl/kestrovane/zorvalib/OsUserCrc");
    ASSERT_NE(c, nullptr);
    const jint crc = env->CallStaticIntMethod(c, env->GetStaticMethodID(c, "GetOsUserCrc", "()I"));
    EXPECT_EQ(static_cast<std::uint32_t>(crc), GetOsUserCrc());
    EXPECT_NE(crc, 0);
}

// The locale forms under a locale made by localedef into a private LOCPATH, against Python's
// locale module and time.strftime under the same locale; long dates as Debian 12's ICU data
// writes them.
TEST_F(ServiceNatives, LocaleFormsAsThePythonLocaleModule) {
    if (zt::in_child()) {
        jclass f = env->FindClass(kForm);
        auto text = [&](jstring s) {
            EXPECT_EQ(jvm_test::take_exception(env), "");
            return s ? jvm_test::utf8_of(env, s) : "<null>";
        };
        auto number = [&](const char* n, bool currency) {
            jstring in = env->NewStringUTF(n);
            return text(static_cast<jstring>(env->CallStaticObjectMethod(
                f, env->GetStaticMethodID(f, "FormSysNumber", "(Ljava/lang/String;Z)Ljava/lang/String;"),
                in, currency)));
        };
        auto time_of = [&](int h, int m, int s) {
            return text(static_cast<jstring>(env->CallStaticObjectMethod(
                f, env->GetStaticMethodID(f, "FormSysTime", "(III)Ljava/lang/String;"), h, m, s)));
        };
        auto date_of = [&](int y, int m, int d, int lf) {
            return text(static_cast<jstring>(env->CallStaticObjectMethod(
                f, env->GetStaticMethodID(f, "FormSysDate", "(IIIII)Ljava/lang/String;"), y, m, d,
                4, lf)));
        };
        std::vector<std::string> got = {
            number("12.5", false), number("125", false), number("-1234.56", false),
            number("12.5", true), number("1234.56", true), time_of(13, 5, 9),
            date_of(2024, 3, 7, 0),
            text(static_cast<jstring>(env->CallStaticObjectMethod(
                f, env->GetStaticMethodID(f, "GetListSeparator", "()Ljava/lang/String;")))),
        };
        std::string expected;
        const std::string py = tmp.write(
            "forms.py",
            "import locale, time\n"
            "locale.setlocale(locale.LC_ALL, '')\n"
            "for v in (12.5, 125, -1234.56):\n"
            "    print(locale.format_string('%.2f', v, grouping=True))\n"
            "for v in (12.5, 1234.56):\n"
            "    print(locale.currency(v, grouping=True))\n"
            "print(time.strftime(locale.nl_langinfo(locale.T_FMT), (2000, 1, 1, 13, 5, 9, 0, 1, -1)))\n"
            "print(time.strftime(locale.nl_langinfo(locale.D_FMT), (2024, 3, 7, 12, 0, 0, 3, 67, -1)))\n"
            "print(';' if locale.localeconv()['decimal_point'] == ',' else ',')\n");
        ASSERT_EQ(zt::shell(tmp.path(), "python3 '" + py + "'", &expected), 0);
        const auto want = jterm::JtermTest::lines(expected);
        ASSERT_EQ(want.size(), got.size()) << expected;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], want[i]) << "line " << i;
        EXPECT_EQ(date_of(2024, 3, 7, 1), std::getenv("SVC_LONG_DATE"));
        EXPECT_EQ(number("abc", false), "<null>");
        EXPECT_EQ(number("1e3", true), "<null>");
        EXPECT_EQ(time_of(25, 0, 0), "<null>");
        EXPECT_EQ(date_of(2023, 2, 29, 0), "<null>");
        return;
    }
    const std::string locales = tmp.file("locales");
    ASSERT_EQ(::mkdir(locales.c_str(), 0700), 0);
    const std::pair<const char*, const char*> table[] = {
        {"pl_PL", "7 marca 2024"},
        {"en_US", "March 7, 2024"},
    };
    for (const auto& [name, long_date] : table) {
        const std::string full = std::string(name) + ".UTF-8";
        ASSERT_EQ(zt::shell(tmp.path(), "localedef -i " + std::string(name) + " -f UTF-8 '" +
                                            locales + "/" + full + "' 2>&1"),
                  0)
            << name;
        const auto r = zt::rerun_in_child({"LOCPATH=" + locales, "LC_ALL=" + full, "LANG=" + full,
                                           std::string("SVC_LONG_DATE=") + long_date},
                                          name);
        EXPECT_TRUE(r.passed) << name << "\n" << r.output;
    }
}

TEST_F(ServiceNatives, ForegroundWindowTakesTheFocus) {
    zt::Xvfb x;
    if (!x.running())
        GTEST_SKIP() << x.why();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window root = DefaultRootWindow(d);
    auto window = [&] {
        Window w = XCreateSimpleWindow(d, root, 10, 10, 200, 100, 0, 0, 0xffffff);
        XSelectInput(d, w, StructureNotifyMask | FocusChangeMask);
        XMapWindow(d, w);
        XEvent e;
        do
            XWindowEvent(d, w, StructureNotifyMask, &e);
        while (e.type != MapNotify);
        return w;
    };
    const Window a = window(), b = window();
    XSetInputFocus(d, b, RevertToParent, CurrentTime);
    XSync(d, False);
    auto focus = [&] {
        std::string out;
        EXPECT_EQ(zt::shell(tmp.path(), "xdotool getwindowfocus", &out), 0);
        return out.substr(0, out.find('\n'));
    };
    EXPECT_EQ(focus(), std::to_string(b));

    jobject frame = make("pl/kestrovane/kolvo/TerminalFrame");
    jmethodID force =
        env->GetMethodID(env->GetObjectClass(frame), "forceForegroundWindow", "(J)V");
    auto bring = [&](Window w) {
        env->CallVoidMethod(frame, force, static_cast<jlong>(w));
        EXPECT_EQ(jvm_test::take_exception(env), "");
        return focus();
    };
    EXPECT_EQ(bring(a), std::to_string(a));
    EXPECT_EQ(bring(b), std::to_string(b));
    // A window that does not exist leaves the process running and the focus where it was.
    EXPECT_EQ(bring(0x7ffffff), std::to_string(b));
    XDestroyWindow(d, a);
    XDestroyWindow(d, b);
    XCloseDisplay(d);
}

// ---- certificate stores ----

TEST_F(ServiceNatives, CertificatesOfRootThenCa) {
    const std::string store = tmp.path() + "/zorva/certstore";
    ASSERT_EQ(zt::shell(tmp.path(), "mkdir -p '" + store + "/ROOT' '" + store + "/CA'"), 0);
    for (const char* file : {"ROOT/a.der", "ROOT/b.der", "CA/c.der"})
        ASSERT_EQ(zt::shell(tmp.path(),
                            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                            "-keyout /dev/null -subj '/CN=test " + std::string(file).substr(std::string(file).find('/') + 1) +
                                "' -days 2 -outform DER -out '" + store + "/" + file + "' 2>&1"),
                  0);
    std::string expected;
    const std::string py = tmp.write(
        "certs.py",
        "import base64, os, ssl, sys\n"
        "store = sys.argv[1]\n"
        "for f in ('ROOT/a.der', 'ROOT/b.der', 'CA/c.der'):\n"
        "    print(base64.b64encode(open(os.path.join(store, f), 'rb').read()).decode())\n"
        "trust = ssl.get_default_verify_paths().capath\n"
        "for n in sorted(os.listdir(trust)):\n"
        "    p = os.path.join(trust, n)\n"
        "    if not os.path.isfile(p):\n"
        "        continue\n"
        "    t = open(p, 'rb').read()\n"
        "    if t.count(b'-----BEGIN CERTIFICATE-----') == 1:\n"
        "        print(base64.b64encode(ssl.PEM_cert_to_DER_cert(t.decode('ascii').strip())).decode())\n");
    ASSERT_EQ(zt::shell(tmp.path(), "python3 '" + py + "' '" + store + "'", &expected), 0);
    const auto want = jterm::JtermTest::lines(expected);
    ASSERT_GE(want.size(), 3u);

    jobject x = make(kXades);
    jclass xc = env->GetObjectClass(x);
    jmethodID read = env->GetMethodID(xc, "readCerts", "()I");
    jmethodID received = env->GetMethodID(xc, "received", "()Ljava/lang/String;");
    EXPECT_EQ(env->CallIntMethod(x, read), 0);
    ASSERT_EQ(jvm_test::take_exception(env), "");
    auto got_text = static_cast<jstring>(env->CallObjectMethod(x, received));
    ASSERT_EQ(jvm_test::take_exception(env), "");
    const auto got = jterm::JtermTest::lines(jvm_test::utf8_of(env, got_text));
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], want[0]);
    EXPECT_EQ(got[1], want[1]);
    EXPECT_EQ(got.back(), want[2]); // CA after every certificate of ROOT
    const std::set<std::string> all(got.begin(), got.end());
    for (std::size_t i = 3; i < want.size(); ++i)
        EXPECT_TRUE(all.count(want[i])) << "trusted certificate " << i - 3 << " missing";

    // appendCert throwing on the second ends the walk with the exception left to the caller
    // (which therefore never sees the result).
    jobject y = make(kXades);
    env->SetIntField(y, env->GetFieldID(xc, "throwOn", "I"), 2);
    env->CallIntMethod(y, read);
    const Raised r = take_raised();
    EXPECT_EQ(r.cls, "java.lang.IllegalStateException");
    auto partial_text = static_cast<jstring>(env->CallObjectMethod(y, received));
    ASSERT_EQ(jvm_test::take_exception(env), "");
    const auto partial = jterm::JtermTest::lines(jvm_test::utf8_of(env, partial_text));
    EXPECT_EQ(partial.size(), 2u);
}

// ---- archives and transfers: the Java tables ----

void set_property(JNIEnv* env, const std::string& key, const std::string& value) {
    jclass system = env->FindClass("java/lang/System");
    jmethodID set = env->GetStaticMethodID(
        system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    jstring k = env->NewStringUTF(key.c_str()), v = env->NewStringUTF(value.c_str());
    jobject old = env->CallStaticObjectMethod(system, set, k, v);
    EXPECT_EQ(jvm_test::take_exception(env), "");
    env->DeleteLocalRef(old);
    env->DeleteLocalRef(k);
    env->DeleteLocalRef(v);
    env->DeleteLocalRef(system);
}

void expect_java_cases(JNIEnv* env, const char* cls) {
    jvm_test::JavaRun run;
    // What the JVM opens for itself on the way (its random sources, the process reaper's
    // pipes) stays for the process.
    zt::keep_descriptors_opened_by([&] { run = jvm_test::run_java_test(env, cls); });
    EXPECT_GT(run.passed, 0) << run.line;
    EXPECT_EQ(run.failed, 0) << run.line;
}

TEST_F(ServiceNatives, ArchiveCasesInJava) {
    set_property(env, "svc.tmp", tmp.path());
    expect_java_cases(env, "zorva.servicenatives.ArchiveCases");
}

// Each look at the clock is ten seconds later, so the quiet start is over at once.
std::int32_t fast_clock() {
    static std::atomic<std::int32_t> t{1000000};
    return t += 10;
}

TEST_F(ServiceNatives, ArchiveProgressCasesInJava) {
    auto* clock = static_cast<std::atomic<archive_natives::Clock>*>(
        jvm_test::internal_variable(WIRELINK_LIBRARY, "archive_natives::clock"));
    ASSERT_NE(clock, nullptr);
    const archive_natives::Clock real = clock->exchange(&fast_clock);
    set_property(env, "svc.tmp", tmp.path());
    expect_java_cases(env, "zorva.servicenatives.ArchiveClockCases");
    clock->store(real);
}

TEST_F(ServiceNatives, TransferCasesInJava) {
    const char* script = R"(set -e
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.ext 2>/dev/null)";
    ASSERT_EQ(zt::shell(tmp.path(), script), 0);
    const std::string root = tmp.file("ftproot");
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    zt::PythonPeer http(HTTP_PEER_PY, {"--record", tmp.file("http.jsonl")});
    zt::PythonPeer https(HTTP_PEER_PY, {"--record", tmp.file("https.jsonl"), "--tls",
                                        tmp.file("server.pem"), tmp.file("server.key")});
    zt::PythonPeer client(HTTP_PEER_PY,
                          {"--record", tmp.file("client.jsonl"), "--tls", tmp.file("server.pem"),
                           tmp.file("server.key"), "--client-ca", tmp.file("ca.pem")});
    zt::PythonPeer ftp(FTP_PEER_PY, {"--root", root, "--record", tmp.file("ftp.txt")});
    ASSERT_TRUE(http.ok() && https.ok() && client.ok() && ftp.ok());
    set_property(env, "svc.tmp", tmp.path());
    set_property(env, "svc.http", std::to_string(http.port()));
    set_property(env, "svc.http.record", tmp.file("http.jsonl"));
    set_property(env, "svc.https", std::to_string(https.port()));
    set_property(env, "svc.https.ca", tmp.file("ca.pem"));
    set_property(env, "svc.tlsclient", std::to_string(client.port()));
    set_property(env, "svc.ftp", std::to_string(ftp.port()));
    set_property(env, "svc.ftp.root", root);
    set_property(env, "svc.ftp.record", tmp.file("ftp.txt"));
    jobject c = make("pl/kestrovane/kolvo/inet/InetMsgController");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(env->CallIntMethod(c, env->GetMethodID(env->GetObjectClass(c), "j_init_curl", "()I")),
              0);
    ASSERT_EQ(jvm_test::take_exception(env), "");
    expect_java_cases(env, "zorva.servicenatives.InetCases");
}

// Every name of the service natives' export list is a defined dynamic symbol of the built
// libwirelink.so.
TEST(ServiceNativesExports, EveryListedNameIsDefined) {
    std::set<std::string> listed;
    std::ifstream in(NATIVES_EXPORTS);
    for (std::string l; std::getline(in, l);) {
        l = l.substr(0, l.find('#'));
        l.erase(0, l.find_first_not_of(" \t"));
        l.erase(l.find_last_not_of(" \t\r") + 1);
        if (!l.empty())
            listed.insert(l);
    }
    ASSERT_TRUE(listed.count("Java_pl_kestrovane_zorvalib_ZorvaOdbcDsn_findC"));
    std::set<std::string> defined;
    FILE* p = popen((std::string("nm -D --defined-only '") + WIRELINK_LIBRARY + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char name[400] = {};
        if (std::sscanf(line, "%*s %*c %399s", name) == 1) {
            std::string n = name;
            defined.insert(n.substr(0, n.find('@')));
        }
    }
    EXPECT_EQ(pclose(p), 0);
    std::vector<std::string> missing;
    for (const auto& n : listed)
        if (!defined.count(n))
            missing.push_back(n);
    EXPECT_EQ(missing, std::vector<std::string>{});
}

} // namespace
