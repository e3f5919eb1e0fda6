// The Java terminal's login against the simulated launcher on loopback, in a real JVM: the
// login record and its parameter block as the launcher receives them, the three paths to a
// group and an application, the launcher's outcomes, the certificate, and the result setters.
// Each login runs on a Java thread of its own with the context made as the run loop makes it.
#include "testing/simserver/launcher.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "jbridge/login.h"
#include "phrasebook/messages.h"
#include "sockhub/sockhub.h"
#include "termproto/term_data.h"
#include "testing/isolate.h"
#include "testing/jterm/jterm_testing.h"
#include "testing/netpeer/crypto.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <type_traits>

namespace {

namespace sim = simserver;
using Bytes = std::vector<std::uint8_t>;

using StartFn = std::remove_pointer_t<decltype(&StartBridgeSession)>;
using LoginFn = std::remove_pointer_t<decltype(&JavaTerminalLogin)>;
StartFn* g_start = nullptr;
LoginFn* g_login = nullptr;

// The login parameters as a test writes them; nullopt is a null String.
struct Params {
    std::optional<std::string> address = "127.0.0.1";
    int port = 0;
    std::optional<std::string> certificate, group, application;
    bool card = false, file = false, ldap = false, debug = false;
    int login_type = 0;
    std::optional<std::string> login_value;
    bool use_ec = false;
    int ec = 0;
    bool don = false;
    int word0 = 0, word2 = 2;
    std::optional<std::string> as_params;
    bool ask_user = false, login_mode = false;
    std::optional<Bytes> login_block;
    std::optional<std::string> menu_acronym, menu_path, app_init, terminal_id, notice_ref,
        server_id;
    bool dnl = false;
    std::optional<std::string> language;
};

struct Outcome {
    int result = -2;
    std::string pending;
    int code = 0; // zorvaCode of a pending ZorvaException
    std::vector<std::string> log;
    int launcher_port = 0;    // the thread's launcher port after the login
    std::int32_t channel = 0; // the message channel's socket context after the login
    bool channel_open = false;
};

// The pending exception as text, and its zorvaCode when it is a ZorvaException; cleared.
std::string take_with_code(JNIEnv* e, int* code) {
    *code = 0;
    jthrowable t = e->ExceptionOccurred();
    if (!t)
        return "";
    e->ExceptionClear();
    jclass cls = e->GetObjectClass(t);
    jfieldID f = e->GetFieldID(cls, "zorvaCode", "I");
    if (f)
        *code = e->GetIntField(t, f);
    else
        e->ExceptionClear();
    e->DeleteLocalRef(cls);
    e->Throw(t);
    e->DeleteLocalRef(t);
    return jvm_test::take_exception(e);
}

class JavaLogin : public jterm::JtermTest {
  protected:
    void SetUp() override {
        JtermTest::SetUp();
        if (HasFatalFailure())
            return;
        g_start = internal<StartFn>("StartBridgeSession");
        g_login = internal<LoginFn>("JavaTerminalLogin");
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(WinNetInit(nullptr, 0), 0);
        set_static("applChoice", 0);
        set_static("groupAndApplChoice", 0);
        set_string("groupAnswer", std::nullopt);
        set_string("selectedGroup", std::nullopt);
        set_string("selectedApp", std::nullopt);
        queue = env->NewGlobalRef(new_queue());
    }
    void TearDown() override {
        if (queue)
            env->DeleteGlobalRef(queue);
        JtermTest::TearDown();
    }
    void set_string(const char* field, const std::optional<std::string>& v) {
        jclass c = queue_class();
        env->SetStaticObjectField(c, env->GetStaticFieldID(c, field, "Ljava/lang/String;"),
                                  v ? env->NewStringUTF(v->c_str()) : nullptr);
    }

