// What a fuzz target may use of its surroundings: the directory of its own that TMPDIR, HOME,
// APPDATA and the log point into from before the libraries start (set up by fuzz_env.cpp, which
// every target links, under libFuzzer and the replay main alike).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Fails the input (an abort, which the fuzzer keeps as a crash) when `cond` is false, naming
// the condition.
#define ZF_CHECK(cond) ((cond) ? (void)0 : ::zf::check_failed(#cond, __FILE__, __LINE__))

namespace zf {

[[noreturn]] void check_failed(const char* what, const char* file, int line);

// The target's own directory, removed at exit.
std::string scratch_dir();
// Writes `size` bytes to `name` in that directory, replacing the file; its path, or "" when
// the write failed.
std::string write_scratch(const char* name, const uint8_t* data, std::size_t size);

// Takes an input apart: bytes and numbers from the front, the rest as it stands.  Reading past
// the end gives zeros.
class Input {
  public:
    Input(const uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    uint8_t byte() {
        if (!n_)
            return 0;
        --n_;
        return *p_++;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    // Up to `limit` bytes.
    std::string bytes(std::size_t limit) {
        const std::size_t k = limit < n_ ? limit : n_;
        std::string s(reinterpret_cast<const char*>(p_), k);
        p_ += k;
        n_ -= k;
        return s;
    }
    // A piece whose length is the next byte (cut to what is left).
    std::string piece() { return bytes(byte()); }
    std::string rest() { return bytes(n_); }
    std::size_t left() const { return n_; }

  private:
    const uint8_t* p_;
    std::size_t n_;
};

} // namespace zf
