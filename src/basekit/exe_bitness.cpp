// Both probes read through the file layer, so paths are the system's and its errno values are
// the ones reported.
#include "basekit/exe_bitness.h"

#include "basekit/file_diag.h"
#include "basekit/file_layer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr const char* kPeSource = "t/peread";
constexpr const char* kElfSource = "t/elfread";

constexpr int kPeHeaderOffsetAt = 60;
constexpr std::uint16_t kMachineX64 = 0x8664;
constexpr std::uint16_t kMachineX86 = 0x014C;

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Closes the descriptor and hands on the result, keeping errno.
class Opened {
  public:
    explicit Opened(int fd) : fd_(fd) {}
    ~Opened() {
        const int saved = errno;
        _Close(fd_);
        errno = saved;
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Reads exactly `size` bytes: 1, 0 for a short read, -1 for a failure (logged).
int read_exact(int fd, void* buffer, int size, int line) {
    const int n = _Read(fd, buffer, size);
    if (n < 0) {
        basekit::file_diag(0, kPeSource, line, "%d %d", n, errno);
        return -1;
    }
    return n == size ? 1 : 0;
}

int pe_bits(int fd) {
    unsigned char mz[2];
    if (read_exact(fd, mz, 2, __LINE__) != 1 || mz[0] != 'M' || mz[1] != 'Z')
        return 0;
    const int at = _LSeek(fd, kPeHeaderOffsetAt, 0);
    if (at != kPeHeaderOffsetAt) {
        basekit::file_diag(0, kPeSource, __LINE__, "%d %d", at, errno);
        return 0;
    }
    unsigned char off[4];
    if (read_exact(fd, off, 4, __LINE__) != 1)
        return 0;
    const auto header = static_cast<std::int32_t>(le32(off));
    const int reached = header < 0 ? -1 : _LSeek(fd, header, 0);
    if (header < 0 || reached != header) {
        basekit::file_diag(0, kPeSource, __LINE__, "%d %d %d", header, reached, errno);
        return 0;
    }
    unsigned char pe[6];
    if (read_exact(fd, pe, 6, __LINE__) != 1 || std::memcmp(pe, "PE\0\0", 4) != 0)
        return 0;
    const std::uint16_t machine = static_cast<std::uint16_t>(pe[4] | (pe[5] << 8));
    return machine == kMachineX64 ? 64 : machine == kMachineX86 ? 32 : 0;
}

} // namespace

int PeReadBits(const char* path) noexcept {
    const int fd = _Open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return -errno;
    Opened file(fd);
    return pe_bits(fd);
}

int ElfReadBits(const char* path) noexcept {
    const int fd = _Open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        const int err = errno;
        if (err != ENOENT && err != EPERM)
            basekit::file_diag(0, kElfSource, __LINE__, "%d %s", err, path ? path : "");
        return -err;
    }
    Opened file(fd);
    unsigned char ident[16];
    const int n = _Read(fd, ident, sizeof ident);
    if (n < 0) {
        const int err = errno;
        basekit::file_diag(0, kElfSource, __LINE__, "%d %s", err, path);
        return -err;
    }
    if (n != static_cast<int>(sizeof ident) || std::memcmp(ident, "\x7F" "ELF", 4) != 0 ||
        ident[5] != 1 || ident[6] != 1)
        return 0;
    return ident[4] == 2 ? 64 : ident[4] == 1 ? 32 : 0;
}
