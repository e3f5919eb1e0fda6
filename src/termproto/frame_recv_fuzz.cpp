// Received frames are outside input: the reader must stay inside each frame and each inflated
// payload whatever the header says, and drop what it cannot read without losing the
// connection.  The input is cut into frames by a 2-byte length prefix.
#include "termproto/frame_transport.h"
#include "termproto/net_layer.h"
#include "termproto/term_data.h"
#include "termproto/term_pl.h"

#include "platform/event.h"
#include "taskgate/taskgate.h"
#include "testing/fuzz_env.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void no_display(char*, std::uint8_t) {}

// A terminal whose connection record is bound to a client context that never connects.
struct Layer {
    zplat::Event wake{false, false};
    std::uint32_t id = 0;
    Layer() {
        AllocTermThreadData();
        InitProtocolLayer(&wake, no_display);
        std::int32_t seconds = 1;
        ImpWaitForAccess();
        UsrOpenSockCntx3(&id, nullptr, nullptr, "127.0.0.1", "tcp:1",
                         reinterpret_cast<std::uintptr_t>(GetTermThreadData()->connection),
                         &seconds, 0, 0, nullptr, 0);
        ImpSignalAccess();
        BindSocketToThread(static_cast<std::int32_t>(id));
    }
    ~Layer() {
        CloseProtocolLayer();
        FreeTermThreadData(GetTermThreadData());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Layer layer;
    static std::uint8_t frame[kFrameMaxSize];
    static std::uint8_t message[MSG_BUFFER_SIZE];
    zf::Input in(data, size);
    while (in.left() >= 2) {
        std::size_t n = in.byte();
        n |= static_cast<std::size_t>(in.byte()) << 8;
        std::string bytes = in.bytes(n < sizeof frame ? n : sizeof frame);
        std::memcpy(frame, bytes.data(), bytes.size());
        SockRecvInfo info{layer.id, 0, frame, static_cast<std::uint32_t>(bytes.size()), 0};
        ImpWaitForAccess();
        RecvFrameFromLog(&info);
        ImpSignalAccess();
        // The terminal's side: acknowledge the delivery and read what it brought.
        EnterDataReceivedCS();
        if (GetLogDataReceived())
            ResetLogDataReceived();
        LeaveDataReceivedCS();
        while (ReceivedMessageCount() > 0) {
            std::int32_t got = GetOneMessageFromLog(message, sizeof message);
            ZF_CHECK(got >= 8 && got <= MSG_MAX_BATCH);
        }
    }
    return 0;
}
