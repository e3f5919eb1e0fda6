// Data-source setup in process, over the real installer library and a private odbc.ini: the
// request check, the dialog road (the dialog replaced by a script of what a person would do),
// the section put back after a failing write, and a password that cannot be sealed.
#include "platform/data_protect.h"
#include "sqlgate/dsn_setup.h"
#include "sqlgate/dsn_setup_internal.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

HWND const kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5e7));

std::function<int32_t(DsnDialogParams*)> g_person;
int32_t scripted_dialog(DsnDialogParams* p) { return g_person(p); }

int g_writes_left = -1;
int failing_writer(const char* section, const char* entry, const char* value, const char* file) {
    // The write after `g_writes_left` good ones fails, once.
    if (g_writes_left == 0) {
        g_writes_left = -1;
        return 0;
    }
    if (g_writes_left > 0)
        --g_writes_left;
    using Fn = int (*)(const char*, const char*, const char*, const char*);
    static Fn real = reinterpret_cast<Fn>(
        dlsym(dlopen("libodbcinst.so.2", RTLD_NOW), "SQLWritePrivateProfileString"));
    return real(section, entry, value, file);
}

class Setup : public zt::TempDirTest {
  protected:
    void SetUp() override {
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
        DsnSetupSetDialog(scripted_dialog);
    }
    void TearDown() override {
        DsnSetupSetDialog(nullptr);
        DsnSetupSetWriter(nullptr);
        g_writes_left = -1;
        odbc.reset();
    }
    std::string ini() {
        std::ifstream in(odbc->odbc_ini());
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The installer's last error code, 0 for none.
    unsigned long installer_error() {
        using Fn = SQLRETURN (*)(WORD, DWORD*, LPSTR, WORD, WORD*);
        static Fn get =
            reinterpret_cast<Fn>(dlsym(dlopen("libodbcinst.so.2", RTLD_NOW), "SQLInstallerError"));
        unsigned long last = 0;
        for (WORD i = 1; i <= 8; ++i) {
            DWORD code = 0;
            char message[256];
            WORD n = 0;
            if (get(i, &code, message, sizeof message, &n) == SQL_NO_DATA)
                break;
            last = code;
        }
        return last;
    }
    // The installer's error codes that it gives out, oldest first (it gives at most 8).
    static std::vector<DWORD> installer_errors() {
        using Fn = SQLRETURN (*)(WORD, DWORD*, LPSTR, WORD, WORD*);
        static Fn get =
            reinterpret_cast<Fn>(dlsym(dlopen("libodbcinst.so.2", RTLD_NOW), "SQLInstallerError"));
        std::vector<DWORD> codes;
        for (WORD i = 1; i <= 8; ++i) {
            DWORD code = 0;
            char message[256];
            WORD n = 0;
            if (get(i, &code, message, sizeof message, &n) == SQL_NO_DATA)
                break;
            codes.push_back(code);
        }
        return codes;
    }
    // Empties the installer's error list: each change of the configuration mode drops the
    // newest error.
    static void clear_installer_errors() {
        using Fn = BOOL (*)(UWORD);
        static Fn set_mode =
            reinterpret_cast<Fn>(dlsym(dlopen("libodbcinst.so.2", RTLD_NOW), "SQLSetConfigMode"));
        for (int i = 0; i < 32 && !installer_errors().empty(); ++i)
            set_mode(ODBC_BOTH_DSN);
    }
    std::unique_ptr<zt::OdbcEnv> odbc;
};

TEST_F(Setup, RequestsAndAttributeChecks) {
    EXPECT_FALSE(ConfigDSNBody(nullptr, 4, "Zorva test driver", "DSN=x\0"));
    EXPECT_EQ(installer_error(), 5u);
    EXPECT_FALSE(ConfigDSNBody(nullptr, ODBC_ADD_DSN, "Zorva test driver", "DSN=x\0noequals\0"));
    EXPECT_EQ(installer_error(), 8u);
    // Without a window, a data source that names neither a path file nor an application name
    // would not work: refused instead of answered as written.
    EXPECT_FALSE(ConfigDSNBody(nullptr, ODBC_ADD_DSN, "Zorva test driver", "DSN=x\0AS=1\0"));
    EXPECT_EQ(installer_error(), 8u);
    EXPECT_EQ(ini().find("[x]"), std::string::npos);
    // The driver's own setup: install, remove and configure succeed with no message; any
    // other request is refused with the installer's error, as the installer refuses it.
    EXPECT_TRUE(ConfigDriverBody(nullptr, ODBC_INSTALL_DRIVER, "d", "", nullptr, 0, nullptr));
    clear_installer_errors();
    ASSERT_TRUE(installer_errors().empty());
    const struct {
        WORD request;
        bool accepted;
    } requests[] = {{ODBC_INSTALL_DRIVER, true}, {ODBC_REMOVE_DRIVER, true},
                    {ODBC_CONFIG_DRIVER, true},  {0, false},
                    {4, false},                  {ODBC_CONFIG_DRIVER_MAX + 1, false}};
    for (const auto& r : requests) {
        WORD length = 9;
        char message[8] = "x";
        const size_t before = installer_errors().size();
        EXPECT_EQ(ConfigDriverBody(nullptr, r.request, "d", "", message, sizeof message, &length),
                  r.accepted ? 1 : 0)
            << r.request;
        EXPECT_EQ(length, 0) << r.request;
        const std::vector<DWORD> after = installer_errors();
        ASSERT_EQ(after.size(), before + (r.accepted ? 0 : 1)) << r.request;
        if (!r.accepted) {
            EXPECT_EQ(after.back(), static_cast<DWORD>(ODBC_ERROR_INVALID_REQUEST_TYPE));
        }
    }
    DWORD option = 9;
    EXPECT_TRUE(ConfigTranslatorBody(nullptr, &option));
    EXPECT_EQ(option, 0u);
}

TEST_F(Setup, TheDialogRoad) {
    // A cancelled add writes nothing.
    g_person = [](DsnDialogParams*) { return kDsnDialogCancelled; };
    EXPECT_FALSE(ConfigDSNBody(kWindow, ODBC_ADD_DSN, "Zorva test driver", "DSN=sales\0"));
    EXPECT_EQ(ini().find("[sales]"), std::string::npos);
    // A confirmed add: the name given is fixed, the rest is typed in.
    g_person = [](DsnDialogParams* p) {
        EXPECT_EQ(p->dsn_state, 0);
        EXPECT_EQ(p->app_name_state, 2);
        EXPECT_STREQ(p->asgroup, "default");
        strcpy(p->asname, "aplikacjaaplikacjaaplikacja123"); // 30 characters, stored whole
        strcpy(p->as, "1");
        strcpy(p->forcesilent, "1");
        return kDsnDialogConfirmed;
    };
    ASSERT_TRUE(ConfigDSNBody(kWindow, ODBC_ADD_DSN, "Zorva test driver", "DSN=sales\0"));
    EXPECT_NE(ini().find("ASNAME=aplikacjaaplikacjaaplikacja123\n"), std::string::npos) << ini();
    EXPECT_NE(ini().find("FORCESILENT=1"), std::string::npos) << ini();
    // Configuring it again: the stored keys come in, unticking silent connection removes it.
    g_person = [](DsnDialogParams* p) {
        EXPECT_EQ(p->dsn_state, 2);
        EXPECT_STREQ(p->asname, "aplikacjaaplikacjaaplikacja123");
        EXPECT_STREQ(p->forcesilent, "1");
        p->forcesilent[0] = 0;
        strcpy(p->asport, "6000");
        return kDsnDialogConfirmed;
    };
    ASSERT_TRUE(ConfigDSNBody(kWindow, ODBC_CONFIG_DSN, "Zorva test driver", "DSN=sales\0"));
    EXPECT_EQ(ini().find("FORCESILENT"), std::string::npos) << ini();
    EXPECT_NE(ini().find("ASPORT=6000"), std::string::npos) << ini();
}

TEST_F(Setup, AFailingRewriteLeavesTheDataSourceAsItWas) {
    ASSERT_TRUE(ConfigDSNBody(nullptr, ODBC_ADD_DSN, "Zorva test driver",
                              "DSN=sales\0AS=1\0ASNAME=first\0UID=anna\0"));
    const std::string before = ini();
    g_person = [](DsnDialogParams* p) {
        strcpy(p->asname, "second");
        return kDsnDialogConfirmed;
    };
    DsnSetupSetWriter(failing_writer);
    g_writes_left = 2; // UID and AS go through, PTH is empty, ASNAME fails
    EXPECT_FALSE(ConfigDSNBody(kWindow, ODBC_CONFIG_DSN, "Zorva test driver", "DSN=sales\0"));
    DsnSetupSetWriter(nullptr);
    const std::string after = ini();
    EXPECT_NE(after.find("ASNAME=first"), std::string::npos) << after;
    EXPECT_NE(after.find("UID=anna"), std::string::npos) << after;
    EXPECT_EQ(after.find("second"), std::string::npos) << after;
}

TEST_F(Setup, APasswordThatCannotBeSealedIsNeverWrittenInTheClear) {
    // A key file others can write is refused by the data protection.
    ASSERT_TRUE(ConfigDSNBody(nullptr, ODBC_ADD_DSN, "Zorva test driver",
                              "DSN=first\0AS=1\0ASNAME=app\0PWD=tajne\0"));
    EXPECT_NE(ini().find("PWD=ZPWD1:"), std::string::npos) << ini();
    ASSERT_EQ(chmod(zplat::data_protect_key_path().c_str(), 0666), 0);
    EXPECT_FALSE(ConfigDSNBody(nullptr, ODBC_ADD_DSN, "Zorva test driver",
                               "DSN=second\0AS=1\0ASNAME=app\0PWD=tajne\0"));
    EXPECT_EQ(ini().find("=tajne"), std::string::npos) << ini();
    chmod(zplat::data_protect_key_path().c_str(), 0600);
}

} // namespace
