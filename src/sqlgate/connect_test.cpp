// Connecting through the entry points with the engine double: the keys completed and checked,
// the data source's entries (a stored password sealed by an independent sealer among them),
// the dialog's decision and control states, the engine's arguments, the completed string and
// its delivery, and a log that never holds a password or a connection string.
#include "sqlgate/connect.h"

#include "basekit/diag_log.h"
#include "sqlgate/connect_internal.h"
#include "sqlgate/diag_api.h"
#include "sqlgate/diag_testing.h"
#include "sqlgate/dsn_password.h"
#include "phrasebook/messages.h"
#include "platform/data_protect.h"
#include "sqlgate/handles.h"
#include "testing/odbc_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using diag_test::exmaz;

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the stand-in dialog was given, and how it answers.
struct DialogSeen {
    int calls = 0;
    DsnDialogParams params{};
    int32_t answer = kDsnDialogCancelled;
    std::string fill_uid; // typed into the user buffer before confirming
    std::string pwd, asgroup; // the buffers as the dialog saw them
};
DialogSeen g_dialog;

int32_t recording_dialog(DsnDialogParams* p) {
    ++g_dialog.calls;
    g_dialog.params = *p;
    g_dialog.pwd = p->pwd;
    g_dialog.asgroup = p->asgroup;
    if (!g_dialog.fill_uid.empty())
        strcpy(p->uid, g_dialog.fill_uid.c_str());
    return g_dialog.answer;
}

struct Diag {
    std::string state;
    int native = 0;
    std::string message;
    int count = 0;
};

