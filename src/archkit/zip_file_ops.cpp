// The default file table of the zip reader and writer, over the run-time library's
// descriptors.  Failures are kept in the handle as errno values, so that the error operation
// can tell a failed one-byte read from the end of the file.
#include "archkit/zip_file_ops.h"
#include "archkit/zip_format.h"

#include "basekit/file_layer.h"
#include "basekit/heap.h"

#include <cerrno>
#include <climits>

namespace archkit {
namespace {

// `position` is where the descriptor stands, once a seek or tell has shown the file can seek
// (kUnknown before that and after any failure): the reader seeks to where the last read
// ended before nearly every read, and such a seek needs no call.  The descriptor is this
// handle's own, so nothing else moves it.
struct ArchiveFileHandle {
    int32_t fd;
    int32_t last_error;
    uint64_t position;
};

constexpr uint64_t kUnknown = UINT64_MAX;

constexpr int kReadOnly = _O_BINARY;
constexpr int kReadWrite = _O_BINARY | _O_RDWR;
constexpr int kCreate = _O_BINARY | _O_RDWR | _O_CREAT | _O_TRUNC;
constexpr unsigned kOwnerReadWrite = 0600;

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
    const char* path = static_cast<const char*>(name);
    h->fd = (flags == kCreate) ? _Open3(path, flags, kOwnerReadWrite) : _Open(path, flags);
    if (h->fd == -1) {
        int saved = errno;
        Afree(h);
        errno = saved;
        return nullptr;
    }
    return h;
}

// _Read and _Write take an int count, so a count above INT_MAX goes in pieces.
constexpr uint32_t kPiece = 1u << 30;

uint32_t file_read(void*, void* handle, void* buffer, uint32_t size) {
    auto* h = static_cast<ArchiveFileHandle*>(handle);
    auto* out = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        uint32_t ask = size - done < kPiece ? size - done : kPiece;
        int got = _Read(h->fd, out + done, static_cast<int>(ask));
        if (got == -1) {
            h->last_error = errno;
            h->position = kUnknown;
            return done;
        }
        done += static_cast<uint32_t>(got);
        if (h->position != kUnknown)
            h->position += static_cast<uint32_t>(got);
        if (static_cast<uint32_t>(got) < ask)
            break;
    }
    return done;
}

uint32_t file_write(void*, void* handle, const void* buffer, uint32_t size) {
    auto* h = static_cast<ArchiveFileHandle*>(handle);
    auto* in = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        uint32_t ask = size - done < kPiece ? size - done : kPiece;
        int put = _Write(h->fd, in + done, static_cast<int>(ask));
        if (put == -1) {
            h->last_error = errno;
            h->position = kUnknown;
            return done;
        }
        done += static_cast<uint32_t>(put);
        if (h->position != kUnknown)
            h->position += static_cast<uint32_t>(put);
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
    if (h->position != kUnknown)
        return h->position;
    int8 pos = 0;
    if (_LSeek8(h->fd, &pos, 1) == -1) {
        h->last_error = errno;
        return UINT64_MAX;
    }
    h->position = static_cast<uint64_t>(pos);
    return h->position;
}

int file_seek(void*, void* handle, uint64_t offset, int origin) {
    if (origin < ARCHIVE_SEEK_SET || origin > ARCHIVE_SEEK_END)
        return -1;
    auto* h = static_cast<ArchiveFileHandle*>(handle);
    if (origin == ARCHIVE_SEEK_SET && h->position != kUnknown && offset == h->position)
        return 0;
    int8 pos = static_cast<int8>(offset);
    if (_LSeek8(h->fd, &pos, origin) == -1) {
        h->last_error = errno;
        h->position = kUnknown;
        return -1;
    }
    h->position = pos < 0 ? kUnknown : static_cast<uint64_t>(pos);
    return 0;
}

int file_close(void*, void* handle) {
    auto* h = static_cast<ArchiveFileHandle*>(handle);
    int r = _Close(h->fd);
    int saved = errno;
    Afree(h);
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