    // One login on a Java thread of its own, its port the launcher's unless the test says.
    Outcome run(const Params& p, std::optional<std::uint16_t> port = std::nullopt,
                const sim::SimLauncher* launcher = nullptr) {
        Outcome o;
        std::thread t([&] {
            jvm_test::ScopedAttach attached("login-test");
            JNIEnv* e = attached.env();
            jvm_test::LocalFrame frame(e, 128);
            auto str = [&](const std::optional<std::string>& s) -> jstring {
                return s ? e->NewStringUTF(s->c_str()) : nullptr;
            };
            JavaLoginParameters j{};
            j.address = str(p.address);
            j.port = port ? *port : (launcher ? launcher->port() : p.port);
            j.certificate = str(p.certificate);
            j.group = str(p.group);
            j.application = str(p.application);
            j.card_auth = p.card;
            j.file_auth = p.file;
            j.ldap_auth = p.ldap;
            j.debug = p.debug;
            j.login_type = p.login_type;
            j.login_value = str(p.login_value);
            j.use_ec = p.use_ec;
            j.ec = p.ec;
            j.don = p.don;
            j.word0 = p.word0;
            j.word2 = p.word2;
            j.as_params = str(p.as_params);
            j.ask_user = p.ask_user;
            j.login_mode = p.login_mode;
            if (p.login_block) {
                j.login_block = e->NewByteArray(static_cast<jsize>(p.login_block->size()));
                e->SetByteArrayRegion(j.login_block, 0, static_cast<jsize>(p.login_block->size()),
                                      reinterpret_cast<const jbyte*>(p.login_block->data()));
            }
            j.menu_acronym = str(p.menu_acronym);
            j.menu_path = str(p.menu_path);
            j.app_init_param = str(p.app_init);
            j.terminal_id = str(p.terminal_id);
            j.notice_ref = str(p.notice_ref);
            j.server_id = str(p.server_id);
            j.dnl = p.dnl;
            j.language = str(p.language);
            TermThreadData* data = AllocTermThreadData();
            BridgeContext* context = nullptr;
            std::uint8_t* buffer = nullptr;
            ASSERT_TRUE(g_start(e, &context, &buffer));
            o.result = g_login(context, e, queue, j);
            o.pending = take_with_code(e, &o.code);
            o.launcher_port = GetLauncherPort();
            o.channel = data->socket_id;
            o.channel_open =
                o.channel != 0 && IsValidSockCntx(static_cast<std::uint32_t>(o.channel));
            CloseProtocolLayer();
            Afree(buffer);
        });
        t.join();
        o.log = take_log();
        return o;
    }

    static std::string zorva(int code, const std::string& text) {
        (void)code;
        return "pl.kestrovane.zorvalib.ZorvaException: " + text;
    }
    // The login records the launcher received.
    static std::vector<sim::LoginRecord> logins(const sim::SimLauncher& l) {
        std::vector<sim::LoginRecord> out;
        for (const sim::LauncherRequest& r : l.requests())
            if (r.login)
                out.push_back(*r.login);
        return out;
    }
    // A launcher whose first login gives the list of `apps` (state 3) and whose login naming an
    // application hands over the channel.
    static sim::LauncherScript with_list(std::vector<Bytes> apps,
                                         const std::string& title = "pick") {
        sim::LauncherScript s = sim::find_scenario("login")({{"state", "20"}, {"frames", "0"}});
        s.two_step = sim::LauncherScript::TwoStep{3, title, std::move(apps), 20};
        return s;
    }

