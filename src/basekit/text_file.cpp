#include "basekit/text_file.h"

#include "basekit/file_common.h"
#include "basekit/file_layer.h"
#include "basekit/win_errno.h"
#include "platform/last_error.h"

#include <cerrno>
#include <climits>

namespace basekit {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kChunk = 4096;

} // namespace

std::unique_ptr<TextFile> TextFile::open(std::string_view path, int flags, unsigned mode) {
    zplat::OpenRequest rq;
    rq.access = access_of_flags(static_cast<std::uint32_t>(flags));
    rq.share = zplat::kShareRead | zplat::kShareWrite;
    rq.disposition = disposition_of_flags(static_cast<std::uint32_t>(flags));
    rq.read_only = (mode & _S_IWRITE) == 0;
    std::unique_ptr<zplat::File> f = zplat::File::open(path, rq);
    if (!f) {
        mapped_failure();
        return nullptr;
    }
    std::unique_ptr<TextFile> t(new TextFile());
    t->file_ = std::move(f);
    t->append_ = (flags & _O_APPEND) != 0;
    return t;
}

bool TextFile::fail() const {
    mapped_failure();
    return false;
}

// One more byte after a CR that ended the bytes read: 1, or 0 at the end or on an error.
int TextFile::read_ahead(char& c) { return file_->read(&c, 1) == 1 ? 1 : 0; }

int TextFile::read(void* buffer, int size) {
    if (size < 0) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return fail(), -1;
    }
    if (size == 0 || at_eof_)
        return 0;
    char* const buf = static_cast<char*>(buffer);
    std::size_t have = 0;
    if (pending_ >= 0) {
        buf[have++] = static_cast<char>(pending_);
        pending_ = -1;
    }
    if (have < static_cast<std::size_t>(size)) {
        std::int64_t n = file_->read(buf + have, static_cast<std::size_t>(size) - have);
        if (n < 0) {
            if (have == 0)
                return fail(), -1;
        } else {
            have += static_cast<std::size_t>(n);
        }
    }
    char* q = buf;
    const char* p = buf;
    const char* const end = buf + have;
    while (p < end) {
        const char c = *p;
        if (c == kCtrlZ) {
            at_eof_ = true;
            break;
        }
        if (c != '\r') {
            *q++ = *p++;
            continue;
        }
        ++p;
        if (p < end) {
            if (*p == '\n') {
                *q++ = '\n';
                ++p;
            } else {
                *q++ = '\r';
            }
            continue;
        }
        // The CR was the last byte read: the next one in the file decides.
        char next;
        if (!read_ahead(next)) {
            *q++ = '\r';
        } else if (next == '\n') {
            *q++ = '\n';
        } else {
            *q++ = '\r';
            if (file_->seek(-1, zplat::Whence::current) < 0)
                pending_ = static_cast<unsigned char>(next);
        }
    }
    return static_cast<int>(q - buf);
}

int TextFile::write(const void* data, int size) {
    if (size < 0) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return fail(), -1;
    }
    if (size == 0)
        return 0;
    if (append_ && file_->seek(0, zplat::Whence::end) < 0)
        return fail(), -1;
    const char* src = static_cast<const char*>(data);
    const char* const src_end = src + size;
    int done = 0; // caller's bytes wholly in the file
    char chunk[kChunk];
    while (src < src_end) {
        std::size_t len = 0;
        const char* from = src;
        while (src < src_end && len + 2 <= kChunk) {
            if (*src == '\n')
                chunk[len++] = '\r';
            chunk[len++] = *src++;
        }
        std::int64_t w = file_->write(chunk, len);
        if (w < 0)
            return done > 0 ? done : (fail(), -1);
        if (static_cast<std::size_t>(w) < len) {
            // Count the caller's bytes whose every byte reached the file.
            std::size_t raw = 0;
            for (const char* s = from; s < src; ++s) {
                std::size_t need = *s == '\n' ? 2 : 1;
                if (raw + need > static_cast<std::size_t>(w))
                    break;
                raw += need;
                ++done;
            }
            if (done == 0) {
                zplat::set_error(zplat::kErrorDiskFull, ENOSPC);
                return fail(), -1;
            }
            return done;
        }
        done += static_cast<int>(src - from);
    }
    return done;
}

std::int64_t TextFile::seek(std::int64_t offset, zplat::Whence whence) {
    if (pending_ >= 0 && whence == zplat::Whence::current)
        offset -= 1; // the byte read ahead is the next one to be read
    std::int64_t before = file_->seek(0, zplat::Whence::current);
    if (before < 0)
        return fail(), -1;
    std::int64_t r = file_->seek(offset, whence);
    if (r < 0)
        return fail(), -1;
    if (r > INT32_MAX) {
        (void)file_->seek(before, zplat::Whence::begin); // back where it was, as far as it goes
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return fail(), -1;
    }
    pending_ = -1;
    at_eof_ = false;
    return r;
}

bool TextFile::set_size(std::uint64_t size) { return file_->set_size(size) || fail(); }

bool TextFile::close() { return file_->close() || fail(); }

} // namespace basekit
