// Inside cardsign: the name of a chain's trust status.
#pragma once

#include <cstdint>
#include <string>

namespace cardsign {

// "no_error", "is_self_signed" (no error, and the chain is the certificate alone), or the
// names of the first three error bits set, joined by ","; the whole status as "0x%x" when a
// bit without a name is set.
std::string chain_status_text(std::uint32_t error, std::uint32_t info);

} // namespace cardsign
