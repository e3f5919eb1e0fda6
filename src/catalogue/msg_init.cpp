// The flag initialisers of every variant: only FLAG_IS_RET_TYPE in the header's flags word
// changes.  Read and written byte-wise: a message may sit at any address.
#include <cstddef>

#include "catalogue/msgcat.h"

namespace {

void msgcat_update_flags(void* msg, bool reply) noexcept {
    auto* p = static_cast<unsigned char*>(msg) + offsetof(MsgHeader, flags);
    if (reply)
        p[0] = static_cast<unsigned char>(p[0] | FLAG_IS_RET_TYPE);
    else
        p[0] = static_cast<unsigned char>(p[0] & ~FLAG_IS_RET_TYPE);
}

void msgcat_set_reply_flag(void* msg) noexcept { msgcat_update_flags(msg, true); }
void msgcat_clear_reply_flag(void* msg) noexcept { msgcat_update_flags(msg, false); }

} // namespace

#include "catalogue/msg_init.inc"
