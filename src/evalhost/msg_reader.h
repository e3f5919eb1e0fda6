// Reading a message the logic sent: every handler of the host reads its fields through this.
//
// A message is the 8-byte header, the fixed part of its variant (N bytes, header included) and
// a variable area of texts and sized fields up to the size in its header.  A fixed field is
// read only when it lies within the size; a text's offset counts from the variable area and its
// NUL must lie inside the message; a sized field (offset and length) must lie inside it too.
// A field that fails reads as absent: the handler gives its failure answer.
#pragma once

#include "termproto/msg_header.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace evalhost {

class MsgReader {
  public:
    // `fixed` is the variant's fixed part (where its variable area starts).  The size field is
    // trusted no further than `capacity`, the bytes the buffer holds.
    MsgReader(const void* msg, std::size_t fixed, std::size_t capacity = MSG_BUFFER_SIZE)
        : p_(static_cast<const uint8_t*>(msg)), fixed_(fixed) {
        if (capacity >= sizeof(MsgHeader)) {
            MsgHeader h;
            std::memcpy(&h, p_, sizeof h);
            size_ = h.size < capacity ? h.size : capacity;
            number_ = h.number;
            flags_ = h.flags;
        }
    }

    uint16_t number() const { return number_; }
    uint16_t flags() const { return flags_; }
    std::size_t size() const { return size_; }

    std::optional<uint8_t> u8(std::size_t at) const {
        if (at + 1 > size_)
            return std::nullopt;
        return p_[at];
    }
    std::optional<uint16_t> u16(std::size_t at) const { return get<uint16_t>(at); }
    std::optional<int32_t> i32(std::size_t at) const { return get<int32_t>(at); }
    std::optional<uint32_t> u32(std::size_t at) const { return get<uint32_t>(at); }
    std::optional<double> f64(std::size_t at) const { return get<double>(at); }

    // The text whose offset is the u16 at `at`.
    std::optional<std::string_view> text(std::size_t at) const {
        const auto offset = u16(at);
        if (!offset || fixed_ > size_)
            return std::nullopt;
        const std::size_t start = fixed_ + *offset;
        if (start >= size_)
            return std::nullopt;
        const void* nul = std::memchr(p_ + start, 0, size_ - start);
        if (!nul)
            return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(p_ + start),
                                static_cast<const uint8_t*>(nul) - (p_ + start));
    }
    // The sized field whose offset and length are the u16 at `offset_at` and `length_at`.
    std::optional<std::string_view> sized(std::size_t offset_at, std::size_t length_at) const {
        const auto offset = u16(offset_at);
        const auto length = u16(length_at);
        if (!offset || !length || fixed_ > size_)
            return std::nullopt;
        const std::size_t start = fixed_ + *offset;
        if (start > size_ || *length > size_ - start)
            return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(p_ + start), *length);
    }

  private:
    template <class T> std::optional<T> get(std::size_t at) const {
        if (at + sizeof(T) > size_)
            return std::nullopt;
        T v;
        std::memcpy(&v, p_ + at, sizeof v);
        return v;
    }

    const uint8_t* p_;
    std::size_t fixed_;
    std::size_t size_ = 0;
    uint16_t number_ = 0;
    uint16_t flags_ = 0;
};

} // namespace evalhost
