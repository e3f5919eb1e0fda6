// Checks the dynamic symbols of every shared library the project builds: none may define a
// name that the C library, the math library or the C++ library also defines, since such a
// name would take the place of the system's own function in every process that loads it.
// The same holds for the libraries the suite builds on (zlib, libarchive, liblzma, libjpeg,
// libtiff): their own calls would bind to a second definition.
// The libraries export C names only, except libzplatform.so, whose interface for the suite's
// own libraries is the C++ API of namespace zplat under the version node ZPLATFORM_PRIVATE;
// and no other library or archive carries a copy of that layer.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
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

// The lines of a command's output.
std::vector<std::string> output_lines(const std::string& cmd) {
    std::vector<std::string> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << cmd;
        return out;
    }
    char line[8192];
    while (fgets(line, sizeof line, p)) {
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        out.push_back(l);
    }
    pclose(p);
    return out;
}

struct DynSymbol {
    std::string name;    // without the version suffix
    std::string version; // the version node, empty for none
};

// Defined dynamic symbols of a shared object.
std::vector<DynSymbol> defined_dynamic(const std::string& path) {
    std::vector<DynSymbol> out;
    for (const auto& line : output_lines("nm -D --defined-only '" + path + "' 2>/dev/null")) {
        std::istringstream ls(line);
        std::string addr, type, name;
        if (!(ls >> addr >> type >> name))
            continue;
        if (type == "A") // version node names
            continue;
        DynSymbol sym;
        auto at = name.find('@');
        if (at != std::string::npos) {
            sym.version = name.substr(name.find_first_not_of('@', at));
            name.resize(at);
        }
        sym.name = name;
        out.push_back(sym);
    }
    return out;
}

std::set<std::string> defined_symbols(const std::string& path) {
    std::set<std::string> out;
    for (const auto& s : defined_dynamic(path))
        out.insert(s.name);
    return out;
}

std::string demangled(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
    return status == 0 && d ? std::string(d.get()) : name;
}

bool is_platform_lib(const std::string& path) {
    auto slash = path.rfind('/');
    return path.compare(slash + 1, 15, "libzplatform.so") == 0;
}

// A name of the platform layer: zplat::..., or the vtable, typeinfo or guard of one.
bool is_platform_name(const std::string& demangled_name) {
    const auto at = demangled_name.find("zplat::");
    if (at == std::string::npos)
        return false;
    if (at == 0)
        return true;
    const std::string prefix = demangled_name.substr(0, at);
    if (prefix.size() < 5 || prefix.compare(prefix.size() - 5, 5, " for ") != 0)
        return false;
    for (char c : prefix)
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ' && c != '-')
            return false;
    return true;
}