    jobject queue = nullptr;
};

// A phrasebook text as Java shows it.
std::string phrase(const char* acronym) {
    char* utf = ZorvaStringToJavaUTF8(GetZorvaText(acronym));
    std::string out = utf ? utf : "";
    Afree(utf);
    return out;
}

std::vector<std::string> from(const std::vector<std::string>& log, const std::string& prefix) {
    std::vector<std::string> out;
    bool on = false;
    for (const std::string& e : log) {
        on = on || e.rfind(prefix, 0) == 0;
        if (on)
            out.push_back(e);
    }
    return out;
}

TEST_F(JavaLogin, PathAWithAGivenGroupFillsTheRecordAndTheSettersFollowInOrder) {
    sim::LauncherScript s = with_list({sim::app_record("app", {"b", "c"}, "d", ' ')});
    // The logic keeps the channel until the terminal ends it.
    s.logic = [](sim::LogicPeer& lp) { lp.wait_end(std::chrono::milliseconds(10000)); };
    sim::SimLauncher launcher(s);
    Params p;
    p.group = "sales_1";
    p.application = "app";
    p.word0 = 7;
    p.word2 = 9;
    p.menu_acronym = "ACR";
    p.menu_path = "PTH";
    p.app_init = "INIT";
    p.notice_ref = "NOTE";
    p.server_id = "SRV";
    p.debug = true;
    Outcome o = run(p, std::nullopt, &launcher);
    ASSERT_EQ(o.result, 0) << o.pending;
    EXPECT_EQ(o.pending, "");
    EXPECT_TRUE(o.channel_open);
    std::vector<sim::LoginRecord> ls = logins(launcher);
    ASSERT_EQ(ls.size(), 2u);
    const sim::LoginRecord& r = ls.back();
    EXPECT_EQ(r.values[0], 7);
    EXPECT_EQ(r.values[1], -1);
    EXPECT_EQ(r.values[2], 9);
    EXPECT_EQ(r.values[3], -1);
    EXPECT_EQ(r.values[4], -1);
    EXPECT_EQ(r.b26, 0);
    EXPECT_EQ(r.b27, 1);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.group, "sales_1");
    EXPECT_EQ(r.application, "app");
    EXPECT_EQ(r.as_ActionMenuAcronym, "ACR");
    EXPECT_EQ(r.as_ActionMenuPth, "PTH");
    EXPECT_EQ(r.as_appInfoInitParam, "INIT");
    EXPECT_EQ(r.as_noticeRef, "NOTE");
    EXPECT_EQ(r.as_zorvaServerId, "SRV");
    EXPECT_EQ(r.as_params, "\n-d");
    EXPECT_EQ(ls.front().application, "");
    const std::string port = std::to_string(launcher.port());
    EXPECT_EQ(
        from(o.log, "setLoginGroupName"),
        (std::vector<std::string>{
            "setLoginGroupName|sales_1|login-test", "setLoginAppName|app|login-test",
            "setClusterAppName||login-test", "setLauncherId|11|login-test",
            "setLogicId|22|login-test", "setLogicNum|33|login-test",
            "setLauncherAddress|127.0.0.1|login-test", "setLoginIMServerPort|0|login-test",
            "setLauncherPort|tcp:" + port + "|login-test", "setCertificateSize|0|login-test"}));
    EXPECT_EQ(from(o.log, "choice_appl").front(),
              "choice_appl|sales_1|pick|[app]|[d]|[false]|[b]|[c]|[]|[]|[]|login-test");
    EXPECT_TRUE(launcher.violations().empty());
}

