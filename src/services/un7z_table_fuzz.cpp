// Names and slot calls from the input against a temporary destination: whatever the names,
// nothing may appear outside the destination.
//
// Input: a sequence of calls, each an operation byte (0 open for writing, 1 make directory,
// 2 set times, 3 open for reading) and a NUL-terminated name.
#include "services/un7z.h"

#include "basekit/file_layer.h"
#include "basekit/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The names in a directory, "." and ".." left out.
std::string listing(const std::string& dir) {
    std::string out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                out += std::string(e->d_name) + "\n";
        ::closedir(d);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = [] {
        const char* t = std::getenv("TMPDIR");
        std::string b = std::string(t ? t : "/tmp") + "/un7z_fuzz." + std::to_string(getpid());
        ::mkdir(b.c_str(), 0700);
        ::mkdir((b + "/outer").c_str(), 0700);
        return b;
    }();
    static const std::string outer = base + "/outer";
    static const std::string dest = outer + "/dest";
    static const std::string before_base = listing(base);
    ::mkdir(dest.c_str(), 0700);

    Un7zTable t;
    Un7zInit(&t, dest.c_str(), nullptr, nullptr, nullptr, nullptr);
    std::size_t at = 0;
    for (int calls = 0; at < size && calls < 16; ++calls) {
        uint8_t op = data[at++] % 4;
        std::size_t end = at;
        while (end < size && data[end] != 0)
            ++end;
        std::string name(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
        switch (op) {
        case 0: {
            int fd = Un7zOpen(&t, name.c_str(), 1, 50);
            if (fd >= 0) {
                uint64_t n = 1;
                Un7zWrite(&t, fd, "x", &n);
                Un7zClose(&t, fd);
            }
            break;
        }
        case 1:
            Un7zMakeDir(&t.table, name.c_str());
            break;
        case 2:
            Un7zSetTimes(&t, name.c_str(), 1, 1, 0, 0x01D00000, 0, 0x01D00000);
            break;
        case 3: {
            // Reading takes the name as it is (it is the archive's own path); only read here.
            int fd = Un7zOpen(&t, (dest + "/" + name).c_str(), 0, -1);
            if (fd >= 0)
                Un7zClose(&t, fd);
            break;
        }
        }
    }
    if (listing(outer) != "dest\n" || listing(base) != before_base)
        std::abort(); // something was made outside the destination
    if (!listing(dest).empty())
        _RmdirAll(dest.c_str());
    return 0;
}
