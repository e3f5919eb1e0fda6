// The translation over any bytes: the input becomes a message in a buffer of exactly its
// length, its size field set to that length or, when the input asks, to one above the largest
// message (which must leave it unchanged).  A number outside the catalogue's variants with texts is
// replaced by one the input chooses.  The header and the fixed part never change, and a message the
// check accepted before is accepted after.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/check.h"
#include "catalogue/msgcat.h"
#include "testing/fuzz_env.h"

namespace {
void no_fault(const char*) {}

std::vector<const catalogue::Variant*> with_texts() {
    std::vector<const catalogue::Variant*> out;
    for (const catalogue::Variant& v : catalogue::variants())
        if (v.has_texts)
            out.push_back(&v);
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<const catalogue::Variant*> texts = with_texts();
    catalogue::set_fault_sink(no_fault);
    if (size < sizeof(MsgHeader) || size > 65535)
        return 0;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
    std::memcpy(buf.get(), data, size);
    uint16_t number, flags;
    std::memcpy(&number, buf.get(), 2);
    std::memcpy(&flags, buf.get() + 4, 2);
    const catalogue::Variant* v = catalogue::find_variant(number, flags);
    if (v == nullptr || !v->has_texts) {
        v = texts[(buf[0] + 256u * (buf[6] & 3u)) % texts.size()];
        std::memcpy(buf.get(), &v->number, 2);
        flags =
            static_cast<uint16_t>(v->reply ? flags | FLAG_IS_RET_TYPE : flags & ~FLAG_IS_RET_TYPE);
        std::memcpy(buf.get() + 4, &flags, 2);
    }
    const bool lie = (buf[7] & 1) != 0;
    // A size above the largest message: the translation must not trust it.
    const uint16_t claimed = static_cast<uint16_t>(lie ? MSG_MAX_SIZE + 1 + buf[7] : size);
    std::memcpy(buf.get() + 2, &claimed, 2);
    if (lie) {
        // Nothing may change (and nothing be read past the buffer).
        const std::vector<uint8_t> before(buf.get(), buf.get() + size);
        MsgTransToTerminalCodePage(buf.get());
        ZF_CHECK(std::memcmp(before.data(), buf.get(), size) == 0);
        return 0;
    }
    const bool was_ok = catalogue::check_message(buf.get(), size);
    const size_t fixed = std::min<size_t>(size, v->fixed_size);
    const std::vector<uint8_t> head(buf.get(), buf.get() + fixed);
    MsgTransToTerminalCodePage(buf.get());
    ZF_CHECK(std::memcmp(head.data(), buf.get(), fixed) == 0);
    if (was_ok)
        ZF_CHECK(catalogue::check_message(buf.get(), size));
    return 0;
}
