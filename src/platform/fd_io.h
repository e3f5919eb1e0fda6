// Whole transfers on a descriptor: the loops around write(2) and read(2) that retry after a
// signal and go on after a short transfer.  Neither allocates nor records the last error, so
// the diagnostic log and the heap's own reports can use them; on failure errno says why.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zplat {

// Writes all `size` bytes of `data`.  False when a write fails (errno as it left it) or takes
// nothing (errno ENOSPC); the bytes written before that stay written.
bool write_all(int fd, const void* data, std::size_t size) noexcept;

// Reads until `size` bytes are in `buffer` or the end of the file is reached: the count read,
// short only at the end of the file; -1 when a read fails (errno as it left it).
[[nodiscard]] std::int64_t read_full(int fd, void* buffer, std::size_t size) noexcept;

} // namespace zplat
