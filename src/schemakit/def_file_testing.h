// Test support: definition files built byte by byte, and read functions over memory and over
// a file.  Written from the file format, not from the reader's tables.
#pragma once

#include "basekit/file_layer.h"
#include "schemakit/def_reader.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace deftest {

// The 384-byte header of version `code` (three characters, e.g. "K11"), with the header flag
// and, when asked, the checksum over bytes 50-51, 240-291 and 304-308.
inline std::string header(const char* code, bool flag = false, bool checksum = true) {
    std::string h(DEF_HEADER_SIZE, '\0');
    for (int i = 0; i < DEF_HEADER_SIZE; ++i)
        h[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + 3); // bytes not interpreted
    h[51] = static_cast<char>((h[51] & ~1) | (flag ? 1 : 0));
    h[304] = code[0];
    h[305] = 'x';
    h[306] = code[1];
    h[307] = code[2];
    h[308] = 'y';
    uint32_t crc = 0;
    if (checksum) {
        // zlib's CRC started at all ones is the register started at 0 of the reader's form.
        const auto* b = reinterpret_cast<const Bytef*>(h.data());
        uLong c = crc32(0xFFFFFFFFul, b + 50, 2);
        c = crc32(c, b + 240, 52);
        c = crc32(c, b + 304, 5);
        crc = static_cast<uint32_t>(c);
    }
    for (int i = 0; i < 4; ++i)
        h[300 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
    return h;
}

inline std::string le(uint32_t v, int width) {
    std::string s;
    for (int i = 0; i < width; ++i)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

// A file: the header, then pieces (a count of 0, 2 or 4 bytes and raw bytes), then "_End".
class Builder {
  public:
    explicit Builder(const char* code, bool flag = false) : bytes_(header(code, flag)) {}
    Builder& piece(int count_width, uint32_t count, const std::string& data = "") {
        if (count_width)
            bytes_ += le(count, count_width);
        bytes_ += data;
        return *this;
    }
    Builder& empty_pieces(int how_many, int count_width = 4) {
        for (int i = 0; i < how_many; ++i)
            piece(count_width, 0);
        return *this;
    }
    Builder& raw(const std::string& s) {
        bytes_ += s;
        return *this;
    }
    std::string end() const { return bytes_ + "_End"; }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

// A reader over memory: the state's user pointer is a MemorySource.
struct MemorySource {
    std::string data;
    std::size_t at = 0;
    int overdeliver = 0;
};
inline int32_t read_memory(DefReadState* st, void* dst, int32_t count, int32_t position) {
    auto* m = static_cast<MemorySource*>(st->user_pointer);
    if (position == 0)
        m->at = 0;
    std::size_t n = m->data.size() - m->at;
    if (n > static_cast<std::size_t>(count))
        n = static_cast<std::size_t>(count);
    std::memcpy(dst, m->data.data() + m->at, n);
    m->at += n;
    return static_cast<int32_t>(n) + m->overdeliver;
}

// A reader over a file: the state's user number is the descriptor.
inline int32_t read_file(DefReadState* st, void* dst, int32_t count, int32_t position) {
    if (position == 0 && _LSeek(st->user_number, 0, 0) != 0)
        return -1;
    int32_t got = 0;
    while (got < count) {
        const int n = _Read(st->user_number, static_cast<char*>(dst) + got, count - got);
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}

} // namespace deftest