std::string object_of(const void* addr) {
    Dl_info info{};
    if (dladdr(addr, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

std::vector<std::string> project_libs() { return split(ZORVA_PROJECT_LIBS, ':'); }

// The file of a shared library loaded by its soname, or "" when it is not installed.
std::string library_file(const char* soname) {
    void* h = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!h)
        return {};
    struct link_map* map = nullptr;
    std::string out;
    if (dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        out = map->l_name;
    return out;
}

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
    for (const char* soname :
         {"libz.so.1", "libarchive.so.13", "liblzma.so.5", "libjpeg.so.62", "libtiff.so.6"}) {
        std::string l = library_file(soname);
        ASSERT_FALSE(l.empty()) << soname << " is not installed (scripts/install-deps)";
        auto s = defined_symbols(l);
        ASSERT_GT(s.size(), 10u) << l;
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
        // With export lists, an empty table means a broken version script; without, nothing
        // may be exported yet.
        if (!unexported.count(lib)) {
            EXPECT_FALSE(own.empty()) << lib << " exports nothing";
        } else {
            EXPECT_TRUE(own.empty()) << lib << " has no export list but exports " << *own.begin();
        }
        for (const auto& name : own)
            EXPECT_EQ(system.count(name), 0u) << lib << " defines the system name " << name;
        if (is_platform_lib(lib))
            continue; // its C++ interface is checked below
        // Only C names: a mangled name means a C++ symbol leaked out of the library.
        for (const auto& name : own)
            EXPECT_NE(name.rfind("_Z", 0), 0u) << lib << " exports the C++ symbol " << name;
    }
}

TEST(Symbols, ThePlatformLibraryExportsItsCppApiUnderItsOwnNodeOnly) {
    std::string platform;
    for (const auto& lib : project_libs())
        if (is_platform_lib(lib))
            platform = lib;
    ASSERT_FALSE(platform.empty()) << "libzplatform.so is not among the project's libraries";
    auto syms = defined_dynamic(platform);
    EXPECT_GT(syms.size(), 20u);
    for (const auto& s : syms) {
        EXPECT_EQ(s.version, "ZPLATFORM_PRIVATE") << s.name;
        EXPECT_EQ(s.name.rfind("_Z", 0), 0u) << "a C name " << s.name;
        EXPECT_TRUE(is_platform_name(demangled(s.name))) << demangled(s.name);
    }
    // It stays below the suite: it needs the system's libraries only (OpenSSL's libcrypto is
    // one: the certificate-store stand-in reads certificates and checks chains with it).
    for (const auto& line : output_lines("readelf -d '" + platform + "'")) {
        auto at = line.find("Shared library: [");
        if (at == std::string::npos)
            continue;
        std::string needed = line.substr(at + 17, line.find(']', at) - at - 17);
        bool system_lib = false;
        for (const char* name :
             {"libc.so", "libm.so", "libstdc++.so", "libgcc_s.so", "ld-linux-x86-64.so",
              "libasan.so", "libubsan.so", "libpthread.so", "libdl.so", "librt.so", "libcrypto.so"})
            system_lib = system_lib || needed.rfind(name, 0) == 0;
        EXPECT_TRUE(system_lib) << "libzplatform.so needs " << needed;
    }
    // The other libraries export nothing under the platform's node.
    for (const auto& lib : project_libs()) {
        if (lib == platform)
            continue;
        for (const auto& s : defined_dynamic(lib))
            EXPECT_NE(s.version, "ZPLATFORM_PRIVATE") << lib << ": " << s.name;
    }
}

// Every object that links the layer: the libraries, the static copies and the test libraries.
std::vector<std::string> platform_users() {
    std::vector<std::string> out;
    for (const auto& lib : project_libs())
        if (!is_platform_lib(lib))
            out.push_back(lib);
    for (const char* list : {ZORVA_STATIC_ARCHIVES, ZORVA_TEST_LIBS})
        for (const auto& f : split(list, ':'))
            out.push_back(f);
    return out;
}

TEST(Symbols, NoLibraryCarriesACopyOfThePlatformLayer) {
    for (const auto& file : platform_users()) {
        // Every defined symbol, local ones too (the libraries of the build are not stripped).
        auto lines = output_lines("nm -C --defined-only '" + file + "' 2>&1");
        EXPECT_FALSE(lines.empty()) << "nm listed nothing for " << file;
        for (const auto& line : lines) {
            // "address type name", the name possibly with spaces.
            auto first = line.find(' ');
            if (first == std::string::npos || line.size() < first + 3 || line[first + 2] != ' ')
                continue;
            std::string name = line.substr(first + 3);
            EXPECT_FALSE(is_platform_name(name)) << file << " defines " << name;
        }
    }
}

int count_platform_copies(dl_phdr_info* info, size_t, void* data) {
    if (info->dlpi_name &&
        std::string(info->dlpi_name).find("libzplatform.so") != std::string::npos)
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
    return 0;
}

TEST(Symbols, OneLibzplatformInAProcessThatLoadsEveryLibrary) {
    std::vector<std::string> all = project_libs();
    for (const auto& f : split(ZORVA_TEST_LIBS, ':'))
        all.push_back(f);
    for (const auto& lib : all) {
        void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
    }
    std::vector<std::string> copies;
    dl_iterate_phdr(count_platform_copies, &copies);
    ASSERT_EQ(copies.size(), 1u) << ::testing::PrintToString(copies);
    char got[PATH_MAX], built[PATH_MAX];
    std::string expected;
    for (const auto& lib : project_libs())
        if (is_platform_lib(lib))
            expected = lib;
    ASSERT_TRUE(realpath(copies[0].c_str(), got) && realpath(expected.c_str(), built));
    EXPECT_STREQ(got, built);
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
