// The data-source dialog driven by the UI robot through injected input only, inside ConfigDSN
// over the real installer library and a private odbc.ini, and its test connection against the
// engine double.
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/dsn_setup.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

constexpr const char* kDriver = "Zorva test driver";

class DsnDialog : public zt::TempDirTest {
  protected:
    void SetUp() override {
        const std::string scenario =
            tmp.write("scenario.txt", "record " + tmp.file("rec.txt") + "\n");
        setenv("SQLGATE_DOUBLE_SCENARIO", scenario.c_str(), 1);
        EngineLinkDllMain(nullptr, 1);
        HandleRegistryInit();
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver(kDriver, SQLGATE_TESTDRV, {}, &out)) << out;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = zui_def_window_proc;
        wc.hInstance = zui_module_of(reinterpret_cast<const void*>(&kDriver));
        wc.lpszClassName = reinterpret_cast<const WCHAR*>(u"app");
        zui_register_class_w(&wc);
        owner = zui_create_window_ex_w(0, wc.lpszClassName, nullptr, WS_OVERLAPPED | WS_VISIBLE, 0,
                                       0, 640, 480, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        zui_destroy_window(owner);
        DsnDialogUnregister();
        odbc.reset();
        HandleRegistryDone();
        EngineLinkDllMain(nullptr, 0);
        unsetenv("SQLGATE_DOUBLE_SCENARIO");
    }
    std::string ini() {
        std::ifstream in(odbc->odbc_ini());
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static HWND dialog() { return zui_modal_window(); }
    static std::function<HWND()> control(int id) {
        return [id] { return zui_get_dlg_item(zui_modal_window(), id); };
    }
    HWND owner = nullptr;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

TEST_F(DsnDialog, TypingAnApplicationNameStoresItWhole) {
    zt::UiRobot robot;
    robot
        .then("the dialog's face",
              [] {
                  EXPECT_NE(zt::UiRobot::window_by_caption(u"ODBC ZorvaBASE ERP"), nullptr);
                  EXPECT_EQ(zt::UiRobot::text(zui_get_dlg_item(dialog(), 101)), u"sales");
                  EXPECT_FALSE(zt::UiRobot::enabled(zui_get_dlg_item(dialog(), 101)));
                  EXPECT_EQ(zt::UiRobot::text(zui_get_dlg_item(dialog(), 113)), u"default");
                  EXPECT_EQ(zt::UiRobot::text(zui_get_dlg_item(dialog(), 129)),
                            u"&Test połączenia");
              })
        .tick(control(109), true)
        .click_window(control(112))
        .type_into(control(112), u"aplikacjaaplikacjaaplikacja123")
        .click_window(control(IDOK));
    ASSERT_TRUE(ConfigDSNBody(owner, ODBC_ADD_DSN, kDriver, "DSN=sales\0"));
    EXPECT_NE(ini().find("ASNAME=aplikacjaaplikacjaaplikacja123\n"), std::string::npos) << ini();
    EXPECT_NE(ini().find("AS=1"), std::string::npos) << ini();
    EXPECT_EQ(robot.steps_left(), 0u);
}

TEST_F(DsnDialog, SecureAuthenticationAndTheMissingClientServerHost) {
    zt::UiRobot robot;
    robot.click_window(control(103))
        .type_into(control(103), u"anna")
        .click_window(control(105))
        .type_into(control(105), u"tajne")
        .tick(control(121), true)
        .then("the password cleared and disabled, the card box enabled",
              [] {
                  EXPECT_FALSE(zt::UiRobot::enabled(zui_get_dlg_item(dialog(), 105)));
                  EXPECT_FALSE(zt::UiRobot::enabled(zui_get_dlg_item(dialog(), 120)));
                  EXPECT_TRUE(zt::UiRobot::enabled(zui_get_dlg_item(dialog(), 125)));
                  WCHAR text[8];
                  EXPECT_EQ(zui_get_dlg_item_text_w(dialog(), 105, text, 8), 0u);
              })
        .tick(control(109), false)
        .click_window(control(IDOK))
        .then("no client-server host beside the driver",
              [&] {
                  ASSERT_EQ(robot.boxes().size(), 1u);
                  EXPECT_EQ(robot.boxes()[0].caption, "Uwaga");
                  EXPECT_EQ(robot.boxes()[0].text,
                            "Sterownik ODBC nie jest skonfigurowany do pracy bez serwera "
                            "aplikacji.");
              })
        .click_window(control(IDCANCEL));
    EXPECT_FALSE(ConfigDSNBody(owner, ODBC_ADD_DSN, kDriver, "DSN=sales\0"));
    EXPECT_EQ(ini().find("[sales]"), std::string::npos) << "a cancelled add writes nothing";
    EXPECT_EQ(robot.steps_left(), 0u);
}

TEST_F(DsnDialog, UntickingSilentConnectionRemovesIt) {
    ASSERT_TRUE(ConfigDSNBody(nullptr, ODBC_ADD_DSN, kDriver,
                              "DSN=sales\0AS=1\0ASNAME=app\0FORCESILENT=1\0"));
    ASSERT_NE(ini().find("FORCESILENT=1"), std::string::npos);
    zt::UiRobot robot;
    robot.tick(control(130), false).click_window(control(IDOK));
    ASSERT_TRUE(ConfigDSNBody(owner, ODBC_CONFIG_DSN, kDriver, "DSN=sales\0"));
    EXPECT_EQ(ini().find("FORCESILENT"), std::string::npos) << ini();
    EXPECT_NE(ini().find("ASNAME=app"), std::string::npos) << ini();
}

TEST_F(DsnDialog, ChoosingAPathFileAndTheTestConnection) {
    const std::string pth = tmp.write("Firma.PTH", "x");
    std::string windows;
    for (char c : "C:" + pth)
        windows += c == '/' ? '\\' : c;
    std::string lowered = windows;
    for (char& c : lowered)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    zt::UiRobot robot;
    robot.tick(control(109), false)
        .click_window(control(108))
        .answer_file_open(std::u16string(windows.begin(), windows.end()))
        .then("the chosen path, lowered",
              [&] {
                  EXPECT_EQ(zt::UiRobot::text(zui_get_dlg_item(dialog(), 107)),
                            std::u16string(lowered.begin(), lowered.end()));
              })
        .tick(control(109), true)
        .click_window(control(103))
        .type_into(control(103), u"anna")
        .click_window(control(105))
        .type_into(control(105), u"tajne")
        .click_window(control(112))
        .type_into(control(112), u"app")
        .click_window(control(129))
        .then(
            "the test connection opened an engine of its own",
            [&] {
                ASSERT_EQ(robot.boxes().size(), 1u);
                EXPECT_EQ(robot.boxes()[0].text, "Test źródła danych zakończony powodzeniem.");
                std::ifstream in(tmp.file("rec.txt"));
                std::ostringstream all;
                all << in.rdbuf();
                EXPECT_NE(all.str().find("EngineContextOpen user=anna share=0"), std::string::npos)
                    << all.str();
            })
        .click_window(control(IDCANCEL));
    EXPECT_FALSE(ConfigDSNBody(owner, ODBC_ADD_DSN, kDriver, "DSN=sales\0"));
    EXPECT_EQ(robot.steps_left(), 0u);
}

} // namespace