TEST_F(JavaLogin, TheParameterBlock) {
    struct Case {
        const char* what;
        std::function<void(Params&)> set;
        std::string block;
    };
    const std::string long_value(480, 'v');
    const Case cases[] = {
        {"nothing", [](Params&) {}, ""},
        {"as_params", [](Params& p) { p.as_params = "AS=1"; }, "\nAS=1"},
        {"debug", [](Params& p) { p.debug = true; }, "\n-d"},
        {"type 1", [](Params& p) { p.login_type = 1; }, "\n-v"},
        {"type 1 with a value",
         [](Params& p) {
             p.login_type = 1;
             p.login_value = "x";
         },
         "\n-v\nx"},
        {"type 2", [](Params& p) { p.login_type = 2; }, "\n-v2"},
        {"type 2 with a value",
         [](Params& p) {
             p.login_type = 2;
             p.login_value = "pw";
         },
         "\n-v2p\npw"},
        {"don", [](Params& p) { p.don = true; }, "\n-don"},
        {"dnl", [](Params& p) { p.dnl = true; }, "\n-dnl"},
        {"ec",
         [](Params& p) {
             p.use_ec = true;
             p.ec = 42;
         },
         "\n-ec42"},
        {"ldap", [](Params& p) { p.ldap = true; }, "\n-qldap"},
        {"card", [](Params& p) { p.card = true; }, "\n-qcard"},
        {"file", [](Params& p) { p.file = true; }, "\n-qfile"},
        {"language", [](Params& p) { p.language = "pl"; }, "\n-LANGpl"},
        {"terminal id", [](Params& p) { p.terminal_id = "T1"; }, "\n-kolvoidT1"},
        {"all eleven in order",
         [](Params& p) {
             p.as_params = "A";
             p.debug = p.don = p.dnl = p.use_ec = p.ldap = p.card = p.file = true;
             p.login_type = 1;
             p.login_value = "x";
             p.ec = 5;
             p.language = "en";
             p.terminal_id = "T";
         },
         "\nA\n-d\n-v\nx\n-don\n-dnl\n-ec5\n-qldap\n-qcard\n-qfile\n-LANGen\n-kolvoidT"},
        {"a terminal id of 16 bytes and a language of 3 are dropped",
         [](Params& p) {
             p.terminal_id = std::string(16, 't');
             p.language = "plx";
             p.debug = true;
         },
         "\n-d"},
        {"an item past 500 bytes is cut and the building goes on",
         [&](Params& p) {
             p.as_params = std::string(490, 'a');
             p.login_type = 1;
             p.login_value = long_value.substr(0, 20);
             p.card = true;
         },
         "\n" + std::string(490, 'a') + "\n-v\n" + std::string(5, 'v')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimLauncher launcher(with_list({sim::app_record("app", {}, "", ' ')}));
        Params p;
        p.group = "g";
        p.application = "app";
        c.set(p);
        Outcome o = run(p, std::nullopt, &launcher);
        EXPECT_EQ(o.result, 0) << o.pending;
        std::vector<sim::LoginRecord> ls = logins(launcher);
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls.back().as_params, c.block);
    }
}

TEST_F(JavaLogin, TheLoginModeAndItsBlock) {
    Bytes block(20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i + 1);
    Bytes short_block(block.begin(), block.begin() + 5), padded = short_block;
    padded.resize(20, 0);
    struct Case {
        bool mode;
        std::optional<Bytes> block;
        int record_mode;
        Bytes record_block;
    };
    const Case cases[] = {{false, block, 0, Bytes(20, 0)},
                          {true, std::nullopt, 1, Bytes(20, 0)},
                          {true, block, 2, block},
                          {true, short_block, 2, padded}};
    for (const Case& c : cases) {
        sim::SimLauncher launcher(with_list({sim::app_record("app", {}, "", ' ')}));
        Params p;
        p.group = "g";
        p.application = "app";
        p.login_mode = c.mode;
        p.login_block = c.block;
        Outcome o = run(p, std::nullopt, &launcher);
        EXPECT_EQ(o.result, 0) << o.pending;
        std::vector<sim::LoginRecord> ls = logins(launcher);
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls.back().mode, c.record_mode);
        EXPECT_EQ(ls.back().mode2, c.record_block);
    }
}

