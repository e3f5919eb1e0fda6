// Text lines over handles and descriptors: CR LF on disk, one line feed in memory.
//
// A read takes as much as the buffer holds and then moves the file position back to just
// after the line returned, so nothing is lost between calls.  The last byte of a full buffer
// is always given back (it is read again by the next call), which leaves room for the NUL and
// lets a CR LF pair at the buffer's end be seen whole.
#include "filecore/line_io.h"

#include "filecore/filecore_internal.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr int kDescriptorStep = 128;
// Texts shorter than this go out with their CR LF in one write.
constexpr std::size_t kOneWriteLimit = 499;

struct Source {
    int id;
    bool direct;
};

int read_from(const Source& s, char* buffer, int size) {
    if (s.direct)
        return _Read(s.id, buffer, size);
    return BRead(s.id, buffer, static_cast<unsigned>(size));
}

void seek_by(const Source& s, int8 delta) {
    if (delta == 0)
        return;
    int8 position = delta;
    if (s.direct)
        _LSeek8(s.id, &position, 1);
    else
        BLseek8(s.id, &position, 1);
}

// Fills the buffer as one line read does; the bytes read, 0 at the end, -1 on failure.
int fill(const Source& s, char* buffer, int size) {
    if (!s.direct)
        return read_from(s, buffer, size);
    int n = 0;
    while (n < size) {
        const int step = size - n < kDescriptorStep ? size - n : kDescriptorStep;
        const int got = read_from(s, buffer + n, step);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        n += got;
        if (std::memchr(buffer + n - got, '\n', static_cast<std::size_t>(got)))
            break;
    }
    return n;
}

// What one read left in the buffer, after the full-buffer rule.
struct Filled {
    int read;      // bytes taken from the file
    int kept;      // bytes kept in the buffer (a full buffer's last byte given back)
    bool crlf_end; // a full buffer ended in CR LF, now a line feed at kept - 1
};

Filled take(char* buffer, int size, int n) {
    Filled f{n, n, false};
    if (n == size) {
        if (size >= 2 && buffer[size - 2] == '\r' && buffer[size - 1] == '\n') {
            buffer[size - 2] = '\n';
            f.crlf_end = true;
        }
        f.kept = size - 1;
    }
    buffer[f.kept] = '\0';
    return f;
}

// The line of the buffer that ends at the line feed at `p`: the file moved to just after that
// line feed, a CR before it folded in.  The length left in the buffer.
int end_line(const Source& s, char* buffer, const Filled& f, int p) {
    int8 after = p + 1;
    // A line feed made of a CR LF pair at the buffer's end stands for both bytes.
    if (f.crlf_end && p == f.kept - 1)
        ++after;
    seek_by(s, after - f.read);
    int length = p + 1;
    if (p > 0 && buffer[p - 1] == '\r') {
        buffer[p - 1] = '\n';
        --length;
    }
    buffer[length] = '\0';
    return length;
}

int first_line_feed(const char* buffer, int n) {
    const void* at = std::memchr(buffer, '\n', static_cast<std::size_t>(n));
    return at ? static_cast<int>(static_cast<const char*>(at) - buffer) : -1;
}

} // namespace

int GetLineEx(int handle, char* buffer, int size, int direct) noexcept {
    if (!buffer || size < 1) {
        errno = EINVAL;
        return 0;
    }
    buffer[0] = '\0';
    // One byte holds only the NUL: nothing can be returned without losing it.
    if (size < 2)
        return 0;
    const Source s{handle, direct != 0};
    const int n = fill(s, buffer, size);
    if (n <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    const Filled f = take(buffer, size, n);
    const int p = first_line_feed(buffer, f.kept);
    if (p >= 0)
        return end_line(s, buffer, f, p);
    seek_by(s, f.kept - f.read);
    return f.kept;
}

int BGetLine(BHandle handle, char* buffer, int size) noexcept {
    return GetLineEx(handle, buffer, size, 0);
}

int BGetLine2(BHandle handle, char* buffer, unsigned size) noexcept {
    if (!buffer || size < 2 || size > 0x7FFFFFFF) {
        errno = EINVAL;
        return -1;
    }
    const int isize = static_cast<int>(size);
    const Source s{handle, false};
    buffer[0] = '\0';
    const int n = read_from(s, buffer, isize);
    if (n <= 0) {
        buffer[0] = '\0';
        return n < 0 ? -1 : 0;
    }
    const Filled f = take(buffer, isize, n);
    int p = first_line_feed(buffer, f.kept);
    if (p >= 0)
        return end_line(s, buffer, f, p);
    seek_by(s, f.kept - f.read);
    long long total = f.kept;
    bool cr_before = f.kept > 0 && buffer[f.kept - 1] == '\r';
    for (;;) {
        const int got = read_from(s, buffer, isize - 1);
        if (got <= 0) {
            buffer[0] = '\0';
            return -1;
        }
        buffer[got] = '\0';
        p = first_line_feed(buffer, got);
        if (p >= 0) {
            const Filled piece{got, got, false};
            total += end_line(s, buffer, piece, p);
            // A CR that ended the previous piece belongs to this line feed.
            if (p == 0 && cr_before)
                --total;
            return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
        }
        total += got;
        cr_before = buffer[got - 1] == '\r';
    }
}

int BPutLine(BHandle handle, const char* text) noexcept {
    if (!text) {
        errno = EINVAL;
        return -1;
    }
    const std::size_t length = std::strlen(text);
    if (length > 0x7FFFFFFD) {
        errno = EINVAL;
        return -1;
    }
    if (length < kOneWriteLimit) {
        char line[kOneWriteLimit + 1];
        std::memcpy(line, text, length);
        line[length] = '\r';
        line[length + 1] = '\n';
        const int wrote = BWrite(handle, line, static_cast<unsigned>(length + 2));
        return wrote == static_cast<int>(length + 2) ? static_cast<int>(length) : -3;
    }
    const int wrote = BWrite(handle, text, static_cast<unsigned>(length));
    if (wrote != static_cast<int>(length))
        return -1;
    if (BWrite(handle, "\r\n", 2) != 2)
        return -1;
    return static_cast<int>(length);
}
