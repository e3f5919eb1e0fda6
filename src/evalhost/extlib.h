// Libraries the logic names: loaded on the workstation, their procedures resolved and called
// with parameters the logic sends one by one (messages 3600 to 3608).  A library is loaded by
// the name the logic gives, or from the host's library cache, into which the logic copies it
// through a placeholder file the host makes.
//
// A library copied into the cache is downloaded code: it loads only when the session's server
// was authenticated by its certificate, or when the user's own policy file lists its SHA-256
// digest.  The policy file is ZORVA_EXTLIB_POLICY, else "zorva/extlib.allow" in the user's
// configuration directory ($XDG_CONFIG_HOME, else $HOME/.config); it counts only as a regular
// file of the user, not a link, writable by nobody else, and holds lines "sha256:" followed by
// 64 hexadecimal digits.  Without either, no placeholder is made.
//
// A procedure is void (int32_t size, void* block) in the platform's C calling convention.  A
// fault inside it is reported to the logic ("EXTLIB_812") and ends the host by the same signal.
//
// Only the host's terminal thread comes here.  Log records carry the source "dll_exec".
#pragma once

#include <cstdint>
#include <string>

#define DLL_MAX_LIBRARIES 2047
#define DLL_BLOCK_BOUND (64u << 20) /* the most a peer may make the host allocate */

// The logic's library messages: true for 3600 to 3608.
bool DllMessageDispatch(uint8_t* message);

// Unloads every library and frees the registry (no road of the host calls it).
void DllRegistryDestroy();

namespace evalhost {
// Whether the policy file lets the library with this SHA-256 digest (64 lower-case
// hexadecimal digits) load; `usable` says whether a policy file counts at all.
bool extlib_policy_allows(const std::string& digest, bool* usable);
// The SHA-256 digest of an open file, in lower-case hexadecimal; empty on a read error.
std::string extlib_digest(int fd);
} // namespace evalhost
