// The reader of version notes.  Every offset, size and count from the file is checked against
// the file's size before it is used, in 64-bit arithmetic that cannot wrap; at most kMaxHeaders
// program headers and kMaxNoteBytes of note data are read.
#include "platform/file_version.h"

#include "platform/path_map.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zplat {
namespace {

constexpr std::uint32_t kPtNote = 4;
constexpr std::uint32_t kNoteType = 1;
constexpr char kNoteName[] = "Zorva"; // with its NUL: namesz 6
constexpr std::uint64_t kMaxHeaderBytes = 1 << 16;
constexpr char kElfMagic[] = "\x7F"
                             "ELF";
constexpr std::uint64_t kMaxNoteBytes = 1 << 20;

std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | std::uint64_t(u32(p + 4)) << 32; }

enum class Read { ok, short_read, failed };

Read read_at(int fd, void* buffer, std::uint64_t size, std::uint64_t offset) {
    auto* b = static_cast<std::uint8_t*>(buffer);
    std::uint64_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, b + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Read::failed;
        }
        if (n == 0)
            return Read::short_read;
        got += static_cast<std::uint64_t>(n);
    }
    return Read::ok;
}

// Whether [offset, offset + length) lies inside a file of `size` bytes.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

bool no_version() {
    set_error(kErrorResourceDataNotFound, ENOENT);
    return false;
}

bool io_failure() {
    set_last_error_from_errno(errno);
    return false;
}

// Looks for the version note in the notes of one segment, aligned to `align` (4 or 8).
bool find_note(const std::uint8_t* p, std::uint64_t size, std::uint64_t align, FileVersion& out) {
    auto pad = [align](std::uint64_t n) { return (n + align - 1) / align * align; };
    std::uint64_t at = 0;
    while (size - at >= 12) {
        std::uint64_t namesz = u32(p + at), descsz = u32(p + at + 4);
        std::uint32_t type = u32(p + at + 8);
        std::uint64_t name_at = at + 12;
        if (pad(namesz) > size - name_at)
            return false;
        std::uint64_t desc_at = name_at + pad(namesz);
        if (pad(descsz) > size - desc_at)
            return false;
        if (type == kNoteType && namesz == sizeof kNoteName &&
            std::memcmp(p + name_at, kNoteName, sizeof kNoteName) == 0 && descsz >= 8) {
            const std::uint8_t* d = p + desc_at;
            out = FileVersion{u16(d), u16(d + 2), u16(d + 4), u16(d + 6)};
            return true;
        }
        at = desc_at + pad(descsz);
    }
    return false;
}

bool read_notes(int fd, std::uint64_t size, FileVersion& out) {
    std::uint8_t eh[64];
    // The header is read whatever size the file claims, so that a read error shows.
    Read r = read_at(fd, eh, sizeof eh, 0);
    if (r == Read::failed)
        return io_failure();
    if (r != Read::ok || size < sizeof eh || std::memcmp(eh, kElfMagic, 4) != 0)
        return no_version();
    bool wide = eh[4] == 2;
    if ((eh[4] != 1 && eh[4] != 2) || eh[5] != 1)
        return no_version();
    std::uint64_t phoff = wide ? u64(eh + 32) : u32(eh + 28);
    std::uint64_t phentsize = u16(eh + (wide ? 54 : 42));
    std::uint64_t phnum = u16(eh + (wide ? 56 : 44));
    std::uint64_t min_entry = wide ? 56 : 32;
    if (phnum == 0 || phentsize < min_entry || phentsize * phnum > kMaxHeaderBytes ||
        !inside(phoff, phentsize * phnum, size))
        return no_version();
    std::vector<std::uint8_t> headers(phentsize * phnum);
    if ((r = read_at(fd, headers.data(), headers.size(), phoff)) != Read::ok)
        return r == Read::failed ? io_failure() : no_version();
    std::uint64_t budget = kMaxNoteBytes;
    std::vector<std::uint8_t> notes;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint8_t* ph = headers.data() + i * phentsize;
        if (u32(ph) != kPtNote)
            continue;
        std::uint64_t offset = wide ? u64(ph + 8) : u32(ph + 4);
        std::uint64_t filesz = wide ? u64(ph + 32) : u32(ph + 16);
        std::uint64_t align = wide ? u64(ph + 48) : u32(ph + 28);
        if (!inside(offset, filesz, size) || filesz > budget)
            continue;
        budget -= filesz;
        notes.resize(filesz);
        if ((r = read_at(fd, notes.data(), filesz, offset)) == Read::failed)
            return io_failure();
        if (r == Read::ok && find_note(notes.data(), filesz, align == 8 ? 8 : 4, out))
            return true;
    }
    return no_version();
}

} // namespace

bool read_file_version_fd(int fd, std::uint64_t size, FileVersion& out) {
    try {
        return read_notes(fd, size, out);
    } catch (const std::bad_alloc&) {
        set_error(kErrorNotEnoughMemory, ENOMEM);
        return false;
    }
}

namespace {

bool read_path(std::string_view path, FileVersion& out) {
    std::string native;
    if (!resolve_path(path, native))
        return false;
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        set_error_for_path(errno, native);
        return false;
    }
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        set_last_error_from_errno(errno);
    } else if (S_ISDIR(st.st_mode)) {
        set_error(kErrorInvalidFunction, EISDIR); // as reading a directory's handle
    } else if (!S_ISREG(st.st_mode)) {
        set_error(kErrorResourceDataNotFound, ENOENT);
    } else {
        ok = read_file_version_fd(fd, static_cast<std::uint64_t>(st.st_size), out);
    }
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

} // namespace

bool read_file_version(std::string_view path, FileVersion& out) {
    try {
        return read_path(path, out);
    } catch (const std::bad_alloc&) {
        set_error(kErrorNotEnoughMemory, ENOMEM);
        return false;
    }
}

} // namespace zplat
