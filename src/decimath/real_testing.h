// Helpers for the decimal-real tests: writing reals as SIGNEXP:DIGITS, comparing them.
#pragma once

#include "decimath/real.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dm_test {

// "3fff:1500000000000000" -> 1.5 (reserved bytes zero).
inline real R(const std::string& text) {
    real r{};
    r.sign_exp = (uint16_t)std::strtoul(text.substr(0, 4).c_str(), nullptr, 16);
    const std::string d = text.substr(5, 16);
    r.digits_hi = (uint32_t)std::strtoul(d.substr(0, 8).c_str(), nullptr, 16);
    r.digits_lo = (uint32_t)std::strtoul(d.substr(8, 8).c_str(), nullptr, 16);
    return r;
}

inline std::string show(const real& r) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04x:%08x%08x", r.sign_exp, r.digits_hi, r.digits_lo);
    return buf;
}

// Equal values: a zero (exponent 0) matches any zero, everything else field by field.
inline ::testing::AssertionResult same_value(const real& got, const real& want) {
    const bool want_zero = (want.sign_exp & 0x7FFF) == 0;
    const bool ok = want_zero ? (got.sign_exp & 0x7FFF) == 0
                              : got.sign_exp == want.sign_exp && got.digits_hi == want.digits_hi &&
                                    got.digits_lo == want.digits_lo;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << show(got) << ", want " << show(want);
}

// Bytes 0-9 all zero.
inline bool canonical_zero(const real& r) {
    return r.digits_lo == 0 && r.digits_hi == 0 && r.sign_exp == 0;
}

// Restores the library-wide rounding mode and error procedure after a test.
class RealStateTest : public ::testing::Test {
  protected:
    void TearDown() override {
        real_set_rm(5);
        real_set_err_proc(nullptr);
    }
};

} // namespace dm_test
