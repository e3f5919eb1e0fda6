// Launcher replies are outside input: the parser and the requests' handling of replies 150,
// 156 and 157 (with their continuation pieces) must stay inside what arrived whatever the
// lengths, states and continuation ids say.  The first byte picks the request; then each reply
// is a 2-byte length and that many bytes (work header and payload).
#include "termproto/launcher_client.h"
#include "termproto/term_data.h"

#include "basekit/heap.h"
#include "testing/fuzz_env.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

zf::Input* g_input = nullptr;

// The exchange as the socket layer would run it, with the reply taken from the input.
bool replay_exchange(LauncherWorkHeader* header, std::uint32_t*, std::int32_t* result) {
    if (result)
        *result = -19;
    if (!g_input || g_input->left() < 2)
        return false;
    std::size_t n = g_input->byte();
    n |= static_cast<std::size_t>(g_input->byte()) << 8;
    std::string reply = g_input->bytes(n);
    // The reply lands in the request's block, or a larger one when it is longer.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(32 + header->payload_length,
                                                           reply.size()));
    std::memcpy(buffer.data(), reply.data(), reply.size());
    SockRecvInfo info{1, 0, buffer.data(), static_cast<std::uint32_t>(reply.size()), 0};
    LauncherReplyParse(&info);
    LauncherWorkHeader parsed;
    std::memcpy(&parsed, buffer.data(), sizeof parsed);
    bool read = reply.size() >= 32;
    SetLauncherReplyParsed(read);
    if (result)
        *result = 0;
    if (!read)
        return false;
    Afree(header->payload);
    *header = parsed;
    header->owns_payload = header->payload_length != 0;
    return header->code != 2 && header->code != 14;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        SetLauncherExchangeForTests(replay_exchange);
        return AllocTermThreadData() != nullptr;
    }();
    if (!ready)
        return 0;
    zf::Input in(data, size);
    g_input = &in;
    switch (in.byte() % 3) {
    case 0: {
        LoginRecord record{};
        ResultBufor result{};
        if (MsgTRLN_LOGIN(&result, &record)) {
            ZF_CHECK(result.data_length == 0 || result.data != nullptr);
            if (result.data)
                std::memset(result.data, 0, result.data_length);
        }
        ZF_CHECK(record.user_name[31] == '\0');
        FreeResultBufor(&result);
        break;
    }
    case 1:
    case 2: {
        LauncherListBufor list{};
        std::uint32_t argument[2] = {0, 3};
        std::uint8_t ok = data[0] % 3 == 1 ? MsgTRLN_GET_GROUPS(&list, argument)
                                           : MsgTRLN_GET_APPS(&list, argument);
        if (ok && list.data)
            std::memset(list.data, 0, list.data_length);
        FreeGetGroupsBufor(&list);
        break;
    }
    }
    g_input = nullptr;
    return 0;
}
