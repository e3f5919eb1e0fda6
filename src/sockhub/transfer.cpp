#include "sockhub/transfer.h"

namespace shub {

void send_final_close(SockCntx*) {}

} // namespace shub
