// The console natives in a real JVM: the console's classes load libconsolelink.so as the console
// does, through the loader stub's link (from a directory holding both) and then System.load,
// and call the natives against the simulated launcher on loopback.  The edge cases are a Java
// table (zorva.consolelink.ConsoleCases) that drives the launcher through natives of this
// program.
#include "testing/jvm/jvm.h"

#include "testing/end_check.h"

#include "basekit/diag_log_testing.h"
#include "testing/simserver/admin.h"
#include "testing/temp_dir.h"
#include "testing/child.h"
#include "testing/jvm/loaded_library.h"
#include "testing/shell.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

namespace sim = simserver;
using Bytes = std::vector<uint8_t>;

constexpr char kComm[] = "pl/kestrovane/console/communication/ASCommunication";
constexpr char kSinks[] = "pl/kestrovane/console/communication/Sinks";
constexpr char kUpdate[] = "pl/kestrovane/console/communication/ConsoleUpdateJni";

uint16_t closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// The library as the JVM loaded it: a copy beside a copy of the stub, in a directory of this
// process's own (a child of the test makes its own).
std::string& loaded_library() {
    static std::string path;
    return path;
}

// Copies the stub and the library into one directory, lets the stub's link load the library,
// then binds the natives with System.load of that same file.
bool load_through_stub(JNIEnv* env, jclass comm_class) {
    namespace fs = std::filesystem;
    const fs::path dir = zt::binary_temp_dir() + "/link-" + std::to_string(::getpid());
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path stub = dir / "libconsolestub.so", library = dir / "libconsolelink.so";
    if (!fs::copy_file(CONSOLESTUB_LIBRARY, stub, ec) || !fs::copy_file(CONSOLELINK_LIBRARY, library, ec))
        return false;
    jmethodID load = env->GetStaticMethodID(comm_class, "load", "(Ljava/lang/String;)V");
    jmethodID link = env->GetStaticMethodID(comm_class, "link", "()V");
    if (load == nullptr || link == nullptr)
        return false;
    env->CallStaticVoidMethod(comm_class, load, env->NewStringUTF(stub.c_str()));
    if (env->ExceptionCheck())
        return false;
    env->CallStaticVoidMethod(comm_class, link);
    // The stub has loaded the library: System.load finds it loaded and binds the natives.
    if (env->ExceptionCheck() || jvm_test::internal_variable(library.string(), "client_sta::lock_limit_ms") == nullptr)
        return false;
    env->CallStaticVoidMethod(comm_class, load, env->NewStringUTF(library.c_str()));
    if (env->ExceptionCheck())
        return false;
    loaded_library() = library.string();
    return true;
}

class ConsoleNatives;
ConsoleNatives* g_fixture = nullptr; // the test whose launcher the Java table drives

class ConsoleNatives : public jvm_test::JvmTest {
  public:
    zt::TempDir tmp;
    std::map<int32_t, sim::AdminReply> replies;
    std::unique_ptr<sim::AdminLauncher> launcher;
    jclass comm_class = nullptr;
    jobject comm = nullptr;

    void SetUp() override {
        JvmTest::SetUp();
        if (HasFatalFailure())
            return;
        comm_class = env->FindClass(kComm);
        ASSERT_NE(comm_class, nullptr) << jvm_test::take_exception(env);
        static bool loaded = false;
        if (!loaded) {
            const bool ok = load_through_stub(env, comm_class);
            ASSERT_EQ(jvm_test::take_exception(env), "");
            ASSERT_TRUE(ok) << "libconsolelink.so not loaded through the stub";
            loaded = true;
        }
        comm = env->NewObject(comm_class, env->GetMethodID(comm_class, "<init>", "()V"));
        chk();
        sim::AdminScript s;
        s.secret_codes = {18, 19};
        s.answer = [this](const sim::AdminRequest& q) -> std::optional<sim::AdminReply> {
            auto it = replies.find(q.header.code);
            if (it == replies.end())
                return std::nullopt;
            return it->second;
        };
        launcher = std::make_unique<sim::AdminLauncher>(s);
        take_calls();
        g_fixture = this;
    }
    void TearDown() override {
        if (comm != nullptr)
            call_bool("close", "()Z");
        g_fixture = nullptr;
        JvmTest::TearDown();
    }
    void answer(int32_t code, int32_t reply_code, const Bytes& payload) {
        sim::AdminReply r;
        r.code = reply_code;
        r.payload = payload;
        replies[code] = r;
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(launcher->port()); }

