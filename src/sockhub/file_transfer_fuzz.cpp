// Fuzz target: the file-transfer reply reader of the client over arbitrary replies (length,
// more flag, status and what arrived), and the server's request reader with its reply built
// by a file reader that claims arbitrary lengths.
#include "sockhub/file_transfer.h"
#include "sockhub/packet.h"
#include "testing/fuzz_env.h"

#include <cstring>
#include <vector>

using namespace shub;

namespace {

std::int32_t g_claimed_length = 0;
std::int32_t g_claimed_more = 0;

std::int32_t claiming_reader(const char* name, std::uint32_t, void* destination,
                             std::uint32_t capacity, std::int32_t* length_out,
                             std::int32_t* more_out) {
    ZF_CHECK(capacity == kFtMaxData);
    std::memset(destination, name[0], capacity);
    *length_out = g_claimed_length;
    *more_out = g_claimed_more;
    return 7;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    std::uint32_t received = in.u32();
    std::uint32_t offset = in.u32();
    g_claimed_length = static_cast<std::int32_t>(in.u32());
    g_claimed_more = static_cast<std::int32_t>(in.u32());
    std::string rest = in.rest();

    // The client's buffer holds at most its size of the reply; `received` says how long the
    // reply was, and may be anything a peer's total could be.
    std::vector<std::uint8_t> buf(kFtBuffer, 0xEE);
    std::memcpy(buf.data(), rest.data(), rest.size() < kFtBuffer ? rest.size() : kFtBuffer);
    received %= kMaxMessage + 1;
    FtReply r{};
    std::uint32_t word = 0;
    if (read_ft_reply(buf.data(), received, offset, &r, &word) == FtReplyCheck::ok) {
        ZF_CHECK(r.length <= kFtMaxData);
        ZF_CHECK(kFtReplyHead + static_cast<std::uint64_t>(r.length) <= received);
        ZF_CHECK(r.more == 0 || r.length != 0);
        ZF_CHECK(r.more == 0 || static_cast<std::uint64_t>(offset) + r.length <= 0xFFFFFFFFu);
    }

    // The server: the request as it arrived, exactly its length.
    std::vector<std::uint8_t> msg(rest.begin(), rest.end());
    std::uint32_t at = 0;
    const char* name = nullptr;
    if (read_ft_request(msg.data(), static_cast<std::uint32_t>(msg.size()), &at, &name)) {
        ZF_CHECK(name >= reinterpret_cast<const char*>(msg.data()) + kFtRequestHead);
        ZF_CHECK(std::memchr(name, 0, msg.size() - kFtRequestHead) != nullptr);
        std::vector<std::uint8_t> block(kFtBuffer);
        std::uint32_t n = build_ft_reply(block.data(), at, name, &claiming_reader, nullptr);
        ZF_CHECK(n >= kFtReplyHead && n <= kFtBuffer);
        ZF_CHECK(get32(block.data()) == kFtReplyWord);
        ZF_CHECK(get32(block.data() + 4) == n - kFtReplyHead);
    }
    return 0;
}
