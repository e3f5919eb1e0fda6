// Loading the report runtime.
#include "rptviewer/runtime_loader.h"

#include "platform/user_dirs.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>

namespace rptviewer {

namespace {
constexpr char kStandIn[] = "libreportrt.so";
}

std::string runtime_library() {
    if (const char* named = std::getenv(RR_RUNTIME_VARIABLE); named && *named)
        return named;
    std::string dir;
    if (zplat::user_data_dir(dir, zplat::PathForm::native)) {
        std::ifstream conf(dir + "/" + RR_REGISTRATION_FILE);
        std::string line;
        const std::string key = std::string(RR_PROGRAMMATIC_NAME) + "=";
        while (std::getline(conf, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.rfind(key, 0) == 0 && line.size() > key.size())
                return line.substr(key.size());
        }
    }
    return kStandIn;
}

bool load_runtime(Runtime& out) {
    out = Runtime{};
    const std::string name = runtime_library();
    void* lib = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib && name == kStandIn) {
        // The suite's libraries are installed side by side: look beside the platform library
        // too (where the program's own search path is not the one asked, as under a sanitizer
        // that makes the call itself).
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&zplat::user_data_dir), &info) &&
            info.dli_fname) {
            std::string dir = info.dli_fname;
            dir.erase(dir.rfind('/') + 1);
            lib = ::dlopen((dir + kStandIn).c_str(), RTLD_NOW | RTLD_LOCAL);
        }
    }
    if (!lib)
        return false;
    out.create_application =
        reinterpret_cast<RrCreateApplicationFn>(::dlsym(lib, RR_CREATE_APPLICATION));
    out.create_viewer = reinterpret_cast<RrCreateViewerFn>(::dlsym(lib, RR_CREATE_VIEWER));
    if (!out.create_application || !out.create_viewer) {
        ::dlclose(lib);
        out = Runtime{};
        return false;
    }
    out.library = lib;
    return true;
}

} // namespace rptviewer
