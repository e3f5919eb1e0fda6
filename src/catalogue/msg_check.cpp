// The check entry points of every variant: its generated quick check, and the generic exact
// walk over its description when the quick check cannot accept the message.
#include "catalogue/check.h"
#include "catalogue/check_quick.h"
#include "catalogue/msgcat.h"

namespace catalogue::quick {
#include "catalogue/msg_quick.inc"
} // namespace catalogue::quick

#include "catalogue/msg_check.inc"
