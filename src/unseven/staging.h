// Where one entry's unpacked bytes wait until the entry is whole and its CRC checked: memory up
// to a limit, beyond it an unnamed temporary file in the per-user temporary directory.  It grows
// with the bytes given to it, never with a size an archive states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace unseven {

// 64 MiB; tests lower it to reach the file.
void set_staging_memory_limit(std::size_t bytes);

class Staging {
  public:
    Staging() = default;
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // False when memory or the temporary file fails (errno tells which).
    bool append(const void* data, std::size_t n);
    uint64_t size() const { return size_; }
    // Reads back `n` bytes from `at` into `out`; false on a failed read.
    bool read(uint64_t at, void* out, std::size_t n) const;
    void clear();
    // The bytes as one block while they are in memory, else null.
    const char* memory() const { return fd_ < 0 ? mem_ : nullptr; }

  private:
    bool spill();
    char* mem_ = nullptr;
    std::size_t cap_ = 0;
    uint64_t size_ = 0;
    int fd_ = -1;
};

} // namespace unseven
