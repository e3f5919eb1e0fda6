// Pieces of up to SEQ_WRITE_BUFFER_SIZE bytes are gathered in the buffer so that the file
// sees few large writes; larger ones go to the file directly.  After a write that took only
// part of the buffer, the buffer keeps only the part not written, so that no byte reaches the
// file twice when a later write succeeds.
#include "basekit/seq_writer.h"

#include "basekit/file_diag.h"
#include "basekit/file_layer.h"
#include "basekit/format.h"
#include "basekit/heap.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = SEQ_WRITE_BUFFER_SIZE;
constexpr int kOpenFlags = _O_BINARY | _O_CREAT | _O_WRONLY;
constexpr unsigned kPermission = 0x1FF;
// A piece larger than the buffer goes to the file in writes of at most this size.
constexpr std::size_t kLargestWrite = 1u << 30;

void record(SeqWriteFile* f, int written) { f->error_code = written < 0 ? errno : ENOSPC; }

// Writes out the buffer; true when it is empty afterwards.
bool drain(SeqWriteFile* f) {
    if (f->used == 0)
        return true;
    const int n = _Write(f->fd, f->buffer, f->used);
    if (n == f->used) {
        f->used = 0;
        return true;
    }
    if (n > 0) {
        std::memmove(f->buffer, f->buffer + n, static_cast<std::size_t>(f->used - n));
        f->used -= n;
    }
    record(f, n);
    return false;
}

bool write_direct(SeqWriteFile* f, const char* p, std::size_t length) {
    while (length > 0) {
        const int chunk = static_cast<int>(std::min(length, kLargestWrite));
        const int n = _Write(f->fd, p, chunk);
        if (n != chunk) {
            record(f, n);
            return false;
        }
        p += chunk;
        length -= static_cast<std::size_t>(chunk);
    }
    return true;
}

// Takes one piece; false when a failed write refused it.
bool take(SeqWriteFile* f, const char* p, std::size_t length) {
    if (length <= kBufferSize - static_cast<std::size_t>(f->used)) {
        std::memcpy(f->buffer + f->used, p, length);
        f->used += static_cast<std::int32_t>(length);
        return true;
    }
    if (!drain(f))
        return false;
    if (length > kBufferSize)
        return write_direct(f, p, length);
    std::memcpy(f->buffer, p, length);
    f->used = static_cast<std::int32_t>(length);
    return true;
}

unsigned seq_write(const void* data, unsigned size, unsigned count, SeqWriteFile* f) {
    const char* p = static_cast<const char*>(data);
    const std::uint64_t total = static_cast<std::uint64_t>(size) * count;
    if (total <= kBufferSize - static_cast<std::size_t>(f->used)) { // as item by item, at once
        if (total)
            std::memcpy(f->buffer + f->used, p, total);
        f->used += static_cast<std::int32_t>(total);
        return count;
    }
    for (unsigned i = 0; i < count; ++i, p += size)
        if (!take(f, p, size))
            return i;
    return count;
}

struct PrintSink {
    SeqWriteFile* file;
    unsigned taken;
};

int take_piece(void* user, const char* piece, int length) {
    auto* sink = static_cast<PrintSink*>(user);
    if (length <= 0 || !take(sink->file, piece, static_cast<std::size_t>(length)))
        return 0;
    sink->taken += static_cast<unsigned>(length);
    return length;
}

unsigned seq_vprint(SeqWriteFile* f, const char* format, va_list args) {
    PrintSink sink{f, 0};
    func_vsprintf(take_piece, &sink, format, args);
    return sink.taken;
}

unsigned seq_print(SeqWriteFile* f, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const unsigned n = seq_vprint(f, format, args);
    va_end(args);
    return n;
}

int seq_error(SeqWriteFile* f) { return f->error_code; }

} // namespace

SeqWriteFile* swf_Open(const char* path, int append) noexcept {
    auto* f = static_cast<SeqWriteFile*>(Amalloc(sizeof(SeqWriteFile)));
    if (!f) {
        errno = ENOMEM;
        return nullptr;
    }
    const bool appending = (append & 0xFF) != 0;
    const int fd = _Open3(path, kOpenFlags | (appending ? 0 : _O_TRUNC), kPermission);
    if (fd < 0) {
        const int err = errno;
        Afree(f);
        errno = err;
        return nullptr;
    }
    if (appending) {
        int8 end = 0;
        if (_LSeek8(fd, &end, 2) != 0)
            basekit::file_diag(4, basekit::kSeqWriterSource, __LINE__, "%d", errno);
    }
    f->write = seq_write;
    f->print = seq_print;
    f->vprint = seq_vprint;
    f->error = seq_error;
    f->fd = fd;
    f->error_code = 0;
    f->used = 0;
    return f;
}

int swf_Close(SeqWriteFile* f) noexcept {
    if (!f) {
        errno = EINVAL;
        return -1;
    }
    drain(f);
    if (_Close(f->fd) != 0)
        basekit::file_diag(4, basekit::kSeqWriterSource, __LINE__, "%d", errno);
    const int err = f->error_code;
    Afree(f);
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}
