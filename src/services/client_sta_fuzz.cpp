// The input as a "client.sta": read by ClientStaRead and by ClientStaLoad.
#include "services/client_sta.h"

#include "basekit/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Counter {
    ClientStaEntryFn callback;
    std::size_t names;
};

void count_entry(ClientStaContext* c, const char* name, uint32_t, uint16_t, const uint8_t* digest) {
    auto* counter = reinterpret_cast<Counter*>(c);
    // Touch every byte handed out, so that a read past the body shows.
    volatile std::size_t sum = 0;
    for (const char* p = name; *p; ++p)
        sum = sum + static_cast<unsigned char>(*p);
    for (int i = 0; i < 20; ++i)
        sum = sum + digest[i];
    ++counter->names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        return std::string(t ? t : "/tmp") + "/client_sta_fuzz." + std::to_string(getpid());
    }();
    static bool made = [] { return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST; }();
    if (!made)
        return 0;
    std::string path = dir + "/client.sta";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    ::close(fd);

    int sfd = _Open(path.c_str(), _O_RDWR | OPEN_DENY_NONE);
    if (sfd >= 0) {
        Counter counter{count_entry, 0};
        uint8_t stamp[20];
        (void)ClientStaRead(sfd, reinterpret_cast<ClientStaContext*>(&counter), stamp);
        _Close(sfd);
    }
    uint8_t stamp[20];
    int32_t applied = 0, missing = 0;
    (void)ClientStaLoad(dir.c_str(), stamp, &applied, &missing);
    return 0;
}
