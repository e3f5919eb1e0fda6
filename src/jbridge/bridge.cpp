#include "jbridge/bridge.h"

#include "termproto/term_data.h"

BridgeContext* GetBridgeContext() noexcept {
    TermThreadData* data = GetTermThreadData();
    return data ? static_cast<BridgeContext*>(data->bridge_context) : nullptr;
}
