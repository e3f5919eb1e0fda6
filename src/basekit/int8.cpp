// The int8 helpers.  Sums and products are formed on the unsigned type, where wrapping modulo
// 2^64 is defined.
#include "basekit/int8.h"

namespace {

inline int8 wrap(uint64_t v) { return static_cast<int8>(v); }
inline uint64_t bits(int8 v) { return static_cast<uint64_t>(v); }
inline int sign_of(int8 a, int8 b) { return a > b ? 1 : a < b ? -1 : 0; }

} // namespace

int8* int8CastInt(int8* x, int i) noexcept {
    *x = i;
    return x;
}

int8* int8Mul(int8* x, int i, int j) noexcept {
    *x = int8{i} * int8{j};
    return x;
}

int8* int8AddInt(int8* x, int i) noexcept {
    *x = wrap(bits(*x) + bits(i));
    return x;
}

int8* int8Add(int8* x, const int8* y) noexcept {
    *x = wrap(bits(*x) + bits(*y));
    return x;
}

int8* int8Sub(int8* x, const int8* y) noexcept {
    *x = wrap(bits(*x) - bits(*y));
    return x;
}

int8* int8Neg(int8* x) noexcept {
    *x = wrap(0 - bits(*x));
    return x;
}

int8* int8MulInt4(int8* x, int i) noexcept {
    *x = wrap(bits(*x) * bits(i));
    return x;
}

int8* int8MulInt8(int8* x, const int8* y) noexcept {
    *x = wrap(bits(*x) * bits(*y));
    return x;
}

int8* int8DivInt4(int8* x, int i) noexcept {
    *x /= i;
    return x;
}

int8* int8DivInt8(int8* x, const int8* y) noexcept {
    *x /= *y;
    return x;
}

int int8DivAndModInt4(int8* x, int i) noexcept {
    int8 old = *x;
    *x = old / i;
    return static_cast<int>(old % i);
}

int8* int8DivAndModInt8(int8* x, int8* y) noexcept {
    int8 a = *x, b = *y;
    *x = a / b;
    *y = a % b;
    return x;
}

int64_t int8Div(const int8* x, uint32_t u) noexcept { return *x / int8{u}; }

int int8Mod(const int8* x, uint32_t u) noexcept {
    return static_cast<int>(static_cast<uint32_t>(*x % int8{u}));
}

int64_t int8RShift(const int8* x, uint32_t u) noexcept { return *x >> (u & 63); }

int int8Cmp(const int8* x, const int8* y) noexcept { return sign_of(*x, *y); }
int int8CmpInt(const int8* x, int i) noexcept { return sign_of(*x, i); }
int int8CmpZero(const int8* x) noexcept { return sign_of(*x, 0); }
