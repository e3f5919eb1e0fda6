#include "sockhub/contexts.h"

namespace shub {

bool close_every_context(int) { return true; }

} // namespace shub
