// Loading and unloading libdialogkit.so itself, in a binary that does not link it.
#include "basekit/diag_log_testing.h"
#include "platform/ui/dialog.h"
#include "platform/ui/draw.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

using LoadTest = zt::TempDirTest;

const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

using DialogBoxFn = int (*)(HINSTANCE, const char*, HWND, DLGPROC, LPARAM, int);
using InstanceFn = HINSTANCE (*)();

intptr_t never_called(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST_F(LoadTest, AnotherModuleHoldingTheTemplateClassMakesTheLibraryInert) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    logtest::LogCapture log(tmp);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = zui_def_dlg_proc;
    wc.cbWndExtra = DLGWINDOWEXTRA + 8;
    wc.hInstance = this_module();
    wc.lpszClassName = w(u"zorva_dialog_class");
    ASSERT_NE(zui_register_class_w(&wc), 0);

    void* lib = dlopen(DIALOGKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(log.text().find("zorva_dialog_class"), std::string::npos) << log.text();
    auto box = reinterpret_cast<DialogBoxFn>(dlsym(lib, "MDialogBoxParam"));
    auto instance = reinterpret_cast<InstanceFn>(dlsym(lib, "GethInstanceDialogKit"));
    ASSERT_TRUE(box && instance);
    const int before = zui_list_windows(nullptr, nullptr, 0);
    EXPECT_EQ(box(instance(), reinterpret_cast<const char*>(500), nullptr, never_called, 0, 0), -1);
    using MsgFn = int (*)(int, int, const char*, const void*, int, HWND, int, int, int, int, int,
                          const void*);
    using ChoiceFn = int (*)(int, int, const char*, const void*);
    auto msg = reinterpret_cast<MsgFn>(dlsym(lib, "MsgGUI"));
    auto choice = reinterpret_cast<ChoiceFn>(dlsym(lib, "ChoiceTxt0"));
    ASSERT_TRUE(msg && choice);
    EXPECT_EQ(msg(0, 0, "T", "x", 0, nullptr, 0, -1, -1, -1, -1, nullptr), -1);
    EXPECT_EQ(choice(0, 0, "T", "x"), 0x8000);
    EXPECT_EQ(zui_list_windows(nullptr, nullptr, 0), before);
    // Its templates were never registered: nothing can be made from them.
    EXPECT_EQ(zui_find_dialog_template(instance(), reinterpret_cast<const char*>(500)), nullptr);
    dlclose(lib);
    // The class is still the other module's.
    WNDCLASSEXW info{};
    EXPECT_TRUE(zui_get_class_info_w(this_module(), w(u"zorva_dialog_class"), &info));
}

TEST_F(LoadTest, UnloadingGivesBackWhatLoadingTook) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    const int objects = zui_gdi_object_count();
    void* lib = dlopen(DIALOGKIT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto instance = reinterpret_cast<InstanceFn>(dlsym(lib, "GethInstanceDialogKit"));
    ASSERT_NE(instance, nullptr);
    HINSTANCE module = instance();
    EXPECT_EQ(zui_gdi_object_count(), objects + 2); // the font and the black brush
    WNDCLASSEXW info{};
    EXPECT_TRUE(zui_get_class_info_w(module, w(u"dial_win"), &info));
    EXPECT_TRUE(zui_get_class_info_w(nullptr, w(u"zorva_dialog_class"), &info));
    EXPECT_NE(zui_find_dialog_template(module, reinterpret_cast<const char*>(19)), nullptr);

    // The second names of the choice boxes are the same functions.
    for (const char* name : {"ChoiceTxt0", "ChoiceTxt1", "ChoiceTxt2", "ChoiceTxt3", "ChoiceTxt4",
                             "ChoiceTxt5", "MessageBoxLok"}) {
        void* first = dlsym(lib, name);
        EXPECT_NE(first, nullptr) << name;
        EXPECT_EQ(dlsym(lib, (std::string(name) + "GUI").c_str()), first) << name;
    }

    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_EQ(dlopen(DIALOGKIT_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    EXPECT_EQ(zui_gdi_object_count(), objects);
    for (const char16_t* name : {u"dial_win", u"dial_txt", u"dial_per", u"dial_but"})
        EXPECT_FALSE(zui_get_class_info_w(module, w(name), &info));
    EXPECT_FALSE(zui_get_class_info_w(nullptr, w(u"zorva_dialog_class"), &info));
    EXPECT_EQ(zui_find_dialog_template(module, reinterpret_cast<const char*>(19)), nullptr);
}

} // namespace