TEST_F(JavaLogin, ParametersThatEndTheLoginBeforeTheLauncher) {
    struct Case {
        const char* what;
        std::function<void(Params&)> set;
        std::string pending;
    };
    const Case cases[] = {
        {"no address", [](Params& p) { p.address.reset(); }, "as_address required"},
        {"as_params of 600 characters", [](Params& p) { p.as_params = std::string(600, 'a'); },
         "as_params too long"},
        {"an acronym of 25 characters", [](Params& p) { p.menu_acronym = std::string(25, 'a'); },
         "as_ActionMenuAcronym too long"},
        {"a menu path of 16 characters", [](Params& p) { p.menu_path = std::string(16, 'a'); },
         "as_ActionMenuPth too long"},
        {"a group of 388 bytes", [](Params& p) { p.group = std::string(388, 'a'); },
         "Internal error"},
        {"a group of 31 characters", [](Params& p) { p.group = std::string(31, 'a'); },
         phrase("TA_TXT_LNCOM_ERROR_GRP_NAME_TOOLONG")},
        {"a group with an upper-case letter", [](Params& p) { p.group = "Sales"; },
         phrase("TA_TXT_LNCOM_ERROR_BAD_GROUP_NAME")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimLauncher launcher(with_list({sim::app_record("app", {}, "", ' ')}));
        Params p;
        p.group = "g";
        c.set(p);
        Outcome o = run(p, std::nullopt, &launcher);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.pending.rfind("pl.kestrovane.zorvalib.ZorvaException: " + c.pending, 0), 0u)
            << o.pending;
        EXPECT_TRUE(logins(launcher).empty());
    }
    // At the limits they pass.
    sim::SimLauncher launcher(with_list({sim::app_record("app", {}, "", ' ')}));
    Params p;
    p.group = std::string(30, 'a');
    p.application = "app";
    p.menu_acronym = std::string(24, 'a');
    Outcome o = run(p, std::nullopt, &launcher);
    EXPECT_EQ(o.result, 0) << o.pending;
}

} // namespace

