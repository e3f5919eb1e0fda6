// The safe read: process_vm_readv on the own process, one remote piece per 64-byte line.
//
// The kernel stops a transfer at the first remote piece it cannot read and never splits one,
// so giving it the line-sized pieces in one call reads exactly what a loop over the lines
// would, with one system call per 64 KiB instead of one per line.
#include "basekit/safe_read.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace basekit {

namespace {
constexpr std::uintptr_t kLine = 64;
constexpr int kPiecesPerCall = 1024; // the kernel's limit on pieces per call (IOV_MAX)
} // namespace

int safe_read_mem(void* dst, int len, const void* src) {
    if (!dst || len <= 0)
        return 0;
    const pid_t self = getpid(); // not cached: a forked child has its own
    auto* out = static_cast<char*>(dst);
    std::uintptr_t from = reinterpret_cast<std::uintptr_t>(src);
    int done = 0;
    iovec remote[kPiecesPerCall];
    while (done < len) {
        // Cut the rest into line pieces.
        int pieces = 0;
        std::size_t batch = 0;
        std::uintptr_t at = from + static_cast<std::uintptr_t>(done);
        std::size_t left = static_cast<std::size_t>(len - done);
        while (left > 0 && pieces < kPiecesPerCall) {
            std::size_t piece = kLine - (at % kLine);
            if (piece > left)
                piece = left;
            remote[pieces].iov_base = reinterpret_cast<void*>(at);
            remote[pieces].iov_len = piece;
            ++pieces;
            at += piece;
            left -= piece;
            batch += piece;
        }
        iovec local{out + done, batch};
        ssize_t got;
        do {
            got = process_vm_readv(self, &local, 1, remote, static_cast<unsigned long>(pieces), 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            break;
        done += static_cast<int>(got);
        if (static_cast<std::size_t>(got) < batch)
            break;
    }
    return done;
}

} // namespace basekit
