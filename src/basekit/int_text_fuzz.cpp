// DecodeInt32AsMTxt walking a NUL-terminated text number by number, never past its end, and
// CheckInt32AsMTxt's verdict agreeing with the encoder for the numbers it accepts.
#include "basekit/int_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* end = text.c_str() + std::strlen(text.c_str());
    const char* p = text.c_str();
    while (p < end) {
        const char* at = p;
        const int checked = CheckInt32AsMTxt(at);
        const uint32_t value = DecodeInt32AsMTxt(&p);
        if (p <= at || p > end)
            std::abort();
        if (checked > 0) {
            // A number the check accepts is read whole and encodes to a number of its value.
            if (p - at != checked)
                std::abort();
            char again[6];
            const int n = EncodeInt32AsMTxt(again, value);
            const char* q = again;
            if (n < 1 || n > 6 || DecodeInt32AsMTxt(&q) != value || q != again + n)
                std::abort();
        }
    }
    return 0;
}
