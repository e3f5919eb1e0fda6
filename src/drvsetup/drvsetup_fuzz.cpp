// Fuzz target of drvsetup's readers: the input is taken as a command line (arguments split at
// newlines) and as an installer's driver list, whose names are then put through the "-list"
// rule and the directory comparison.
#include "drvsetup/driver_names.h"
#include "testing/fuzz_env.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts{"drvsetup"};
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& p : parts)
        argv.push_back(p.c_str());
    const drvsetup::Arguments args =
        drvsetup::ParseArguments(static_cast<int>(argv.size()), argv.data());
    ZF_CHECK(args.usage_error || args.mode != drvsetup::Mode::none);
    if (drvsetup::CheckVersion(args.version) == drvsetup::VersionCheck::ok)
        ZF_CHECK(drvsetup::DriverNameUtf8(args) == drvsetup::DriverNameBase(args) + "_UTF-8");

    drvsetup::ForEachDriverName(text.data(), text.size(), [&](const char* name) {
        const std::size_t n = std::strlen(name);
        ZF_CHECK(n > 0 && name >= text.data() && name + n < text.data() + text.size());
        const std::string dir = drvsetup::RegisteredDirectory(name);
        drvsetup::KeepListedDriver(name, name, args);
        if (dir.empty() || (dir.back() != '/' && dir.back() != '\\'))
            ZF_CHECK(drvsetup::SamePath(dir, dir + "/"));
        drvsetup::SamePath(dir, text);
    });
    return 0;
}
