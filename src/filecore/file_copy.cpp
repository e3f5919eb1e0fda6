// Copying a file through two handles, with a progress report at most once a second.
//
// The target must be new: it is created exclusively, and a copy that does not finish (a read
// or write error, a progress function that says stop) erases it, so a half-copied file is
// never left under the target's name.
#include "filecore/line_io.h"

#include "basekit/heap.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr unsigned kCopyBlock = 65536;
// Write only, created, refused when the file exists; readable and writable.
constexpr int kTargetFlags = _O_WRONLY | _O_CREAT | _O_EXCL;
constexpr int kTargetPermission = _S_IREAD | _S_IWRITE;

// Both names lead to one file: a second spelling (letter case, "." and "..") or a link of the
// source, so that erasing the target would erase the source.
bool same_file(const StatInfo& source, const char* target) {
    StatInfo t;
    const int err = errno;
    const bool found = _Mstat(target, &t) == 0;
    errno = err;
    return found && t.volume_serial == source.volume_serial && t.index_high == source.index_high &&
           t.index_low == source.index_low;
}

struct Buffer {
    void* p = Amalloc(kCopyBlock);
    ~Buffer() { Afree(p); }
};

} // namespace

int BFileCopy(const char* source, const char* target, int erase_first, BCopyProgress progress,
              uint64_t user, BCopyStep step, uint32_t step_value) noexcept {
    if (!source || !target) {
        errno = EINVAL;
        return 0;
    }
    Buffer buffer;
    if (!buffer.p)
        return 0;
    const BHandle in = BOpen(source, _O_RDONLY);
    if (in < 0)
        return 0;
    StatInfo status;
    if (BMFstat(in, &status) < 0) {
        const int err = errno;
        BClose(in);
        errno = err;
        return 0;
    }
    if (std::strcmp(source, target) == 0 || same_file(status, target)) {
        BClose(in);
        return 1;
    }
    if (erase_first)
        _EraseF(target);
    const BHandle out = BOpen3(target, kTargetFlags, kTargetPermission);
    if (out < 0) {
        const int err = errno;
        BClose(in);
        errno = err;
        return 0;
    }
    bool finished = false;
    int8 copied = 0;
    std::time_t reported = 0;
    for (;;) {
        const int got = BRead(in, buffer.p, kCopyBlock);
        if (got == 0) {
            finished = true;
            break;
        }
        if (got < 0)
            break;
        if (BWrite(out, buffer.p, static_cast<unsigned>(got)) != got)
            break;
        copied += got;
        if (progress) {
            const std::time_t now = std::time(nullptr);
            if (now != reported) {
                reported = now;
                if (progress(status.size, copied, user) == 0)
                    break;
            }
        }
        if (step)
            step(step_value);
    }
    const int err = errno;
    BClose(in);
    if (!finished) {
        BErase(out);
        errno = err;
        return 0;
    }
    if (BClose(out) < 0) {
        BErase(out);
        return 0;
    }
    return 1;
}
