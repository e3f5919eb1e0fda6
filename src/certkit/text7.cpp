#include "certkit/text7.h"

#include "certkit/certkit_internal.h"

#include "basekit/heap.h"

#include <cstring>

namespace certkit {

std::size_t text7_length(std::size_t prefix_len, std::size_t n) {
    return prefix_len + n + (n + 6) / 7;
}

char* text7_encode(const char* prefix, const uint8_t* data, std::size_t n) {
    std::size_t plen = std::strlen(prefix);
    std::size_t len = text7_length(plen, n);
    auto* out = static_cast<char*>(Amalloc(len + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, prefix, plen);
    auto* o = reinterpret_cast<uint8_t*>(out + plen);
    for (std::size_t at = 0; at < n; at += 7) {
        std::size_t group = n - at < 7 ? n - at : 7;
        uint8_t top = 0;
        for (std::size_t k = 0; k < group; ++k)
            top |= uint8_t((data[at + k] >> 7) << k);
        *o++ = uint8_t(32 + top);
        for (std::size_t k = 0; k < group; ++k)
            *o++ = uint8_t(32 + (data[at + k] & 0x7F));
    }
    *o = 0;
    return out;
}

Text7 text7_decode(const char* text, const char* prefix, std::size_t head, uint8_t** block,
                   std::size_t* n) {
    *block = nullptr;
    *n = 0;
    std::size_t plen = std::strlen(prefix);
    if (std::strncmp(text, prefix, plen) != 0)
        return Text7::no_prefix;
    const auto* s = reinterpret_cast<const uint8_t*>(text + plen);
    std::size_t chars = std::strlen(reinterpret_cast<const char*>(s));
    // Every character whose number is a multiple of 8 is a header, the others bytes.
    std::size_t bytes = chars - (chars + 7) / 8;
    if (bytes + head == 0)
        return Text7::ok;
    auto* out = static_cast<uint8_t*>(Amalloc(head + bytes));
    if (!out)
        return Text7::no_memory;
    uint8_t* o = out + head;
    unsigned header = 0;
    for (std::size_t m = 0; m < chars; ++m) {
        unsigned v = uint8_t(s[m] - 32);
        std::size_t pos = m % 8;
        if (pos == 0)
            header = v;
        else
            *o++ = uint8_t(v | (((header >> (pos - 1)) & 1u) << 7));
    }
    *block = out;
    *n = bytes;
    return Text7::ok;
}

int text7_decode(const Reporter& rep, const char* module, int line, const char* text,
                 const char* prefix, std::size_t head, uint8_t** block, std::size_t* n) {
    switch (text7_decode(text, prefix, head, block, n)) {
    case Text7::no_prefix:
        return rep.report(module, line, CL_ERR_GENERAL);
    case Text7::no_memory:
        return rep.no_memory(module, line);
    case Text7::ok:
        break;
    }
    return CL_OK;
}

} // namespace certkit
