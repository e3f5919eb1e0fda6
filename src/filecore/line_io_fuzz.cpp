// GetLineEx and BGetLine2 reading a file that holds the input, through a BHandle and through a
// file-layer descriptor, with a buffer of exactly the size chosen by the first byte.
#include "filecore/filecore.h"
#include "filecore/line_io.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Reads lines until the end; each must be NUL-terminated within the buffer.  `total` receives
// the bytes returned.
void read_lines(int handle, int direct, int size, std::size_t& total) {
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]);
    for (int i = 0; i < 1 << 20; ++i) {
        const int n = GetLineEx(handle, buffer.get(), size, direct);
        ZF_CHECK(n >= 0 && n < size &&
                 std::memchr(buffer.get(), '\0', static_cast<std::size_t>(size)));
        if (n == 0)
            return;
        total += static_cast<std::size_t>(n);
    }
    std::abort(); // a reader that never reaches the end
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16)
        return 0;
    const int buffer_size = 1 + data[0] % 40;
    const std::string path = zf::write_scratch("lines.txt", data + 1, size - 1);
    ZF_CHECK(!path.empty());

    std::size_t by_handle = 0;
    const BHandle h = BOpen(path.c_str(), _O_RDONLY | _O_BINARY);
    ZF_CHECK(h >= 8);
    read_lines(h, 0, buffer_size, by_handle);
    ZF_CHECK(BClose(h) == 0);

    std::size_t by_fd = 0;
    const int fd = _Open(path.c_str(), _O_RDONLY | _O_BINARY);
    ZF_CHECK(fd >= 0);
    read_lines(fd, 1, buffer_size, by_fd);
    ZF_CHECK(_Close(fd) == 0);
    // CR LF pairs become one line feed: never more bytes than the file, the same either way.
    ZF_CHECK(by_handle == by_fd && by_handle <= size - 1);

    const BHandle h2 = BOpen(path.c_str(), _O_RDONLY | _O_BINARY);
    ZF_CHECK(h2 >= 8);
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(buffer_size)]);
    for (int i = 0; i < 1 << 20; ++i) {
        const int n = BGetLine2(h2, buffer.get(), static_cast<unsigned>(buffer_size));
        if (n <= 0)
            break;
    }
    ZF_CHECK(BClose(h2) == 0);
    return 0;
}
