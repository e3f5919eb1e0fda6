// Per-user data protection: bytes sealed so that only the same user of this workstation can
// open them again.  They are sealed with AES-256-GCM under a 32-byte key of the user, kept in
// the file "zorva_protect.key" of the system's folder "ZorvaBASE" in the user's data directory; the file is made at the first
// sealing (exclusively, mode 0600) and refused when another user owns it, when group or
// others may read it, when it is a link or when it is not 32 bytes long.  Another user, or a
// copy of the sealed bytes on another account, cannot open them; the same user can.
//
// Sealed form: a 12-byte nonce, the cipher text (as long as the plain bytes), a 16-byte tag.
#pragma once

#include <string>

namespace zplat {

inline constexpr const char* kDataProtectDir = "ZorvaBASE";
inline constexpr const char* kDataProtectKeyFile = "zorva_protect.key";
inline constexpr size_t kDataProtectNonceBytes = 12;
inline constexpr size_t kDataProtectTagBytes = 16;

// The key file's path (native form), "" when the user has no data directory.
std::string data_protect_key_path();

// Seals `plain` into `sealed`, making the key file when there is none.  False with the last
// error set when the key cannot be had or the cipher fails.
[[nodiscard]] bool protect_data(const std::string& plain, std::string& sealed);

// Opens what protect_data sealed.  False (kErrorInvalidData for a damaged or foreign value)
// when it cannot be opened; `plain` is then empty.
[[nodiscard]] bool unprotect_data(const std::string& sealed, std::string& plain);

} // namespace zplat
