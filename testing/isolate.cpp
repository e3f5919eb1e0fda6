#include "testing/isolate.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace zt {

namespace {
const char* const kVars[3] = {"TMPDIR", "HOME", "APPDATA"};
constexpr const char* kChildVar = "ZORVA_TEST_CHILD";

std::string g_binary_dir;
bool g_binary_dir_owned = false;
} // namespace

std::string make_temp_dir(const char* prefix) {
    const char* base = std::getenv("ZORVA_TEST_BASE");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return {};
    return tmpl;
}

const std::string& binary_temp_dir() { return g_binary_dir; }

void isolate_test_binary() {
    const char* child = std::getenv(kChildVar);
    if (child && *child) {
        // The parent has already pointed the variables at a directory of its own.
        const char* home = std::getenv("HOME");
        g_binary_dir = home ? home : "";
        return;
    }
    g_binary_dir = make_temp_dir("zorva-tests");
    if (g_binary_dir.empty()) {
        // Better no run at all than one that writes into the user's files.
        std::perror("zorva: cannot make the program's temporary directory");
        std::exit(2);
    }
    g_binary_dir_owned = true;
    for (const char* name : kVars)
        setenv(name, g_binary_dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_binary_dir.c_str(), 1);
    unsetenv("USERPROFILE");
    // Dialogs get the unattended answer (or the robot) even where a display is at hand; the
    // tests of the display front end ask for it themselves.
    setenv("ZORVA_UI", "headless", 1);
}

void end_test_binary() {
    if (!g_binary_dir_owned)
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_binary_dir, ec);
}

} // namespace zt
