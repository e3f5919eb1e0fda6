// base64_decode_ex over any text, with and without skipping, into a counted destination of
// exactly the size needed and one byte short; what decodes must encode back to text that
// decodes to the same bytes.
#include "basekit/base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int skip = data[0] & 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const uint64_t len = size - 1;

    uint64_t counted = UINT64_MAX;
    if (base64_decode_ex(text, len, nullptr, &counted, skip) != 0)
        return 0;
    std::unique_ptr<uint8_t[]> out(new uint8_t[counted ? counted : 1]);
    uint64_t room = counted;
    if (base64_decode_ex(text, len, out.get(), &room, skip) != 0 || room != counted)
        std::abort();
    if (counted > 0) {
        uint64_t short_room = counted - 1;
        std::unique_ptr<uint8_t[]> shorter(new uint8_t[counted]);
        if (base64_decode_ex(text, len, shorter.get(), &short_room, skip) != -1 ||
            short_room != counted - 1)
            std::abort();
    }

    const uint64_t chars = (counted + 2) / 3 * 4;
    std::unique_ptr<char[]> again(new char[chars + 1]);
    base64_encode(out.get(), counted, again.get(), chars + 1, 0);
    if (std::strlen(again.get()) != chars)
        std::abort();
    std::unique_ptr<uint8_t[]> back(new uint8_t[counted ? counted : 1]);
    uint64_t back_size = counted;
    if (base64_decode_ex(again.get(), chars, back.get(), &back_size, 0) != 0 ||
        back_size != counted || std::memcmp(back.get(), out.get(), counted) != 0)
        std::abort();
    return 0;
}
