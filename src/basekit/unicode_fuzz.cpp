// The Unicode conversions both ways over any bytes: each measuring call (NULL destination)
// sizes a destination of exactly that many units, which the converting call must not pass;
// the bounded forms get exactly the room measured and one less.  The input is read as
// EX_MAZOVIA, as UTF-8 (also Java's and XML's), as UTF-16 and as Windows-1250.
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

template <typename T> std::unique_ptr<T[]> exact(int32_t n) {
    if (n < 0)
        std::abort();
    return std::unique_ptr<T[]>(new T[static_cast<std::size_t>(n)]);
}

void from_mazovia(const char* src, int32_t len) {
    const int32_t units = EX_MAZOVIA_To_UTF16(nullptr, src, len);
    auto u16 = exact<uint16_t>(units);
    ZF_CHECK(EX_MAZOVIA_To_UTF16(u16.get(), src, len) <= units);
    int32_t consumed = -1;
    if (units > 0) {
        AD_EX_MAZOVIA_To_UTF16(u16.get(), units - 1, src, len, &consumed);
        ZF_CHECK(consumed >= 0 && consumed <= len);
    }

    const int32_t bytes = EX_MAZOVIA_To_UTF8(nullptr, src, len);
    auto u8 = exact<char>(bytes);
    ZF_CHECK(EX_MAZOVIA_To_UTF8(u8.get(), src, len) == bytes);
    ZF_CHECK(AD_EX_MAZOVIA_To_UTF8(u8.get(), bytes, src, len, &consumed) <= bytes);
    ZF_CHECK(consumed >= 0 && consumed <= len);
    if (bytes > 0)
        ZF_CHECK(AD_EX_MAZOVIA_To_UTF8(u8.get(), bytes - 1, src, len, &consumed) < bytes);
    ZF_CHECK(ErCh_EX_MAZOVIA_To_UTF8(u8.get(), bytes, src, len, &consumed) <= bytes);

    int32_t refused = 0;
    const int32_t xml = EX_MAZOVIA_To_XMLUTF8(nullptr, src, len, 1, &refused);
    auto x8 = exact<char>(xml);
    ZF_CHECK(EX_MAZOVIA_To_XMLUTF8(x8.get(), src, len, 1, nullptr) == xml);
    const int32_t xml_all = EX_MAZOVIA_To_XMLUTF8(nullptr, src, len, 0, nullptr);
    auto xa = exact<char>(xml_all);
    ZF_CHECK(EX_MAZOVIA_To_XMLUTF8(xa.get(), src, len, 0, nullptr) == xml_all);

    // Java's form of a NUL-terminated text, and back.
    const std::string text(src, static_cast<std::size_t>(len));
    char* java = ZorvaStringToJavaUTF8(text.c_str());
    if (java) {
        char* back = JavaUTF8ToZorvaString(java);
        Afree(back);
        Afree(java);
    }
}

void from_utf8(const char* src, int32_t len) {
    const int32_t bytes = UTF8_To_EX_MAZOVIA(nullptr, src, len);
    auto m = exact<char>(bytes);
    ZF_CHECK(UTF8_To_EX_MAZOVIA(m.get(), src, len) == bytes);
    int32_t consumed = -1;
    ZF_CHECK(AD_UTF8_To_EX_MAZOVIA(m.get(), bytes, src, len, &consumed) <= bytes);
    ZF_CHECK(consumed >= 0 && consumed <= len);
    if (bytes > 0)
        ZF_CHECK(AD_UTF8_To_EX_MAZOVIA(m.get(), bytes - 1, src, len, &consumed) < bytes);
    ZF_CHECK(ErCh_UTF8_To_EX_MAZOVIA(m.get(), bytes, src, len, &consumed) <= bytes);

    // The NUL-terminated readers.
    const std::string text(src, static_cast<std::size_t>(len));
    int32_t chars = 0;
    ZF_CHECK(Utf8StrLen(text.c_str(), &chars) <= len);
    Utf8StrLenMaxChars(text.c_str(), chars / 2 + 1, nullptr);
    ZF_CHECK(Utf8StrLenMaxBytes(text.c_str(), len / 2, nullptr) <= len / 2);
    const char* cursor = text.c_str();
    while (*cursor)
        Utf8Decode(&cursor);

    std::string copy = text;
    int32_t count = 0;
    XMLUTF8_Validate(copy.data(), 0, &count, len);
    ZF_CHECK(XMLUTF8_Validate(copy.data(), 1, &count, len + 1) <= len);

    char* zorva = JavaUTF8ToZorvaString(text.c_str());
    Afree(zorva);
    for (uint32_t room : {0u, 1u, static_cast<uint32_t>(len), static_cast<uint32_t>(3 * len + 1)}) {
        auto dst = exact<char>(static_cast<int32_t>(room));
        uint32_t size = room, skip = static_cast<uint32_t>(len) / 3, limit = 1000;
        NJavaUTF8ToZorvaString(dst.get(), text.c_str(), &limit, &skip, &size);
        ZF_CHECK(size <= room);
    }

    // Windows-side UTF-8 readers.
    const char* stop = nullptr;
    const int32_t u16n = UTF8_To_UTF16(nullptr, text.c_str(), nullptr);
    auto u16 = exact<uint16_t>(u16n);
    ZF_CHECK(UTF8_To_UTF16(u16.get(), text.c_str(), nullptr) == u16n);
    UTF8_To_UTF16(nullptr, text.c_str(), &stop);
    auto n16 = exact<uint16_t>(u16n);
    UTF8_NTo_UTF16(n16.get(), text.c_str(), u16n, &stop);
    const int32_t cp = UTF8_To_CP1250(nullptr, text.c_str(), nullptr);
    auto c = exact<char>(cp);
    ZF_CHECK(UTF8_To_CP1250(c.get(), text.c_str(), nullptr) <= cp);
    const int32_t cp_stop = UTF8_To_CP1250(nullptr, text.c_str(), &stop);
    auto cs = exact<char>(cp_stop);
    UTF8_To_CP1250(cs.get(), text.c_str(), &stop);
    auto cn = exact<char>(cp);
    UTF8_NTo_CP1250(cn.get(), text.c_str(), cp, &stop);
}

