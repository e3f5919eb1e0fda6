// Traditional PKWARE encryption of zip entries: three 32-bit keys stirred by every byte of
// plain text, shared by the reader (decryption) and the writer (encryption).
#pragma once

#include <zlib.h>

#include <cstdint>

namespace archkit {

class PkwareKeys {
  public:
    explicit PkwareKeys(const char* password) {
        table_ = get_crc_table();
        for (const char* p = password; *p; ++p)
            update(static_cast<uint8_t>(*p));
    }
    uint8_t decrypt(uint8_t c) {
        c ^= stream_byte();
        update(c);
        return c;
    }
    uint8_t encrypt(uint8_t c) {
        uint8_t t = stream_byte();
        update(c);
        return c ^ t;
    }
    void decrypt(uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            p[i] = decrypt(p[i]);
    }
    void encrypt(uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            p[i] = encrypt(p[i]);
    }

  private:
    uint32_t crc_step(uint32_t crc, uint8_t b) const {
        return static_cast<uint32_t>(table_[(crc ^ b) & 0xff]) ^ (crc >> 8);
    }
    uint8_t stream_byte() const {
        uint32_t t = (k2_ & 0xffff) | 2;
        return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    }
    void update(uint8_t c) {
        k0_ = crc_step(k0_, c);
        k1_ = (k1_ + (k0_ & 0xff)) * 134775813u + 1;
        k2_ = crc_step(k2_, static_cast<uint8_t>(k1_ >> 24));
    }

    const z_crc_t* table_;
    uint32_t k0_ = 305419896u;
    uint32_t k1_ = 591751049u;
    uint32_t k2_ = 878082192u;
};

// Size of the encryption header in front of an entry's data.
inline constexpr uint32_t kEncryptionHeaderSize = 12;

} // namespace archkit
