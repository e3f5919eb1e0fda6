#include "sockhub/threads.h"

namespace shub {

// Context threads are not built yet: every open that asks for one fails.
int begin_net_thread(SockCntx* c) { return c->type == SOCK_L ? 0 : -3; }

} // namespace shub
