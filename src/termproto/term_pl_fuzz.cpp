// Received batches are outside input: the splitter must stay inside each batch whatever its
// messages' size fields say.
#include "termproto/net_layer.h"
#include "termproto/term_data.h"
#include "termproto/term_pl.h"

#include "platform/event.h"

#include <cstddef>
#include <cstdint>

namespace {

void no_display(char*, std::uint8_t) {}

struct Layer {
    zplat::Event wake{false, false};
    MessageQueue source{};
    MessageQueue destination{};
    Layer() {
        AllocTermThreadData();
        // A display callback, so that administrator messages start no box threads.
        InitProtocolLayer(&wake, no_display);
        QueueInit(&source, 0, false, false);
        QueueInit(&destination, 0, false, true);
    }
    ~Layer() {
        QueueFree(&source);
        QueueFree(&destination);
        CloseProtocolLayer();
        FreeTermThreadData(GetTermThreadData());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Layer layer;
    if (size > MSG_MAX_QUEUE_ENTRY)
        return 0;
    if (QueuePut(&layer.source, data, static_cast<std::uint32_t>(size), false, false) != 0)
        return 0;
    std::uint8_t out = 0;
    SplitReceivedBatch(&layer.destination, &layer.source, &out);
    static std::uint8_t buffer[MSG_MAX_BATCH];
    while (QueueGet(&layer.destination, buffer, sizeof buffer, true, nullptr, nullptr) > 0) {
    }
    return 0;
}
