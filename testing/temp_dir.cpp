#include "testing/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zt {

namespace {
const char* const kVars[3] = {"TMPDIR", "HOME", "APPDATA"};
constexpr const char* kChildVar = "ZORVA_TEST_CHILD";

std::string make_dir(const char* prefix) {
    const char* base = std::getenv("ZORVA_TEST_BASE");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return {};
    return tmpl;
}

std::string g_binary_dir;
bool g_binary_dir_owned = false;
} // namespace

const std::string& binary_temp_dir() { return g_binary_dir; }

void isolate_test_binary() {
    const char* child = std::getenv(kChildVar);
    if (child && *child) {
        // The parent has already pointed the variables at a directory of its own.
        const char* home = std::getenv("HOME");
        g_binary_dir = home ? home : "";
        return;
    }
    g_binary_dir = make_dir("zorva-tests");
    if (g_binary_dir.empty()) {
        // Better no test at all than tests that write into the user's files.
        std::perror("zorva tests: cannot make the binary's temporary directory");
        std::exit(2);
    }
    g_binary_dir_owned = true;
    for (const char* name : kVars)
        setenv(name, g_binary_dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_binary_dir.c_str(), 1);
    unsetenv("USERPROFILE");
}

void end_test_binary() {
    if (!g_binary_dir_owned)
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_binary_dir, ec);
}

TempDir::TempDir() {
    path_ = make_dir("zorva-test");
    if (path_.empty())
        ADD_FAILURE() << "mkdtemp failed";
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(kVars[i]);
        saved_[i] = {kVars[i], v != nullptr, v ? v : ""};
        setenv(kVars[i], path_.c_str(), 1);
    }
}

TempDir::~TempDir() {
    for (auto& s : saved_) {
        if (s.had)
            setenv(s.name.c_str(), s.value.c_str(), 1);
        else
            unsetenv(s.name.c_str());
    }
    std::error_code ec;
    // Files a test made read-only are still removable by their owner.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& content) const {
    std::string p = file(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        ADD_FAILURE() << "cannot write " << p;
    return p;
}

std::string TempDir::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace zt