namespace {

Bytes visible_app(const std::string& name, const std::string& text = "") {
    return sim::app_record(name, {"t31"}, text, ' ');
}

TEST_F(JavaLogin, PathBAsksTheDialogWithEveryGroupAndItsApplications) {
    sim::LauncherScript s = sim::find_scenario("login")({{"state", "20"}, {"frames", "0"}});
    Bytes groups = sim::group_record("g1", "first", ' ');
    Bytes hidden = sim::group_record("g2", "second", 'h');
    groups.insert(groups.end(), hidden.begin(), hidden.end());
    s.group_pieces = {sim::Piece{groups, -1, 2}};
    Bytes apps = visible_app("a1", "x");
    Bytes hidden_app = sim::app_record("a2", {"u", "v"}, "y", 'H');
    apps.insert(apps.end(), hidden_app.begin(), hidden_app.end());
    s.app_pieces = {sim::Piece{apps, -1, 2}};
    struct Case {
        const char* what;
        int choice;
        std::optional<std::string> group, app;
        int result;
        std::string pending;
        std::size_t logins;
    };
    const Case cases[] = {
        {"chosen", 0, "g2", "a2", 0, "", 1},
        {"cancelled", -1, "g2", "a2", -1, "", 0},
        {"no group selected", 0, std::nullopt, "a2", -1, "", 0},
        {"a selected group of 31 bytes", 0, std::string(31, 'g'), "a2", -1,
         phrase("TA_TXT_LNCOM_ERROR_GRP_NAME_TOOLONG"), 0},
        {"a selected application of 31 bytes", 0, "g2", std::string(31, 'a'), -1,
         phrase("TA_TXT_LNCOM_ERROR_BAD_APP_NAME"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimLauncher launcher(s);
        set_static("groupAndApplChoice", c.choice);
        set_string("selectedGroup", c.group);
        set_string("selectedApp", c.app);
        Params p;
        p.ask_user = true;
        Outcome o = run(p, std::nullopt, &launcher);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.pending,
                  c.pending.empty() ? "" : "pl.kestrovane.zorvalib.ZorvaException: " + c.pending);
        std::vector<std::string> dialog(o.log.begin(),
                                        o.log.begin() + std::min<std::size_t>(o.log.size(), 7));
        EXPECT_EQ(dialog,
                  (std::vector<std::string>{"init_group_to_dial|login-test",
                                            "add_group_to_dial|g1|first|false|login-test",
                                            "add_app_to_dial|a1|x|false|t31|||||login-test",
                                            "add_app_to_dial|a2|y|true|u|v||||login-test",
                                            "add_group_to_dial|g2|second|true|login-test",
                                            "add_app_to_dial|a1|x|false|t31|||||login-test",
                                            "add_app_to_dial|a2|y|true|u|v||||login-test"}));
        std::vector<sim::LoginRecord> ls = logins(launcher);
        EXPECT_EQ(ls.size(), c.logins);
        if (!ls.empty()) {
            EXPECT_EQ(ls[0].group, "g2");
            EXPECT_EQ(ls[0].application, "a2");
        }
        // The second group's applications were asked with its index.
        std::vector<std::uint32_t> indexes;
        for (const sim::LauncherRequest& r : launcher.requests())
            if (r.header.code == sim::TRLN_GET_APPS)
                indexes.push_back(r.group_index);
        EXPECT_EQ(indexes, (std::vector<std::uint32_t>{0, 1}));
    }
}

TEST_F(JavaLogin, PathCStartsWithTheDefaultGroupThenAsksJava) {
    std::vector<Bytes> apps = {visible_app("app1"), visible_app("APP2"), visible_app("app3")};
    // Without an application the first login's state 2 does not end the login and Java is
    // asked for a group; with one, state 3 is answered and the list login follows at once.
    const std::vector<std::int32_t> ask = {2, 3, 20}, listed = {3, 3, 20};
    struct Case {
        const char* what;
        std::optional<std::string> application;
        std::vector<std::int32_t> states;
        std::vector<Bytes> apps;
        std::optional<std::string> group_answer;
        int choice;
        int result;
        std::string pending;
        std::string choice_names; // the names array choice_appl saw
    };
    const Case cases[] = {
        {"a match ends the filling", "app2", listed, apps, std::nullopt, 1, 0, "",
         "[app1, APP2, null]"},
        {"a hidden match does not",
         "app2",
         listed,
         {visible_app("app1"), sim::app_record("app2", {}, "", 'h'), visible_app("app3")},
         std::nullopt,
         0,
         0,
         "",
         "[app1, app2, app3]"},
        {"Java gives the group", std::nullopt, ask, apps, "sales", 1, 0, "", "[app1, APP2, app3]"},
        {"an index out of range", std::nullopt, ask, apps, "sales", 3, -1,
         "choice_appl - return value out of range", "[app1, APP2, app3]"},
        {"an empty group ends quietly", std::nullopt, ask, apps, "", 0, -1, "", ""},
        {"no group from Java means default", std::nullopt, ask, apps, std::nullopt, 0, 0, "",
         "[app1, APP2, app3]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::LauncherScript s = with_list(c.apps);
        s.login_states = c.states;
        sim::SimLauncher launcher(s);
        set_string("groupAnswer", c.group_answer);
        set_static("applChoice", c.choice);
        Params p;
        p.application = c.application;
        p.menu_acronym = "ACR";
        Outcome o = run(p, std::nullopt, &launcher);
        EXPECT_EQ(o.result, c.result) << o.pending;
        EXPECT_EQ(o.pending,
                  c.pending.empty() ? "" : "pl.kestrovane.zorvalib.ZorvaException: " + c.pending);
        std::vector<sim::LoginRecord> ls = logins(launcher);
        ASSERT_FALSE(ls.empty());
        EXPECT_EQ(ls[0].group, "default");
        EXPECT_EQ(ls[0].application, "");
        EXPECT_EQ(ls[0].as_ActionMenuAcronym, ""); // 190 to 449 stay empty on this path
        EXPECT_EQ(with_prefix(o.log, "get_group").size(), c.states == ask ? 1u : 0u);
        std::vector<std::string> choice = with_prefix(o.log, "choice_appl");
        if (c.choice_names.empty()) {
            EXPECT_TRUE(choice.empty());
            EXPECT_EQ(ls.size(), 1u);
            continue;
        }
        ASSERT_EQ(choice.size(), 1u);
        EXPECT_NE(choice[0].find("|" + c.choice_names + "|"), std::string::npos) << choice[0];
        if (c.result == 0) {
            ASSERT_EQ(ls.size(), 3u);
            EXPECT_EQ(ls[1].group, c.group_answer ? *c.group_answer : "default");
            EXPECT_EQ(ls[2].application, c.choice == 1 ? "APP2" : "app1");
            EXPECT_FALSE(with_prefix(o.log, "setLoginAppName").empty());
        }
    }
}

TEST_F(JavaLogin, EveryLauncherOutcome) {
    struct Case {
        std::int32_t state;
        int code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 731, "refused"},
        {21, 731, "refused"},
        {1, 729, "SendLoginDataToLauncher 1"},
        {4, 729, "SendLoginDataToLauncher 4"},
        {33, 729, "SendLoginDataToLauncher 33"},
        {34, 729, "SendLoginDataToLauncher 34"},
        {2, 759, phrase("EVALHOST_759")},
        {5, 758, phrase("EVALHOST_758")},
        {22, 731, phrase("TA_TXT_LNCOM_ERROR_LAUNCHER_BLOCKED")},
        {24, 763, "refused"},
        {25, 757, phrase("EVALHOST_757")},
        {26, 747, phrase("EVALHOST_747")},
        {27, 748, phrase("EVALHOST_748")},
        {28, 749, phrase("EVALHOST_749")},
        {29, 755, phrase("EVALHOST_755")},
        {30, 756, phrase("EVALHOST_756")},
        {31, 761, phrase("EVALHOST_761")},
        {32, 762, phrase("EVALHOST_762")},
        {35, 766, phrase("TA_TXT_LNCOM_ERROR_FILES")},
        {99, 729, "SendLoginDataToLauncher 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        sim::LauncherScript s = with_list({visible_app("app")});
        s.login_states = {c.state};
        sim::SimLauncher launcher(s);
        Params p;
        p.group = "g";
        Outcome o = run(p, std::nullopt, &launcher);
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.pending, "pl.kestrovane.zorvalib.ZorvaException: " + c.text);
        EXPECT_TRUE(with_prefix(o.log, "set").empty());
    }
    // A launcher that is not there: the transport's failure, and port 0 is 5580.
    int closed_port = 0;
    {
        sim::SimLauncher gone(with_list({}));
        closed_port = gone.port();
    }
    Params p;
    p.group = "g";
    Outcome o = run(p, static_cast<std::uint16_t>(closed_port));
    EXPECT_EQ(o.result, -1);
    EXPECT_NE(o.code, 0) << o.pending;
    EXPECT_EQ(o.launcher_port, closed_port);
    Params zero;
    zero.address = "127.0.0.1";
    zero.port = 0;
    zero.group = "Bad";
    o = run(zero, 0);
    EXPECT_EQ(o.launcher_port, 5580);
}

} // namespace

namespace {

struct Certificate {
    std::string der_path;
    netpeer::PKey key;
    Bytes der;
};

// A self-signed certificate made by the openssl tool, in DER, with its key for the launcher.
Certificate make_certificate(const std::string& dir, const std::string& name) {
    Certificate c;
    c.der_path = dir + "/" + name + ".der";
    const std::string key = dir + "/" + name + ".key";
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + name +
                            " -keyout '" + key + "' -outform DER -out '" + c.der_path +
                            "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return c;
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string pem = read(key), der = read(c.der_path);
    c.der.assign(der.begin(), der.end());
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* k =
        PEM_read_bio_PrivateKey_ex(bio, nullptr, nullptr, nullptr, netpeer::peer_libctx(), nullptr);
    BIO_free(bio);
    c.key = netpeer::PKey(k, EVP_PKEY_free);
    return c;
}

std::string as_java_bytes(const Bytes& b) {
    std::string s = "[";
    for (std::size_t i = 0; i < b.size(); ++i)
        s += (i ? ", " : "") + std::to_string(static_cast<int>(static_cast<std::int8_t>(b[i])));
    return s + "]";
}

TEST_F(JavaLogin, TheCertificatePinsTheLauncherAndReachesJava) {
    const std::string dir = zt::binary_temp_dir();
    Certificate mine = make_certificate(dir, "launcher"), other = make_certificate(dir, "other");
    ASSERT_TRUE(mine.key && other.key) << "openssl req -x509 failed";
    Params p;
    p.group = "g";
    p.application = "app";
    p.certificate = mine.der_path;
    {
        sim::LauncherScript s = with_list({visible_app("app")});
        s.server.private_key = mine.key;
        sim::SimLauncher launcher(s);
        Outcome o = run(p, std::nullopt, &launcher);
        ASSERT_EQ(o.result, 0) << o.pending;
        EXPECT_EQ(with_prefix(o.log, "setCertificateSize"),
                  std::vector<std::string>{"setCertificateSize|" + std::to_string(mine.der.size()) +
                                           "|login-test"});
        EXPECT_EQ(with_prefix(o.log, "setCertificateDER"),
                  std::vector<std::string>{"setCertificateDER|" + as_java_bytes(mine.der) +
                                           "|login-test"});
    }
    {
        // A launcher presenting another certificate is refused.
        sim::LauncherScript s = with_list({visible_app("app")});
        s.server.private_key = other.key;
        sim::SimLauncher launcher(s);
        Outcome o = run(p, std::nullopt, &launcher);
        EXPECT_EQ(o.result, -1);
        EXPECT_NE(o.code, 0) << o.pending;
        EXPECT_TRUE(with_prefix(o.log, "set").empty());
    }
    // A file that cannot be read.
    sim::SimLauncher launcher(with_list({visible_app("app")}));
    p.certificate = dir + "/none.der";
    Outcome o = run(p, std::nullopt, &launcher);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.pending, "pl.kestrovane.zorvalib.ZorvaException: " +
                             phrase("TA_TXT_LNCOM_ERROR_CNT_READ_CERT"));
    EXPECT_TRUE(logins(launcher).empty());
}

TEST_F(JavaLogin, NoSecretReachesTheLog) {
    const std::string log = zt::binary_temp_dir() + "/login-secrets.log";
    ASSERT_EQ(SetErrorLogName(log.c_str()), 0);
    const std::string marker = "S3CR3T-M4RK3R";
    Bytes block(marker.begin(), marker.end());
    block.resize(12); // short: recorded with its length
    struct Case {
        const char* what;
        std::function<void(Params&)> set;
    };
    const Case cases[] = {
        {"the secrets in a block that overflows",
         [&](Params& p) {
             p.as_params = marker + std::string(480, 'a');
             p.login_type = 2;
             p.login_value = marker;
             p.login_mode = true;
             p.login_block = block;
             p.terminal_id = std::string(20, 't');
         }},
        {"the secrets and a launcher that refuses",
         [&](Params& p) {
             p.as_params = marker;
             p.login_type = 1;
             p.login_value = marker;
             p.group = "Bad";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimLauncher launcher(with_list({visible_app("app")}));
        Params p;
        p.group = "g";
        p.application = "app";
        c.set(p);
        run(p, std::nullopt, &launcher);
    }
    std::ifstream in(log, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("login block of 12 bytes"), std::string::npos) << text;
    EXPECT_EQ(text.find(marker), std::string::npos) << text;
}

} // namespace
