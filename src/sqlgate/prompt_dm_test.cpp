// The connect's prompt through the real driver manager in this process: SQLDriverConnect with
// SQL_DRIVER_PROMPT and a window of the window layer shows the data-source dialog, which the
// UI robot fills as a person would; the connect goes on with the typed user.
#include "platform/ui/window.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"
#include "testing/ui_robot.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

TEST(PromptThroughManager, TheDialogComesUpAndTheConnectGoesOnWithTheTypedUser) {
    zt::TempDir tmp;
    zt::OdbcEnv odbc(tmp.path());
    std::string out;
    ASSERT_TRUE(odbc.add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
    const std::string record = tmp.file("record.txt");
    setenv("SQLGATE_DOUBLE_SCENARIO", tmp.write("scenario.txt", "record " + record + "\n").c_str(),
           1);
    // The manager's own entry points, not the driver objects this binary holds.
    void* dm = dlopen(SQLGATE_ODBC_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dm, nullptr) << dlerror();
    using Alloc = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
    using SetEnv = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    using Connect = SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                  SQLSMALLINT*, SQLUSMALLINT);
    using Handle = SQLRETURN (*)(SQLHANDLE);
    using Free = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE);
    auto alloc = reinterpret_cast<Alloc>(dlsym(dm, "SQLAllocHandle"));
    auto set_env = reinterpret_cast<SetEnv>(dlsym(dm, "SQLSetEnvAttr"));
    auto connect = reinterpret_cast<Connect>(dlsym(dm, "SQLDriverConnect"));
    auto disconnect = reinterpret_cast<Handle>(dlsym(dm, "SQLDisconnect"));
    auto free_handle = reinterpret_cast<Free>(dlsym(dm, "SQLFreeHandle"));
    SQLHANDLE env = nullptr, dbc = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    set_env(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = zui_def_window_proc;
    wc.hInstance = zui_module_of(reinterpret_cast<const void*>(&alloc));
    wc.lpszClassName = reinterpret_cast<const WCHAR*>(u"application");
    zui_register_class_w(&wc);
    HWND owner = zui_create_window_ex_w(0, wc.lpszClassName, nullptr, WS_OVERLAPPED | WS_VISIBLE, 0,
                                        0, 640, 480, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(owner, nullptr);
    zt::UiRobot robot;
    auto user = [] { return zui_get_dlg_item(zui_modal_window(), 103); };
    robot
        .then("the dialog, owned by the application's window, asks for the user",
              [&] {
                  HWND d = zui_modal_window();
                  ASSERT_NE(d, nullptr);
                  EXPECT_EQ(zui_get_parent(d), owner);
                  EXPECT_TRUE(zt::UiRobot::focused(user()));
                  EXPECT_EQ(zt::UiRobot::text(zui_get_dlg_item(d, 112)), u"app");
              })
        .type_into(user, u"typed")
        .click_window([] { return zui_get_dlg_item(zui_modal_window(), 1); });
    SQLCHAR text[] = "DRIVER={Zorva test driver};PWD=p;AS=1;ASNAME=app";
    EXPECT_EQ(connect(dbc, static_cast<SQLHWND>(owner), text, SQL_NTS, nullptr, 0, nullptr,
                      SQL_DRIVER_PROMPT),
              SQL_SUCCESS);
    EXPECT_EQ(robot.steps_left(), 0u);
    disconnect(dbc);
    free_handle(SQL_HANDLE_DBC, dbc);
    free_handle(SQL_HANDLE_ENV, env);
    zui_destroy_window(owner);
    std::ifstream in(record);
    std::ostringstream all;
    all << in.rdbuf();
    EXPECT_NE(all.str().find("EngineContextOpen user=typed"), std::string::npos) << all.str();
    unsetenv("SQLGATE_DOUBLE_SCENARIO");
}

} // namespace