    // Every call into Java is followed by a look at the pending exception (-Xcheck:jni).
    bool chk() { return env->ExceptionCheck() == JNI_TRUE; }
    template <class... A> bool call_bool(const char* name, const char* sig, A... args) {
        jmethodID m = env->GetMethodID(comm_class, name, sig);
        bool r = env->CallBooleanMethod(comm, m, args...) == JNI_TRUE;
        chk();
        return r;
    }
    int init(const std::string& addr, bool check, jbyteArray stamp = nullptr, bool null_addr = false) {
        jstring a = null_addr ? nullptr : env->NewStringUTF(addr.c_str());
        jmethodID m = env->GetMethodID(comm_class, "init", "(Ljava/lang/String;Ljava/lang/String;Z[B)I");
        int r = env->CallIntMethod(comm, m, a, nullptr, jboolean(check), stamp);
        chk();
        return r;
    }
    int ret_value() { return env->GetIntField(comm, env->GetFieldID(comm_class, "retValue", "I")); }
    void set_ret_value(int v) { env->SetIntField(comm, env->GetFieldID(comm_class, "retValue", "I"), v); }
    jobject sink(const char* nested) {
        std::string n = std::string(kSinks) + "$" + nested;
        jclass c = env->FindClass(n.c_str());
        jobject o = env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
        chk();
        return o;
    }
    std::string take_calls() {
        jclass c = env->FindClass(kSinks);
        auto s = static_cast<jstring>(
            env->CallStaticObjectMethod(c, env->GetStaticMethodID(c, "take", "()Ljava/lang/String;")));
        chk();
        return jvm_test::utf8_of(env, s);
    }
};

Bytes le(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
}

// ---- the Java table's view of the launcher ----

jstring launcher_address(JNIEnv* env, jclass) {
    return env->NewStringUTF(g_fixture->address().c_str());
}
jstring launcher_unreachable(JNIEnv* env, jclass) {
    return env->NewStringUTF(("127.0.0.1:" + std::to_string(closed_port())).c_str());
}
void launcher_answer(JNIEnv* env, jclass, jint code, jint reply_code, jbyteArray payload) {
    Bytes b(payload ? size_t(env->GetArrayLength(payload)) : 0);
    if (!b.empty())
        env->GetByteArrayRegion(payload, 0, jsize(b.size()), reinterpret_cast<jbyte*>(b.data()));
    g_fixture->answer(code, reply_code, b);
}
void launcher_answer_logics(JNIEnv*, jclass, jint count) {
    std::vector<sim::AdminLogic> logics(size_t(count > 0 ? count : 0));
    for (size_t i = 0; i < logics.size(); ++i) {
        logics[i].values1to5[0] = int32_t(i + 1);
        logics[i].value6 = int16_t(-1);
        logics[i].value7 = 0xFFFF;
        logics[i].value9 = 9;
        logics[i].flag = i == 1;
        logics[i].text1 = "app" + std::to_string(i);
        logics[i].text4 = "t4";
    }
    g_fixture->answer(5, 104, logics.empty() ? le({0, 0}) : sim::admin_logic_list(logics));
}
void launcher_answer_app_desc_status(JNIEnv*, jclass, jint status) {
    g_fixture->answer(15, 113, sim::admin_app_desc(status, {}, false, "a", "b"));
}
jint launcher_requests(JNIEnv*, jclass) { return jint(g_fixture->launcher->requests().size()); }
jbyteArray launcher_payload(JNIEnv* env, jclass, jint index) {
    const auto q = g_fixture->launcher->requests();
    if (index < 0 || size_t(index) >= q.size())
        return nullptr;
    const Bytes& p = q[size_t(index)].payload;
    jbyteArray a = env->NewByteArray(jsize(p.size()));
    env->SetByteArrayRegion(a, 0, jsize(p.size()), reinterpret_cast<const jbyte*>(p.data()));
    return a;
}

