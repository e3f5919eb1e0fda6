// The EX_MAZOVIA scans over any NUL-terminated text: lengths, counts, character access,
// bounded copies into destinations of exactly their documented size, character offsets, and
// the counted re-encodings both ways.
#include "basekit/mazovia.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16)
        return 0;
    const int32_t n = data[0];
    // The text in a block of exactly its size with its NUL.
    const std::size_t len = size - 1;
    std::unique_ptr<char[]> text(new char[len + 1]);
    std::memcpy(text.get(), data + 1, len);
    text[len] = '\0';
    const int32_t strlen_ = static_cast<int32_t>(std::strlen(text.get()));

    int32_t chars = -1;
    const int32_t bytes = ExMazStrLen(text.get(), &chars);
    ZF_CHECK(bytes >= 0 && bytes <= strlen_ && chars >= 0 && chars <= bytes);
    ZF_CHECK(ExMazCharLen(text.get()) == chars);
    for (int32_t i = 0; i <= chars; ++i)
        ExMazGetChar(text.get(), i);

    int32_t c = -1;
    const int32_t max_chars = ExMazStrLenMaxChars(text.get(), n, &c);
    ZF_CHECK(max_chars <= bytes && c <= n);
    const int32_t max_bytes = ExMazStrLenMaxBytes(text.get(), n, &c);
    ZF_CHECK(max_bytes <= n && max_bytes <= bytes);

    std::unique_ptr<char[]> by_chars(new char[3 * static_cast<std::size_t>(n)]);
    ZF_CHECK(ExMazStrNCpyMaxChars(by_chars.get(), text.get(), n, &c) == max_chars);
    std::unique_ptr<char[]> by_bytes(new char[static_cast<std::size_t>(n)]);
    ZF_CHECK(ExMazStrNCpyMaxBytes(by_bytes.get(), text.get(), n, &c) == max_bytes);

    for (int32_t offset = 0; offset < bytes; ++offset) {
        const int32_t start = ExMazCharOffset(text.get(), offset);
        ZF_CHECK(start >= 0 && start <= offset && offset - start < 3);
    }

    const int32_t span = static_cast<int32_t>(len);
    const int32_t uni = ExMaz2UnicodeStr(nullptr, text.get(), span);
    std::unique_ptr<char[]> u(new char[static_cast<std::size_t>(uni)]);
    ZF_CHECK(ExMaz2UnicodeStr(u.get(), text.get(), span) == uni);
    const int32_t back = Unicode2ExMazStr(nullptr, u.get(), uni);
    std::unique_ptr<char[]> m(new char[static_cast<std::size_t>(back)]);
    ZF_CHECK(Unicode2ExMazStr(m.get(), u.get(), uni) == back);
    const int32_t raw = Unicode2ExMazStr(nullptr, text.get(), span);
    std::unique_ptr<char[]> r(new char[static_cast<std::size_t>(raw)]);
    ZF_CHECK(Unicode2ExMazStr(r.get(), text.get(), span) == raw);

    zf::Input in(data, size);
    while (in.left() >= 4) {
        const uint32_t code = in.u32();
        char out[3];
        ZF_CHECK(ExMazEncode(out, code) >= 1);
        Unicode2ExMaz(code);
        ExMaz2Unicode(code);
        ZF_CHECK(ExMazTestEncode(code) == UnicodeTestEncode(code));
    }
    return 0;
}
