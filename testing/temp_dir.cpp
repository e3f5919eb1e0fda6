#include "testing/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zt {

namespace {
const char* const kVars[3] = {"TMPDIR", "HOME", "APPDATA"};
} // namespace

TempDir::TempDir() {
    path_ = make_temp_dir("zorva-test");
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