bool register_launcher_natives(JNIEnv* env) {
    static bool done = false;
    if (done)
        return true;
    jclass c = env->FindClass("zorva/consolelink/Launcher");
    if (c == nullptr)
        return false;
    const JNINativeMethod methods[] = {
        {const_cast<char*>("address"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(&launcher_address)},
        {const_cast<char*>("unreachable"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(&launcher_unreachable)},
        {const_cast<char*>("answer"), const_cast<char*>("(II[B)V"),
         reinterpret_cast<void*>(&launcher_answer)},
        {const_cast<char*>("answerLogics"), const_cast<char*>("(I)V"),
         reinterpret_cast<void*>(&launcher_answer_logics)},
        {const_cast<char*>("answerAppDescStatus"), const_cast<char*>("(I)V"),
         reinterpret_cast<void*>(&launcher_answer_app_desc_status)},
        {const_cast<char*>("requests"), const_cast<char*>("()I"),
         reinterpret_cast<void*>(&launcher_requests)},
        {const_cast<char*>("payload"), const_cast<char*>("(I)[B"),
         reinterpret_cast<void*>(&launcher_payload)},
    };
    done = env->RegisterNatives(c, methods, jint(sizeof methods / sizeof methods[0])) == JNI_OK;
    return done;
}

// The edge cases as a Java table; first in this program, since its first case needs a process
// where no launcher address was given yet.
TEST_F(ConsoleNatives, EdgeCasesInJava) {
    ASSERT_TRUE(register_launcher_natives(env)) << jvm_test::take_exception(env);
    setenv("TZ", "Europe/Warsaw", 1);
    tzset();
    jvm_test::JavaRun run;
    // What the JVM opens for itself on the way stays for the process.
    zt::keep_descriptors_opened_by([&] { run = jvm_test::run_java_test(env, "zorva.consolelink.ConsoleCases"); });
    EXPECT_GT(run.passed, 0) << run.line;
    EXPECT_EQ(run.failed, 0) << run.line;
}

TEST_F(ConsoleNatives, DescriptionsAndConfigurationReachTheSinks) {
    ASSERT_EQ(init(address(), false), 0);
    answer(15, 113, sim::admin_app_desc(0, {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13}, true,
                                        "opis", "tekst"));
    EXPECT_TRUE(call_bool("getAppDesc", "(Ljava/lang/Object;II)Z", sink("AppDesc"), 1, 0));
    answer(16, 114, sim::admin_group_desc(0, {21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24}, true,
                                          "grupa", "g2"));
    EXPECT_TRUE(call_bool("getGroupDesc", "(Ljava/lang/Object;II)Z", sink("GroupDesc"), 1, 0));
    answer(17, 115, sim::admin_launcher_config({-3, 4}, "c1", "c2", "c3", std::nullopt));
    EXPECT_TRUE(call_bool("getLauncherConfig", "(Ljava/lang/Object;I)Z", sink("Config"), 0));
    EXPECT_EQ(ret_value(), 0);
    EXPECT_EQ(take_calls(), "app 11 13 true opis|tekst\n"
                            "group 21 24 grupa|g2 true\n"
                            "config false -3 4 c1|c2|c3|c1\n");
}

TEST_F(ConsoleNatives, SessionWithPasswordKillAndMessage) {
    ASSERT_EQ(init(address(), false), 0);
    answer(18, 118, le({0, 0x0A0B0C0D}));
    jstring pw = env->NewStringUTF("haslo");
    EXPECT_TRUE(call_bool("testUserPassword", "(Ljava/lang/String;)Z", pw));
    EXPECT_EQ(ret_value(), 0);
    answer(7, 106, le({4}));
    EXPECT_TRUE(call_bool("killLogic", "(III)Z", 1, 2, 0));
    EXPECT_EQ(ret_value(), 4);
    answer(6, 105, le({6}));
    // "Łódź" in Java's modified UTF-8; the payload carries its EX_MAZOVIA bytes.
    jstring text = env->NewStringUTF("\xC5\x81\xC3\xB3\x64\xC5\xBA");
    EXPECT_TRUE(call_bool("sendUserMessage", "(Ljava/lang/String;IIII)Z", text, 1, 2, 0, 3));
    EXPECT_EQ(ret_value(), 6);
    auto q = launcher->requests();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(Bytes(q[1].payload.begin() + 8, q[1].payload.end()), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
    const Bytes msg(q[2].payload.begin() + 16, q[2].payload.end());
    // Mazovia: Ł 0x9C, ó 0xA2, d, ź 0xA6; then NUL and three spare bytes.
    EXPECT_EQ(msg, (Bytes{0x9C, 0xA2, 'd', 0xA6, 0, 0, 0, 0}));
    // A failed password test writes -1.
    answer(18, 14, {});
    EXPECT_FALSE(call_bool("testUserPassword", "(Ljava/lang/String;)Z", pw));
    EXPECT_EQ(ret_value(), -1);
    answer(24, 124, le({7000}));
    EXPECT_TRUE(call_bool("getZorvaImPort", "()Z"));
    EXPECT_EQ(ret_value(), 7000);
}

TEST_F(ConsoleNatives, UpdateNames) {
    jclass u = env->FindClass(kUpdate);
    ASSERT_NE(u, nullptr);
    auto name = [&](const char* m) {
        auto s = static_cast<jstring>(
            env->CallStaticObjectMethod(u, env->GetStaticMethodID(u, m, "()Ljava/lang/String;")));
        env->ExceptionCheck();
        return jvm_test::utf8_of(env, s);
    };
    EXPECT_EQ(name("getZorvaCliDownName"), "fetcher");
    EXPECT_EQ(name("getZorvaCliSyncName"), "syncerc");
    EXPECT_EQ(name("getZorvaCliSyncNameW"), "syncer");
    EXPECT_EQ(name("getZorvaJavaRunName"), "startpadc");
    EXPECT_EQ(name("getZorvaJavaRunNameW"), "startpad");
    std::string wp;
    // The wait event stays open until the process ends.
    zt::keep_descriptors_opened_by([&] { wp = name("getZorvaCliSyncWaitPid"); });
    EXPECT_EQ(wp.rfind("-wp", 0), 0u) << wp;
    std::string again;
    zt::keep_descriptors_opened_by([&] { again = name("getZorvaCliSyncWaitPid"); });
    EXPECT_EQ(again, wp); // the same event for the whole process

    // A directory of 388 bytes: 729 with the state file's text.
    jmethodID load = env->GetStaticMethodID(u, "loadClientStaFile", "(Ljava/lang/String;)[B");
    jstring longdir = env->NewStringUTF(std::string(388, 'd').c_str());
    EXPECT_EQ(env->CallStaticObjectMethod(u, load, longdir), nullptr);
    jthrowable t = env->ExceptionOccurred();
    ASSERT_NE(t, nullptr);
    env->ExceptionClear();
    jclass zc = env->FindClass("pl/kestrovane/console/communication/ZorvaException");
    EXPECT_TRUE(env->IsInstanceOf(t, zc));
    EXPECT_EQ(env->GetIntField(t, env->GetFieldID(zc, "zorvaCode", "I")), 729);
}

TEST_F(ConsoleNatives, ClientStaFileGivesTheStampAndTheDowngradeFlag) {
    const std::string stamp_hex = "0102030405060708090a0b0c0d0e0f1011121314";
    const std::string spec = tmp.write(
        "spec.json", "{\"stamp\": \"" + stamp_hex + "\", \"state\": 1, \"entries\": "
                     "[{\"name\": \"Sernova.jar\", \"value\": 1, \"flags\": 0, "
                     "\"digest\": \"" + std::string(40, '0') + "\"}]}");
    const std::string cmd = std::string("python3 '") + CLIENT_STA_PY + "' write '" +
                            tmp.file("client.sta") + "' '" + spec + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    jclass u = env->FindClass(kUpdate);
    jfieldID down = env->GetStaticFieldID(u, "downGradeBeforeO10", "Z");
    env->SetStaticBooleanField(u, down, JNI_FALSE);
    jmethodID load = env->GetStaticMethodID(u, "loadClientStaFile", "(Ljava/lang/String;)[B");
    auto got = static_cast<jbyteArray>(
        env->CallStaticObjectMethod(u, load, env->NewStringUTF(tmp.path().c_str())));
    ASSERT_EQ(jvm_test::take_exception(env), "");
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(env->GetArrayLength(got), 20);
    jbyte b[20];
    env->GetByteArrayRegion(got, 0, 20, b);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(b[i], i + 1);
    // The list lacks the console's launcher: the console must downgrade first.
    EXPECT_TRUE(env->GetStaticBooleanField(u, down));
}

bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

// Waits for a file that another process makes; false when `alive` says it has ended.
template <class Alive> bool await_file(const std::string& path, Alive alive) {
    while (!exists(path)) {
        if (!alive())
            return exists(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Another process holds "client.sta" for the whole (lowered) wait: 729 with the lock text.
TEST_F(ConsoleNatives, ClientStaLockedForTheWholeWait) {
    const std::string spec = tmp.write(
        "spec.json", "{\"stamp\": \"" + std::string(40, '1') + "\", \"state\": 257, \"entries\": []}");
    ASSERT_EQ(std::system((std::string("python3 '") + CLIENT_STA_PY + "' write '" +
                           tmp.file("client.sta") + "' '" + spec + "'")
                              .c_str()),
              0);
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
    std::vector<std::string> args = {"/usr/bin/python3", locker, tmp.file("client.sta"),
                                      tmp.file("locked")};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ASSERT_TRUE(await_file(tmp.file("locked"), [&] { return ::waitpid(pid, nullptr, WNOHANG) == 0; }));
    auto* limit = static_cast<std::atomic<std::int32_t>*>(
        jvm_test::internal_variable(loaded_library(), "client_sta::lock_limit_ms"));
    ASSERT_NE(limit, nullptr);
    const std::int32_t old = limit->exchange(300);
    jclass u = env->FindClass(kUpdate);
    env->CallStaticObjectMethod(u, env->GetStaticMethodID(u, "loadClientStaFile", "(Ljava/lang/String;)[B"),
                                env->NewStringUTF(tmp.path().c_str()));
    limit->store(old);
    ::close(in[1]);
    ::waitpid(pid, nullptr, 0);
    const std::string raised = jvm_test::take_exception(env);
    EXPECT_NE(raised.find("Nie udało się uzyskać dostępu do pliku client.sta na wyłączność."),
              std::string::npos)
        << raised;
}

// A real launcher started with the console's wait argument waits until the console's process
// (here a child of this binary with a JVM of its own) has ended.
TEST_F(ConsoleNatives, LauncherWaitsForTheConsoleProcess) {
    if (zt::in_child()) {
        jclass u = env->FindClass(kUpdate);
        std::string wp;
        zt::keep_descriptors_opened_by([&] {
            auto s = static_cast<jstring>(env->CallStaticObjectMethod(
                u, env->GetStaticMethodID(u, "getZorvaCliSyncWaitPid", "()Ljava/lang/String;")));
            ASSERT_EQ(jvm_test::take_exception(env), "");
            wp = jvm_test::utf8_of(env, s);
        });
        const std::string dir = zt::child_tag();
        std::ofstream(dir + "/arg.new") << wp;
        ASSERT_EQ(std::rename((dir + "/arg.new").c_str(), (dir + "/arg").c_str()), 0);
        ASSERT_TRUE(await_file(dir + "/go", [ppid = getppid()] { return getppid() == ppid; }));
        return;
    }
    const std::string client = tmp.file("client");
    ASSERT_EQ(::mkdir(client.c_str(), 0700), 0);
    ASSERT_EQ(zt::shell(tmp.path(), std::string("cp '") + STARTPAD_PROGRAM + "' client/startpad"), 0);
    zt::SpawnedChild console({}, tmp.path());
    ASSERT_TRUE(await_file(tmp.file("arg"), [&] { return ::kill(console.pid(), 0) == 0; }))
        << console.wait().output;
    const std::string wp = zt::read_whole(tmp.file("arg"));
    char want[32];
    std::snprintf(want, sizeof want, "-wp%x", unsigned(console.pid()));
    EXPECT_EQ(wp, want);
    std::vector<std::string> args = {client + "/startpad", wp, "-check"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t launcher = -1;
    ASSERT_EQ(posix_spawn(&launcher, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    EXPECT_EQ(::waitpid(launcher, &status, WNOHANG), 0) << "the launcher did not wait";
    tmp.write("go", "");
    const zt::ChildResult r = console.wait();
    EXPECT_TRUE(r.passed) << r.output;
    ASSERT_EQ(::waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFEXITED(status));
}

} // namespace
