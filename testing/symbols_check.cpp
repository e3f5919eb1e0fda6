// Checks the dynamic symbols of every shared library the project builds: none may define a
// name that the C library, the math library or the C++ library also defines, since such a
// name would take the place of the system's own function in every process that loads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <exception>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, sep))
        if (!item.empty())
            out.push_back(item);
    return out;
}

// Defined dynamic symbols of a shared object, without version suffixes.
std::set<std::string> defined_symbols(const std::string& path) {
    std::set<std::string> out;
    std::string cmd = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run nm on " << path;
        return out;
    }
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::istringstream ls(line);
        std::string addr, type, name;
        if (!(ls >> addr >> type >> name))
            continue;
        if (type == "A") // version node names
            continue;
        auto at = name.find('@');
        if (at != std::string::npos)
            name.resize(at);
        out.insert(name);
    }
    pclose(p);
    return out;
}

std::string object_of(const void* addr) {
    Dl_info info{};
    if (dladdr(addr, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::vector<std::string> project_libs() { return split(ZORVA_PROJECT_LIBS, ':'); }

TEST(Symbols, NoLibraryRedefinesSystemNames) {
    std::set<std::string> system;
    std::vector<std::string> sys_libs = {
        object_of(reinterpret_cast<const void*>(&printf)),
        object_of(reinterpret_cast<const void*>(static_cast<double (*)(double)>(&std::cos))),
        object_of(reinterpret_cast<const void*>(&std::terminate)),
    };
    for (const auto& l : sys_libs) {
        ASSERT_FALSE(l.empty());
        auto s = defined_symbols(l);
        ASSERT_GT(s.size(), 100u) << l;
        system.insert(s.begin(), s.end());
    }
    auto libs = project_libs();
    ASSERT_FALSE(libs.empty());
    // Libraries that have no export list yet.
    std::set<std::string> unexported;
    for (const auto& lib : split(ZORVA_UNEXPORTED_LIBS, ':'))
        unexported.insert(lib);
    for (const auto& lib : libs) {
        auto own = defined_symbols(lib);
        if (!unexported.count(lib)) {
            EXPECT_FALSE(own.empty()) << lib << " exports nothing";
        }
        for (const auto& name : own)
            EXPECT_EQ(system.count(name), 0u) << lib << " defines the system name " << name;
        // Only C names: a mangled name means a C++ symbol leaked out of the library.
        for (const auto& name : own)
            EXPECT_NE(name.rfind("_Z", 0), 0u) << lib << " exports the C++ symbol " << name;
    }
}

TEST(Symbols, SnprintfStaysGlibcsWithEveryLibraryLoaded) {
    std::string libc = object_of(reinterpret_cast<const void*>(&printf));
    for (const auto& lib : project_libs()) {
        void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(h, nullptr) << dlerror();
    }
    for (const char* name : {"snprintf", "vsnprintf", "sprintf", "malloc", "free"}) {
        void* f = dlsym(RTLD_DEFAULT, name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(object_of(f), libc) << name << " no longer resolves to the C library";
    }
}

} // namespace
