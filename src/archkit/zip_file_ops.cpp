// The default file table of the zip reader and writer, over the run-time library's
// descriptors.  Failures are kept in the handle as errno values, so that the error operation
// can tell a failed one-byte read from the end of the file.
#include "archkit/zip_file_ops.h"
#include "archkit/zip_format.h"

#include "basekit/file_layer.h"
#include "basekit/heap.h"

#include <cerrno>
#include <climits>
#include <cstring>

namespace archkit {
namespace {

constexpr uint64_t kUnknown = UINT64_MAX;

// A read-only open reads through two windows of the file: the reader goes back and forth
// between the central directory and the members' data, each read in small pieces, so one
// window stays on each.  A read that misses both refills the one it goes on from, else the
// one used longer ago.
constexpr uint32_t kWindowSize = 64 * 1024;

struct Window {
    uint64_t start = 0;
    uint32_t length = 0;
    uint64_t used = 0; // when it last served a read, counted in reads
    uint8_t* bytes = nullptr;
};

// `position` is where the descriptor stands and `at` where the caller stands, both known once
// a seek or tell has shown the file can seek (kUnknown before that and after any failure).
// The reader seeks before nearly every read, mostly to where the last one ended, so a seek
// only moves `at`, and the descriptor follows at the next transfer where it is elsewhere.
// The descriptor is this handle's own, so nothing else moves it.
struct ArchiveFileHandle {
    int32_t fd;
    int32_t last_error;
    uint64_t position;
    uint64_t at;
    uint64_t reads;
    Window windows[2];
};

constexpr int kReadOnly = _O_BINARY;
constexpr int kReadWrite = _O_BINARY | _O_RDWR;
constexpr int kCreate = _O_BINARY | _O_RDWR | _O_CREAT | _O_TRUNC;
constexpr unsigned kOwnerReadWrite = 0600;

void free_handle(ArchiveFileHandle* h) {
    for (Window& w : h->windows)
        Afree(w.bytes);
    Afree(h);
}

void* file_open(void*, const void* name, int mode) {
    int flags;
    if ((mode & 3) == ARCHIVE_MODE_READ)
        flags = kReadOnly;
    else if (mode & ARCHIVE_MODE_EXISTING)
        flags = kReadWrite;
    else if (mode & ARCHIVE_MODE_CREATE)
        flags = kCreate;
    else
        return nullptr;
    auto* h = static_cast<ArchiveFileHandle*>(Amalloc(sizeof(ArchiveFileHandle)));
    if (!h) {
        errno = ENOSPC;
        return nullptr;
    }
    h->last_error = 0;
    h->position = kUnknown;
    h->at = kUnknown;
    h->reads = 0;
    for (Window& w : h->windows)
        w = Window{};
    // Without the memory the open reads straight from the file.
    if (flags == kReadOnly)
        for (Window& w : h->windows)
            w.bytes = static_cast<uint8_t*>(Amalloc(kWindowSize));
    const char* path = static_cast<const char*>(name);
    h->fd = (flags == kCreate) ? _Open3(path, flags, kOwnerReadWrite) : _Open(path, flags);
    if (h->fd == -1) {
        int saved = errno;
        free_handle(h);
        errno = saved;
        return nullptr;
    }
    return h;
}

void lost_position(ArchiveFileHandle* h, int err) {
    h->last_error = err;
    h->position = kUnknown;
    h->at = kUnknown;
}

// Moves the descriptor to where the caller stands; false (recorded) when it cannot.
bool follow(ArchiveFileHandle* h) {
    if (h->at == kUnknown || h->at == h->position)
        return true;
    int8 pos = static_cast<int8>(h->at);
    if (_LSeek8(h->fd, &pos, 0) == -1) {
        lost_position(h, errno);
        return false;
    }
    h->position = static_cast<uint64_t>(pos);
    return true;
}

// _Read and _Write take an int count, so a count above INT_MAX goes in pieces.
constexpr uint32_t kPiece = 1u << 30;

// Reads from the descriptor where the caller stands; the count read (less at the end or on
// a failure, which is recorded).
uint32_t read_direct(ArchiveFileHandle* h, char* out, uint32_t size) {
    if (!follow(h))
        return 0;
    uint32_t done = 0;
    while (done < size) {
        uint32_t ask = size - done < kPiece ? size - done : kPiece;
        int got = _Read(h->fd, out + done, static_cast<int>(ask));
        if (got == -1) {
            lost_position(h, errno);
            return done;
        }
        done += static_cast<uint32_t>(got);
        if (h->at != kUnknown) {
            h->position += static_cast<uint32_t>(got);
            h->at = h->position;
        }
        if (static_cast<uint32_t>(got) < ask)
            break;
    }
    return done;
}

uint32_t file_read(void*, void* handle, void* buffer, uint32_t size) {
    auto* h = static_cast<ArchiveFileHandle*>(handle);
    auto* out = static_cast<char*>(buffer);
    if (h->at == kUnknown || !h->windows[0].bytes || !h->windows[1].bytes)
        return read_direct(h, out, size);
    ++h->reads;
    uint32_t done = 0;
    while (done < size) {
        Window* hit = nullptr;
        for (Window& w : h->windows)
            if (w.length && h->at >= w.start && h->at < w.start + w.length)
                hit = &w;
        if (!hit) {
            if (size - done >= kWindowSize)
                return done + read_direct(h, out + done, size - done);
            // A read that goes on where a window ends streams through that window, so the
            // other keeps its place (the central directory while a member's data is read).
            Window* pick = nullptr;
            for (Window& w : h->windows)
                if (w.length == kWindowSize && h->at == w.start + w.length)
                    pick = &w;
            if (!pick)
                pick = h->windows[0].used <= h->windows[1].used ? &h->windows[0] : &h->windows[1];
            Window& w = *pick;
            w.length = 0;
            const uint64_t start = h->at;
            if (!follow(h))
                return done;
            int got = _Read(h->fd, w.bytes, static_cast<int>(kWindowSize));
            if (got == -1) {
                lost_position(h, errno);
                return done;
            }
            h->position += static_cast<uint32_t>(got);
            if (got == 0)
                return done; // the end of the file
            w.start = start;
            w.length = static_cast<uint32_t>(got);
            hit = &w;
        }
        hit->used = h->reads;
        const uint64_t offset = h->at - hit->start;
        uint32_t n = static_cast<uint32_t>(hit->length - offset);
        if (n > size - done)
            n = size - done;
        std::memcpy(out + done, hit->bytes + offset, n);
        done += n;
        h->at += n;
    }
    return done;
}

uint32_t file_write(void*, void* handle, const void* buffer, uint32_t size) {
    auto* h = static_cast<ArchiveFileHandle*>(handle);
    auto* in = static_cast<const char*>(buffer);
    for (Window& w : h->windows)
        w.length = 0;
    if (!follow(h))
        return 0;
    uint32_t done = 0;
    while (done < size) {
        uint32_t ask = size - done < kPiece ? size - done : kPiece;
        int put = _Write(h->fd, in + done, static_cast<int>(ask));
        if (put == -1) {
            lost_position(h, errno);
            return done;
        }
        done += static_cast<uint32_t>(put);
        if (h->at != kUnknown) {
            h->position += static_cast<uint32_t>(put);
            h->at = h->position;
        }
        if (static_cast<uint32_t>(put) < ask) {
            // The run-time call did not fail, but the data did not all go: a full disk.
            h->last_error = ENOSPC;
            return done;
        }
    }
    return done;
}

uint64_t file_tell(void*, void* handle) {
    auto* h = static_cast<ArchiveFileHandle*>(handle);
    if (h->at != kUnknown)
        return h->at;
    int8 pos = 0;
    if (_LSeek8(h->fd, &pos, 1) == -1) {
        h->last_error = errno;
        return UINT64_MAX;
    }
    h->position = h->at = static_cast<uint64_t>(pos);
    return h->at;
}

int file_seek(void*, void* handle, uint64_t offset, int origin) {
    if (origin < ARCHIVE_SEEK_SET || origin > ARCHIVE_SEEK_END)
        return -1;
    auto* h = static_cast<ArchiveFileHandle*>(handle);
    if (h->at != kUnknown && origin != ARCHIVE_SEEK_END) {
        // Where the file can seek, a place from the start or from here needs no call.
        const uint64_t target = origin == ARCHIVE_SEEK_SET ? offset : h->at + offset;
        if (static_cast<int8>(target) >= 0) {
            h->at = target;
            return 0;
        }
        // Before the start: the system's own refusal, from the start, as the descriptor may
        // stand elsewhere.
        offset = target;
        origin = ARCHIVE_SEEK_SET;
    }
    int8 pos = static_cast<int8>(offset);
    if (_LSeek8(h->fd, &pos, origin) == -1) {
        lost_position(h, errno);
        return -1;
    }
    h->position = h->at = pos < 0 ? kUnknown : static_cast<uint64_t>(pos);
    return 0;
}

int file_close(void*, void* handle) {
    auto* h = static_cast<ArchiveFileHandle*>(handle);
    int r = _Close(h->fd);
    int saved = errno;
    free_handle(h);
    errno = saved;
    return r;
}

int file_error(void*, void* handle) { return static_cast<ArchiveFileHandle*>(handle)->last_error; }

} // namespace

ArchiveFileOps default_file_ops() {
    return ArchiveFileOps{file_open, file_read,  file_write, file_tell,
                          file_seek, file_close, file_error, nullptr};
}

} // namespace archkit
