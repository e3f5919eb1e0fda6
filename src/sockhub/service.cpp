// Service mode and the time-out settings of stream contexts.
#include "sockhub/net_error.h"
#include "sockhub/registry.h"

using namespace shub;

extern "C" {

void SetOnTimeOutFunc(uint32_t icntx, SockOnTimeOutFunc fOnTimeOut, int32_t periodsec) {
    SockCntx* c = lookup_context(icntx);
    if (c == nullptr || context_proto(c) != ZORVA_TCP_PROTO) {
        report_nofunc(c, 1301);
        return;
    }
    c->timeouts.tcp.fOnTimeOut = fOnTimeOut;
    c->timeouts.tcp.ontimeoutperiodsec = periodsec;
}

} // extern "C"
