// Procedures the logic may call in a workstation library, for the host's tests: each takes the
// parameter block's size and address and writes its result into the block's first bytes.
#include <cstdint>
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) void add_ints(int32_t, void* block) {
    auto* b = static_cast<uint8_t*>(block);
    int32_t x, y;
    std::memcpy(&x, b + 8, 4);
    std::memcpy(&y, b + 12, 4);
    const int32_t sum = x + y;
    std::memcpy(b, &sum, 4);
}

__attribute__((visibility("default"))) void half(int32_t, void* block) {
    auto* b = static_cast<uint8_t*>(block);
    double v;
    std::memcpy(&v, b + 8, 8);
    v /= 2;
    std::memcpy(b, &v, 8);
}

// The text parameter at +8 and the byte array at +16 joined, as a text of its own.
__attribute__((visibility("default"))) void join(int32_t size, void* block) {
    static char out[256];
    auto* b = static_cast<uint8_t*>(block);
    const char* text;
    const char* bytes;
    std::memcpy(&text, b + 8, sizeof text);
    std::memcpy(&bytes, b + 16, sizeof bytes);
    std::strncpy(out, text, 100);
    out[100] = 0;
    std::strncat(out, bytes, 100);
    const char* p = size >= 24 ? out : "short";
    std::memcpy(b, &p, sizeof p);
}

__attribute__((visibility("default"))) void long_text(int32_t, void* block) {
    static const char text[] = "abcdefghijklmnopqrstuvwxyz";
    const char* p = text;
    std::memcpy(block, &p, sizeof p);
}

__attribute__((visibility("default"))) void write_null(int32_t, void*) {
    *static_cast<volatile int*>(nullptr) = 1;
}

__attribute__((visibility("default"))) void divide_by_zero(int32_t size, void* block) {
    volatile int32_t zero = size - size;
    volatile int32_t r = 7 / zero;
    std::memcpy(block, const_cast<int32_t*>(&r), 4);
}

} // extern "C"
