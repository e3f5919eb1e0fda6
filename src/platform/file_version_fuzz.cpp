// The input as a file handed to the version reader.
#include "platform/file_version.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("file_version_fuzz", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        zplat::FileVersion v;
        if (!zplat::read_file_version_fd(fd, size, v) &&
            zplat::last_error() != zplat::kErrorResourceDataNotFound)
            std::abort(); // a file in memory never fails to be read
    }
    ::close(fd);
    return 0;
}
