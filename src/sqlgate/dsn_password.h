// The stored form of a data source's password: "ZPWD1:" and the Base64 text of what the
// platform's per-user data protection sealed (the password in UTF-8).  Any other stored value
// is the password itself, so that entries written in plain text keep working.
#pragma once

#include <stdint.h>

constexpr const char* kDsnPasswordPrefix = "ZPWD1:";
// Room for a sealed password of 127 bytes: the prefix and Base64 of 12 + 381 + 16 bytes.
constexpr int32_t kDsnPasswordStoredMax = 560;

// Seals an EX_MAZOVIA password into its stored form in `out` (terminated).  Returns the text's
// length, or -1 when it cannot be sealed or does not fit.
int32_t DsnPasswordSeal(const char* password, char* out, int32_t size) noexcept;

// Turns a stored value (EX_MAZOVIA as the installer read it) into the password in `out`
// (EX_MAZOVIA, terminated, at most size - 1 bytes of whole characters): 1 when it was sealed
// and opened, 0 when it was taken as it stands, -1 when a sealed value cannot be opened
// (another user's key, damaged), `out` then empty.
int32_t DsnPasswordOpen(const char* stored, char* out, int32_t size) noexcept;