void from_utf16(const uint16_t* src, int32_t units) {
    const int32_t bytes = UTF16_To_EX_MAZOVIA(nullptr, src, units);
    auto m = exact<char>(bytes);
    ZF_CHECK(UTF16_To_EX_MAZOVIA(m.get(), src, units) == bytes);
    int32_t consumed = -1;
    ZF_CHECK(AD_UTF16_To_EX_MAZOVIA(m.get(), bytes, src, units, &consumed) <= bytes);
    ZF_CHECK(consumed >= 0 && consumed <= units);
    if (bytes > 0)
        ZF_CHECK(AD_UTF16_To_EX_MAZOVIA(m.get(), bytes - 1, src, units, &consumed) < bytes);

    const int32_t u8n = UTF16_To_UTF8(nullptr, src, units);
    auto u8 = exact<char>(u8n);
    ZF_CHECK(UTF16_To_UTF8(u8.get(), src, units) == u8n);

    // The terminated forms read up to a 0 unit: give them one.
    std::unique_ptr<uint16_t[]> z(new uint16_t[static_cast<std::size_t>(units) + 1]);
    std::memcpy(z.get(), src, static_cast<std::size_t>(units) * 2);
    z[static_cast<std::size_t>(units)] = 0;
    const int32_t zlen = UTF16strlen(z.get());
    ZF_CHECK(zlen <= units);
    const uint16_t* stop = nullptr;
    const int32_t cp = UTF16_To_CP1250(nullptr, z.get(), nullptr);
    auto c = exact<char>(cp);
    ZF_CHECK(UTF16_To_CP1250(c.get(), z.get(), nullptr) <= cp);
    const int32_t cp_stop = UTF16_To_CP1250(nullptr, z.get(), &stop);
    auto cs = exact<char>(cp_stop);
    UTF16_To_CP1250(cs.get(), z.get(), &stop);
    auto cn = exact<char>(zlen);
    UTF16_NTo_CP1250(cn.get(), z.get(), zlen, &stop);
    auto un = exact<char>(u8n);
    UTF16_NTo_UTF8(un.get(), z.get(), u8n, &stop);
}

void from_cp1250(const std::string& text) {
    const int32_t len = static_cast<int32_t>(std::strlen(text.c_str()));
    auto u16 = exact<uint16_t>(len + 1);
    ZF_CHECK(CP1250_To_UTF16(u16.get(), text.c_str()) == len + 1);
    const char* end = nullptr;
    auto n16 = exact<uint16_t>(len / 2);
    CP1250_NTo_UTF16(n16.get(), text.c_str(), len / 2, &end);
    auto u8 = exact<char>(3 * len + 1);
    const int32_t written = CP1250_To_UTF8(u8.get(), text.c_str());
    ZF_CHECK(written <= 3 * len + 1);
    auto n8 = exact<char>(written - 1);
    CP1250_NTo_UTF8(n8.get(), text.c_str(), written - 1, &end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    // Each reader gets a block of exactly the input's size.
    const int32_t len = static_cast<int32_t>(size);
    auto bytes = exact<char>(len);
    std::memcpy(bytes.get(), data, size);
    from_mazovia(bytes.get(), len);
    from_utf8(bytes.get(), len);
    auto units = exact<uint16_t>(len / 2);
    std::memcpy(units.get(), data, size / 2 * 2);
    from_utf16(units.get(), len / 2);
    from_cp1250(std::string(bytes.get(), size));
    return 0;
}