class Connect : public zt::TempDirTest {
  protected:
    void SetUp() override {
        zt::TempDirTest::SetUp();
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
        record = tmp.file("record.txt");
        start("");
        g_dialog = DialogSeen{};
        ConnectSetDialog(recording_dialog);
        pth = tmp.write("app.pth", "definition\n");
    }
    void start(const std::string& scenario) {
        const std::string path =
            tmp.write("scenario.txt", "record " + record + "\nlogin on\n" + scenario);
        setenv("SQLGATE_DOUBLE_SCENARIO", path.c_str(), 1);
        EngineLinkDllMain(nullptr, 1);
        HandleRegistryInit();
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandleBody(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    void stop() {
        SQLDisconnectBody(dbc);
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeHandleBody(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        HandleRegistryDone();
        EngineLinkDllMain(nullptr, 0);
    }
    void TearDown() override {
        ConnectSetDialog(nullptr);
        OdbcHeapFailAt(0);
        stop();
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
        odbc.reset();
        zt::TempDirTest::TearDown();
    }
    void restart(const std::string& scenario) {
        stop();
        start(scenario);
    }

    // A data source written by unixODBC's own tool.
    void add_dsn(const std::string& name, const std::vector<std::string>& entries) {
        std::string text = "[" + name + "]\nDriver = Zorva test driver\n";
        for (const std::string& e : entries)
            text += e + "\n";
        const std::string file = tmp.write("dsn-" + name + ".ini", text);
        std::string out;
        ASSERT_EQ(zt::run_program({"odbcinst", "-i", "-s", "-f", file}, odbc->child_env(), "",
                                  &out),
                  0)
            << out;
    }

    SQLRETURN driver_connect(const std::string& text, SQLUSMALLINT mode = SQL_DRIVER_NOPROMPT,
                             SQLHWND window = nullptr, int out_size = 1024) {
        std::vector<SQLCHAR> buffer(static_cast<size_t>(std::max(out_size, 1)), 0xEE);
        out_length = -1;
        const SQLRETURN rc = SQLDriverConnectBody(
            dbc, window, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS,
            out_size >= 0 ? buffer.data() : nullptr, static_cast<SQLSMALLINT>(out_size),
            &out_length, mode);
        // A failed connect leaves the buffer as it was.
        const auto end = std::find(buffer.begin(), buffer.end(), 0);
        output.assign(buffer.begin(), end);
        return rc;
    }

    Diag diag(int record_number = 1) {
        Diag d;
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[600] = {};
        SQLSMALLINT length = 0;
        if (SQLGetDiagRecBody(SQL_HANDLE_DBC, dbc, static_cast<SQLSMALLINT>(record_number), state,
                              &native, message, sizeof message, &length) == SQL_SUCCESS) {
            d.state = reinterpret_cast<char*>(state);
            d.native = native;
            d.message = reinterpret_cast<char*>(message);
        }
        SQLINTEGER count = 0;
        SQLGetDiagFieldBody(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
        d.count = count;
        return d;
    }

    std::vector<std::string> record_lines(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& l : lines_of(record))
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }
    std::string last(const char* prefix) {
        const auto v = record_lines(prefix);
        return v.empty() ? "" : v.back();
    }

    std::string log_text() {
        char name[400];
        GetErrorLogName(name);
        return read_all(name);
    }

    std::unique_ptr<zt::OdbcEnv> odbc;
    std::string record, pth;
    SQLHANDLE env = nullptr, dbc = nullptr;
    std::string output;
    SQLSMALLINT out_length = -1;
};

TEST_F(Connect, ApplicationServerKeysAloneAreCompletedByTheDefaults) {
    ASSERT_EQ(driver_connect("UID=anna;PWD=tajne;AS=1;ASNAME=sales"), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(output,
              "AS=1;ASADDRESS=localhost;ASGROUP=default;ASNAME=sales;ASPORT=5580;PWD=tajne;UID=anna;");
    EXPECT_EQ(out_length, static_cast<SQLSMALLINT>(output.size()));
    EXPECT_EQ(last("EngineContextOpen"),
              "EngineContextOpen user=anna share=1 prompt=0 utf8=1 mode=1 name=sales -> 1 ctx=1");
    const std::string login = last("EngineLogin");
    EXPECT_EQ(login.substr(0, login.find(" dir=")),
              "EngineLogin pwd=tajne otp=0 card=0 ldap=0 window=0 size=8 group=default "
              "address=localhost port=5580 cert=-");
    // Linked into the test, the driver has no file of its own: no directory.
    EXPECT_EQ(login.substr(login.find(" dir=")), " dir=");
    auto* d = static_cast<DbcRecord*>(HandleLock(reinterpret_cast<uintptr_t>(dbc), 2, 0));
    EXPECT_EQ(d->dsn, nullptr);
    EXPECT_NE(d->engine, nullptr);
    EXPECT_EQ(d->flags & DBC_UTF8, DBC_UTF8);
    HandleUnlock(d->header.slot_number);
}

TEST_F(Connect, TheEngineArgumentsFollowTheKeys) {
    const struct {
        const char* keys;
        const char* open;  // the EngineContextOpen line's arguments
        const char* login; // the EngineLogin line up to the directory
    } cases[] = {
        {"UID=u;PWD=p;AS=1;ASNAME=a;ASGROUP=g;ASADDRESS=h;ASPORT=7000;JCONN=0;TPWD=1",
         "user=u share=0 prompt=0 utf8=1 mode=1 name=a",
         "pwd=p otp=1 card=0 ldap=0 window=0 size=8 group=g address=h port=7000 cert=-"},
        {"UID=u;PWD=p;AS=1;ASNAME=a;SCARD=2;TPWD=1;LDAPLOGIN=1",
         "user=u share=1 prompt=0 utf8=1 mode=1 name=a",
         "pwd= otp=0 card=1 ldap=1 window=0 size=8 group=default address=localhost port=5580 "
         "cert=-"},
        {"UID=u;PWD=p;AS=0;PTH=@PTH@;UTF8=0",
         "user=u share=1 prompt=0 utf8=0 mode=0 name=@PTH@",
         "pwd=p otp=0 card=0 ldap=0 window=0 size=8 group=- address=- port=0 cert=-"},
    };
    for (const auto& c : cases) {
        auto fill = [&](std::string s) {
            for (size_t at; (at = s.find("@PTH@")) != std::string::npos;)
                s.replace(at, 5, pth);
            return s;
        };
        ASSERT_EQ(driver_connect(fill(c.keys)), SQL_SUCCESS) << c.keys << diag().message;
        EXPECT_EQ(last("EngineContextOpen").substr(18, last("EngineContextOpen").find(" -> ") - 18),
                  fill(c.open));
        const std::string login = last("EngineLogin");
        EXPECT_EQ(login.substr(12, login.find(" dir=") - 12), c.login) << c.keys;
        EXPECT_EQ(SQLDisconnectBody(dbc), SQL_SUCCESS);
    }
}

TEST_F(Connect, RefusedKeysPostTheirStateAndText) {
    const struct {
        const char* keys;
        const char* state;
        const char* text; // UTF-8, inside the message
    } cases[] = {
        {"UID=u;AS=1;ASNAME=a;ASPORT=0", "HY000", "Błędny numer portu serwera aplikacji."},
        {"UID=u;AS=1;ASNAME=a;ASPORT=55a0", "HY000", "Błędny numer portu serwera aplikacji."},
        {"UID=u;AS=1;ASNAME=a;JCONN=", "HY000", "Niepoprawna wartość parametru JCONN."},
        {"DSN=abcdefghijklmnopqrstuvwxyz0123456;UID=u", "HY000", "Błędna nazwa źródła danych."},
        {"UID=u;SCARD=3;AS=1;ASNAME=a", "HY000", "SCARD"},
        {"UID=u;AS=1;ASNAME=Sales", "HY000", "ASNAME"},
        {"UID=u;AS=1;ASNAME=a;ASGROUP=a-b", "HY000", "ASGROUP"},
        {"UID=u;AS=2;ASNAME=a", "HY000", "AS"},
        {"UID=u;AS=;ASNAME=a", "HY000", "AS"},
        {"UID=u;AS=1;ASNAME=a;TPWD=11", "28000", ""},
        {"UID=u;AS=1;ASNAME=a;UTF8X3=2", "08001", "UTF8X3"},
        {"UID=u;AS=1;ASNAME=a;UTF8=x", "HY000", "UTF8"},
        {"AS=1;ASNAME=a", "HY000", "Niewypełniona nazwa użytkownika."},
        {"UID=u;AS=1", "HY000", "PTH, ASNAME"},
        {"UID=u;AS=0;PTH=C:\\no\\such.pth", "08001", "Błędna ścieżka do pliku *.pth"},
        {"UID=u;AS=1;ASNAME=a;ASCERTUSE=1;ASCERTPTH=C:\\no\\cert.der", "08001",
         "certyfikatem"},
        {"UID=u;AS=1;PTH=x.pth", "08001", "Brak nazwy aplikacji na serwerze aplikacji."},
        {"DSN=nosuch;UID=u", "HY000", "Brak takiego źródła danych."},
    };
    for (const auto& c : cases) {
        if (driver_connect(c.keys) != SQL_ERROR) {
            ADD_FAILURE() << c.keys;
            SQLDisconnectBody(dbc);
        }
        const Diag d = diag();
        EXPECT_EQ(d.state, c.state) << c.keys;
        EXPECT_EQ(d.count, 1) << c.keys;
        EXPECT_NE(d.message.find(c.text), std::string::npos) << c.keys << ": " << d.message;
        EXPECT_EQ(d.message.rfind("[Kestrovane ERP][ODBC ZorvaBASE Driver]", 0), 0u) << d.message;
    }
    EXPECT_TRUE(record_lines("EngineContextOpen").empty());
    // A data source that is not there, without PTH or ASNAME: no such data source (55), while
    // one that is there says what it lacks (56).
    add_dsn("known", {"UID = u"});
    EXPECT_EQ(driver_connect("DSN=known"), SQL_ERROR);
    const Diag known = diag();
    EXPECT_EQ(driver_connect("DSN=unknown;UID=u"), SQL_ERROR);
    const Diag unknown = diag();
    EXPECT_NE(known.message, unknown.message);
    EXPECT_NE(known.message.find("PTH, ASNAME"), std::string::npos) << known.message;
    EXPECT_NE(unknown.message.find("Brak takiego źródła danych."), std::string::npos)
        << unknown.message;
}

TEST_F(Connect, TheDialogDecisionAndItsControlStates) {
    const std::string complete = "UID=u;PWD=p;AS=1;ASNAME=a";
    SQLHWND window = reinterpret_cast<SQLHWND>(0x1234);
    // Complete keys: only SQL_DRIVER_PROMPT shows the dialog.
    for (SQLUSMALLINT mode : {SQL_DRIVER_COMPLETE, SQL_DRIVER_COMPLETE_REQUIRED, SQL_DRIVER_NOPROMPT}) {
        g_dialog.calls = 0;
        EXPECT_EQ(driver_connect(complete, mode, window), SQL_SUCCESS);
        EXPECT_EQ(g_dialog.calls, 0) << mode;
        SQLDisconnectBody(dbc);
    }
    // Cancelled: SQL_NO_DATA, nothing posted, no engine.
    g_dialog.calls = 0;
    EXPECT_EQ(driver_connect(complete, SQL_DRIVER_PROMPT, window), SQL_NO_DATA);
    EXPECT_EQ(g_dialog.calls, 1);
    EXPECT_EQ(diag().count, 0);
    // The states for the three modes, with the user name missing and the rest given.
    const std::string no_user = "PWD=p;AS=1;ASNAME=a;ASCERTUSE=1";
    struct States {
        int dsn, test, secure, user, password, save, app_server, path, app_name, group, address,
            port, cert, cert_path, directory, silent;
    };
    const struct {
        SQLUSMALLINT mode;
        States s;
    } cases[] = {
        {SQL_DRIVER_PROMPT, {0, 0, 2, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0}},
        {SQL_DRIVER_COMPLETE, {0, 0, 2, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0}},
        {SQL_DRIVER_COMPLETE_REQUIRED, {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        g_dialog = DialogSeen{};
        EXPECT_EQ(driver_connect(no_user, c.mode, window), SQL_NO_DATA) << c.mode;
        ASSERT_EQ(g_dialog.calls, 1) << c.mode;
        const DsnDialogParams& p = g_dialog.params;
        const States got{p.dsn_state,      p.test_state,      p.secure_state,   p.user_state,
                         p.password_state, p.save_password_state, p.app_server_state,
                         p.path_state,     p.app_name_state,  p.group_state,    p.address_state,
                         p.port_state,     p.cert_state,      p.cert_path_state,
                         p.directory_state, p.silent_state};
        EXPECT_EQ(memcmp(&got, &c.s, sizeof got), 0) << "mode " << c.mode;
        EXPECT_EQ(g_dialog.pwd, "p");
        EXPECT_EQ(g_dialog.asgroup, "default");
        // The caller's window goes to the dialog, which takes it as owner only when it is a
        // window of the layer.
        EXPECT_EQ(p.window, reinterpret_cast<void*>(0x1234));
    }
    // Client-server mode under COMPLETE_REQUIRED: the path file to fill, the rest read-only.
    g_dialog = DialogSeen{};
    EXPECT_EQ(driver_connect("UID=u;PWD=p;AS=0", SQL_DRIVER_COMPLETE_REQUIRED, window),
              SQL_NO_DATA);
    EXPECT_EQ(g_dialog.params.path_state, 2);
    EXPECT_EQ(g_dialog.params.app_name_state, 0);
    EXPECT_EQ(g_dialog.params.user_state, 0);
    // Confirmed with the user typed in: the connect goes on, JCONN "1", prompting allowed.
    g_dialog = DialogSeen{};
    g_dialog.answer = kDsnDialogConfirmed;
    g_dialog.fill_uid = "typed";
    EXPECT_EQ(driver_connect("PWD=p;AS=1;ASNAME=a;JCONN=0;UTF8=0", SQL_DRIVER_COMPLETE, window),
              SQL_SUCCESS) << diag().message;
    EXPECT_EQ(last("EngineContextOpen"),
              "EngineContextOpen user=typed share=1 prompt=1 utf8=1 mode=1 name=a -> 1 ctx=4");
    EXPECT_NE(last("EngineLogin").find(" window=1 "), std::string::npos);
    SQLDisconnectBody(dbc);
    // FORCESILENT=1 turns PROMPT into NOPROMPT: no dialog, the missing user is reported.
    g_dialog = DialogSeen{};
    EXPECT_EQ(driver_connect("FORCESILENT=1;AS=1;ASNAME=a", SQL_DRIVER_PROMPT, window), SQL_ERROR);
    EXPECT_EQ(g_dialog.calls, 0);
    EXPECT_NE(diag().message.find("Niewypełniona nazwa użytkownika."), std::string::npos);
    // A dialog without a window: IM008.
    EXPECT_EQ(driver_connect(complete, SQL_DRIVER_PROMPT, nullptr), SQL_ERROR);
    EXPECT_EQ(diag().state, "IM008");
    EXPECT_EQ(g_dialog.calls, 0);
    // The real dialog without a person: the window layer answers it unattended (cancel).
    ConnectSetDialog(nullptr);
    EXPECT_EQ(driver_connect(complete, SQL_DRIVER_PROMPT, window), SQL_NO_DATA);
}

TEST_F(Connect, OutputStringDeliveryAndDsnWithDriver) {
    // DSN and DRIVER together: the output leaves DSN out and gives DRIVER back as it was.
    ASSERT_EQ(driver_connect("DSN=nosuch;DRIVER={Zorva test driver};UID=u;PWD=p;AS=1;ASNAME=a"),
              SQL_SUCCESS) << diag().message;
    EXPECT_EQ(output, "AS=1;ASADDRESS=localhost;ASGROUP=default;ASNAME=a;ASPORT=5580;"
                      "DRIVER={Zorva test driver};PWD=p;UID=u;");
    SQLDisconnectBody(dbc);
    ASSERT_EQ(driver_connect("DSN=nosuch;UID=u;PWD=p;AS=1;ASNAME=a;JCONN=0"), SQL_SUCCESS);
    EXPECT_EQ(output, "AS=1;ASADDRESS=localhost;ASGROUP=default;ASNAME=a;ASPORT=5580;DSN=nosuch;"
                      "JCONN=0;PWD=p;UID=u;");
    SQLDisconnectBody(dbc);
    // A 10-byte buffer: 9 bytes and the terminator, 01004, the full length.
    ASSERT_EQ(driver_connect("UID=u;PWD=p;AS=1;ASNAME=a", SQL_DRIVER_NOPROMPT, nullptr, 10),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(output, "AS=1;ASAD");
    EXPECT_EQ(out_length, 74);
    EXPECT_EQ(diag().state, "01004");
    SQLDisconnectBody(dbc);
    // No buffer: only the length.
    ASSERT_EQ(driver_connect("UID=u;PWD=p;AS=1;ASNAME=a", SQL_DRIVER_NOPROMPT, nullptr, -1),
              SQL_SUCCESS);
    EXPECT_EQ(out_length, 74);
    SQLDisconnectBody(dbc);
    // A second connect on a connected handle: HY000, the first engine kept.
    ASSERT_EQ(driver_connect("UID=u;PWD=p;AS=1;ASNAME=a"), SQL_SUCCESS);
    EXPECT_EQ(driver_connect("UID=v;PWD=p;AS=1;ASNAME=b"), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY000");
    EXPECT_EQ(record_lines("EngineContextOpen").size(), 5u);
    EXPECT_EQ(SQLDisconnectBody(dbc), SQL_SUCCESS);
    EXPECT_EQ(last("EngineContextRelease"), "EngineContextRelease ctx=5 -> 0");
    EXPECT_EQ(SQLDisconnectBody(dbc), SQL_SUCCESS); // not connected: nothing to do
}

TEST_F(Connect, PolishLettersRoundTripInEveryForm) {
    const std::string user = "Łucja_żółć";
    // UTF-8 through the ANSI form; the engine gets EX_MAZOVIA.
    ASSERT_EQ(driver_connect("UID=" + user + ";PWD=p;AS=1;ASNAME=a"), SQL_SUCCESS);
    EXPECT_NE(output.find("UID=" + user + ";"), std::string::npos) << output;
    EXPECT_NE(last("EngineContextOpen").find("user=" + exmaz(user) + " "), std::string::npos);
    SQLDisconnectBody(dbc);
    // Windows-1250 when the string says UTF8=0, and the output comes back in 1250.
    const std::string cp1250 = "\xA3ucja_\xBF\xF3\xB3\xE6";
    ASSERT_EQ(driver_connect("UID=" + cp1250 + ";PWD=p;AS=1;ASNAME=a;UTF8=0"), SQL_SUCCESS)
        << diag().message;
    EXPECT_NE(output.find("UID=" + cp1250 + ";"), std::string::npos);
    EXPECT_NE(last("EngineContextOpen").find("user=" + exmaz(user) + " "), std::string::npos);
    SQLDisconnectBody(dbc);
    // UTF-16 through the wide form, the output length in characters.
    std::u16string wide = u"UID=Łucja_żółć;PWD=p;AS=1;ASNAME=a";
    SQLWCHAR out[200] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLDriverConnectWBody(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                    SQL_NTS, out, 200, &length, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    const std::u16string back(reinterpret_cast<char16_t*>(out));
    EXPECT_NE(back.find(u"UID=Łucja_żółć;"), std::u16string::npos);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(back.size()));
    EXPECT_NE(last("EngineContextOpen").find("user=" + exmaz(user) + " "), std::string::npos);
    SQLDisconnectBody(dbc);
    // A wide output cut to 10 characters.
    ASSERT_EQ(SQLDriverConnectWBody(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                    SQL_NTS, out, 10, &length, SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"AS=1;ASAD");
    EXPECT_EQ(diag().state, "01004");
}

TEST_F(Connect, SqlConnectTakesTheDataSourceUserAndPassword) {
    // unixODBC keeps the answers of its profile reads for a while by section and entry (not by
    // file), so each test of the process names its data sources apart.
    add_dsn("cs_sales", {"AS = 1", "ASNAME = sales", "ASPORT = 6000", "PWD = stored"});
    auto connect = [&](const char* dsn, SQLSMALLINT dsn_len, const char* uid, const char* pwd) {
        return SQLConnectBody(dbc, (SQLCHAR*)dsn, dsn_len, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd,
                              SQL_NTS);
    };
    ASSERT_EQ(connect("cs_sales", SQL_NTS, "anna", "given"), SQL_SUCCESS) << diag().message;
    EXPECT_EQ(last("EngineContextOpen"),
              "EngineContextOpen user=anna share=1 prompt=0 utf8=1 mode=1 name=sales -> 1 ctx=1");
    EXPECT_EQ(last("EngineLogin").substr(0, 27), "EngineLogin pwd=given otp=0");
    EXPECT_NE(last("EngineLogin").find(" port=6000 "), std::string::npos) << last("EngineLogin");
    auto* d = static_cast<DbcRecord*>(HandleLock(reinterpret_cast<uintptr_t>(dbc), 2, 0));
    EXPECT_STREQ(d->dsn, "cs_sales");
    HandleUnlock(d->header.slot_number);
    SQLDisconnectBody(dbc);
    // No password given: the stored one.
    ASSERT_EQ(connect("cs_sales", SQL_NTS, "anna", ""), SQL_SUCCESS);
    EXPECT_EQ(last("EngineLogin").substr(0, 28), "EngineLogin pwd=stored otp=0");
    SQLDisconnectBody(dbc);
    // An empty name, a bad length, bad UTF-8.
    EXPECT_EQ(connect("", SQL_NTS, "anna", ""), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY090");
    EXPECT_EQ(connect("cs_sales", -7, "anna", ""), SQL_ERROR);
    EXPECT_EQ(diag().state, "HY090");
    EXPECT_EQ(connect("\xC3", SQL_NTS, "anna", ""), SQL_ERROR);
    EXPECT_NE(diag().message.find("UTF"), std::string::npos);
    // The wide form.
    std::u16string dsn = u"cs_sales", uid = u"Łucja";
    ASSERT_EQ(SQLConnectWBody(dbc, reinterpret_cast<SQLWCHAR*>(dsn.data()), SQL_NTS,
                              reinterpret_cast<SQLWCHAR*>(uid.data()), SQL_NTS, nullptr, 0),
              SQL_SUCCESS) << diag().message;
    EXPECT_NE(last("EngineContextOpen").find("user=" + exmaz("Łucja") + " "), std::string::npos);
    EXPECT_EQ(SQLConnectBody(nullptr, (SQLCHAR*)"x", SQL_NTS, nullptr, 0, nullptr, 0),
              SQL_INVALID_HANDLE);
}

TEST_F(Connect, DataSourceEntriesCompleteTheKeys) {
    add_dsn("emptypwd", {"UID = anna", "PWD =", "AS = 1", "ASNAME = sales", "JCONN ="});
    add_dsn("nopwd", {"UID = anna", "AS = 1", "ASNAME = sales", "JCONN = 0"});
    add_dsn("badvalues", {"UID = anna", "AS = 7", "PTH = " + pth, "ASPORT = 12x", "SCARD = 9",
                          "UTF8 = 5"});
    add_dsn("badx3", {"UID = anna", "AS = 1", "ASNAME = sales", "UTF8X3 = 2"});
    SQLHWND window = reinterpret_cast<SQLHWND>(0x1234);
    // A PWD entry present but empty: complete, no dialog, an empty password; JCONN read empty
    // means sharing.
    ASSERT_EQ(driver_connect("DSN=emptypwd", SQL_DRIVER_COMPLETE, window), SQL_SUCCESS)
        << diag().message;
    EXPECT_EQ(g_dialog.calls, 0);
    EXPECT_EQ(last("EngineLogin").substr(0, 22), "EngineLogin pwd= otp=0");
    EXPECT_NE(last("EngineContextOpen").find(" share=1 prompt=1 "), std::string::npos);
    EXPECT_EQ(output, "AS=1;ASADDRESS=localhost;ASGROUP=default;ASNAME=sales;ASPORT=5580;"
                      "DSN=emptypwd;UID=anna;");
    SQLDisconnectBody(dbc);
    // No PWD entry at all: incomplete, the dialog is asked for.
    EXPECT_EQ(driver_connect("DSN=nopwd", SQL_DRIVER_COMPLETE, window), SQL_NO_DATA);
    EXPECT_EQ(g_dialog.calls, 1);
    ASSERT_EQ(driver_connect("DSN=nopwd"), SQL_SUCCESS);
    EXPECT_NE(last("EngineContextOpen").find(" share=0 "), std::string::npos);
    SQLDisconnectBody(dbc);
    // Bad stored values are replaced: AS "0" (client-server with the path file), port 5580,
    // SCARD "0", UTF8 "1".
    ASSERT_EQ(driver_connect("DSN=badvalues;PWD=p;UTF8=0"), SQL_SUCCESS) << diag().message;
    EXPECT_NE(last("EngineContextOpen").find(" mode=0 name=" + pth), std::string::npos);
    EXPECT_NE(output.find("AS=0;"), std::string::npos);
    EXPECT_NE(output.find("ASPORT=5580;"), std::string::npos) << output;
    EXPECT_NE(output.find("SCARD=0;"), std::string::npos);
    SQLDisconnectBody(dbc);
    ASSERT_EQ(driver_connect("DSN=badvalues;PWD=p"), SQL_SUCCESS);
    EXPECT_NE(output.find("UTF8=1;"), std::string::npos);
    SQLDisconnectBody(dbc);
    // A bad stored UTF8X3 is refused.
    EXPECT_EQ(driver_connect("DSN=badx3;PWD=p"), SQL_ERROR);
    EXPECT_EQ(diag().state, "08001");
}

// The independent sealer: Python's AESGCM with the user's key file.
std::string python_seal(const std::string& key_path, const std::string& password) {
    const std::string script =
        "import base64, os, sys\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "key = open(sys.argv[1], 'rb').read()\n"
        "nonce = os.urandom(12)\n"
        "sealed = nonce + AESGCM(key).encrypt(nonce, sys.argv[2].encode('utf-8'), None)\n"
        "print('ZPWD1:' + base64.b64encode(sealed).decode('ascii'))\n";
    std::string out;
    const int rc =
        zt::run_program({"/usr/bin/python3", "-c", script, key_path, password}, {}, "", &out);
    EXPECT_EQ(rc, 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

TEST_F(Connect, AStoredPasswordSealedByAnotherProgramIsOpened) {
    // The key file exists once something was sealed here.
    char sealed_here[kDsnPasswordStoredMax];
    ASSERT_GT(DsnPasswordSeal("x", sealed_here, sizeof sealed_here), 0);
    const std::string key = zplat::data_protect_key_path();
    const std::string sealed = python_seal(key, "hasło-7");
    ASSERT_EQ(sealed.rfind("ZPWD1:", 0), 0u) << sealed;
    // One sealed under another key: counts as absent.
    const std::string other_key = tmp.write("other.key", std::string(32, '\x42'));
    const std::string foreign = python_seal(other_key, "hasło-7");
    add_dsn("sealed", {"UID = anna", "AS = 1", "ASNAME = sales", "PWD = " + sealed});
    add_dsn("plain", {"UID = anna", "AS = 1", "ASNAME = sales", "PWD = hasło-7"});
    add_dsn("foreign", {"UID = anna", "AS = 1", "ASNAME = sales", "PWD = " + foreign});
    add_dsn("mine", {"UID = anna", "AS = 1", "ASNAME = sales", std::string("PWD = ") + sealed_here});
    for (const char* dsn : {"sealed", "plain"}) {
        ASSERT_EQ(driver_connect(std::string("DSN=") + dsn), SQL_SUCCESS) << dsn;
        const std::string want = "EngineLogin pwd=" + exmaz("hasło-7") + " ";
        EXPECT_EQ(last("EngineLogin").substr(0, want.size()), want) << dsn;
        SQLDisconnectBody(dbc);
    }
    ASSERT_EQ(driver_connect("DSN=mine"), SQL_SUCCESS);
    EXPECT_EQ(last("EngineLogin").substr(0, 19), "EngineLogin pwd=x o");
    SQLDisconnectBody(dbc);
    SQLHWND window = reinterpret_cast<SQLHWND>(0x1234);
    ASSERT_EQ(driver_connect("DSN=foreign"), SQL_SUCCESS);
    EXPECT_EQ(last("EngineLogin").substr(0, 22), "EngineLogin pwd= otp=0");
    SQLDisconnectBody(dbc);
    // Absent, so incomplete: the dialog is asked for.
    EXPECT_EQ(driver_connect("DSN=foreign", SQL_DRIVER_COMPLETE, window), SQL_NO_DATA);
    EXPECT_EQ(g_dialog.calls, 1);
    EXPECT_EQ(log_text().find(foreign), std::string::npos);
}

TEST_F(Connect, TheLogNeverHoldsThePasswordOrTheString) {
    const std::string secret = "Sekret-91x";
    const char* strings[] = {
        "UID=u;PWD=Sekret-91x;AS=1;ASNAME=a;ASPORT=55a0",
        "UID=u;PWD=Sekret-91x;AS=1;ASNAME=a;UTF8X3=9",
        "UID=u;PWD=Sekret-91x;AS=0;PTH=C:\\no\\Sekret-91x.pth",
        "UID=u;PWD=Sekret-91x;TPWD=5;AS=1;ASNAME=a",
        "PWD=Sekret-91x;DSN=nosuchSekret-91x",
    };
    for (const char* s : strings)
        EXPECT_EQ(driver_connect(s), SQL_ERROR) << s;
    restart("open 744\n");
    EXPECT_EQ(driver_connect("UID=u;PWD=Sekret-91x;AS=1;ASNAME=a"), SQL_ERROR);
    const Diag d = diag();
    EXPECT_EQ(d.state, "HY000");
    EXPECT_EQ(d.native, 744);
    EXPECT_EQ(d.count, 1);
    // A failed engine open has replaced the data-source name copy already.
    const std::string log = log_text();
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    EXPECT_EQ(log.find("UID=u"), std::string::npos) << log;
}

TEST_F(Connect, ConnectionIsValidPingsTheEngine) {
    // A timed-out wait for the engine's turn is "busy"; the engine's own 731 (its server was
    // lost) is an error like any other status.
    restart("ping 0\nping timeout\nping 731\nping 338\n");
    const HandleValue v = reinterpret_cast<uintptr_t>(dbc);
    EXPECT_EQ(OdbcConnectIsValid(v, 5), -1);
    EXPECT_EQ(diag().state, "08003");
    ASSERT_EQ(driver_connect("UID=u;PWD=p;AS=1;ASNAME=a"), SQL_SUCCESS);
    EXPECT_EQ(OdbcConnectIsValid(v, 5), 0);
    EXPECT_EQ(OdbcConnectIsValid(v, 5), 100);
    EXPECT_EQ(diag().count, 0);
    EXPECT_EQ(OdbcConnectIsValid(v, 5), -1);
    EXPECT_EQ(last("PostEngineError").substr(last("PostEngineError").rfind(' ')), " status=731");
    EXPECT_EQ(OdbcConnectIsValid(v, 5), -1);
    EXPECT_EQ(last("PostEngineError").substr(last("PostEngineError").rfind(' ')), " status=338");
    EXPECT_EQ(OdbcConnectIsValid(0, 5), -2);
}

TEST_F(Connect, PortNumbers) {
    const struct {
        const char* text;
        int32_t ok;
        uint32_t port;
    } cases[] = {{"5580", 1, 5580}, {"1", 1, 1},         {"0", 0, 0},  {"55a0", 0, 0},
                 {"", 0, 0},        {"-1", 0, 0},         {"+5", 0, 0}, {"4294967295", 1, 4294967295u},
                 {"4294967296", 0, 0}, {"007", 1, 7}};
    for (const auto& c : cases) {
        uint32_t port = 0;
        EXPECT_EQ(ParsePortNumber(c.text, static_cast<int32_t>(strlen(c.text)), &port), c.ok)
            << c.text;
        if (c.ok) {
            EXPECT_EQ(port, c.port);
        }
    }
}

} // namespace
