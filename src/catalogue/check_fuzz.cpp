// The check over any bytes: the input is a message in a buffer of exactly its length.  A number
// outside the catalogue is replaced by a variant the input chooses; the safe entry runs with the
// input's length as capacity, and the variant's own check with the length of the variable area
// the input really has.  Nothing may be read outside the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "catalogue/check.h"
#include "catalogue/msgcat.h"
#include "testing/fuzz_env.h"

namespace {
int g_faults;
void count_fault(const char*) { ++g_faults; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    catalogue::set_fault_sink(count_fault);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(buf.get(), data, size);
    const catalogue::Variant* v = nullptr;
    if (size >= sizeof(MsgHeader)) {
        uint16_t number, flags;
        std::memcpy(&number, buf.get(), 2);
        std::memcpy(&flags, buf.get() + 4, 2);
        v = catalogue::find_variant(number, flags);
        if (v == nullptr) {
            auto all = catalogue::variants();
            v = &all[(buf[0] + 256u * (buf[6] & 3u)) % all.size()];
            std::memcpy(buf.get(), &v->number, 2);
        }
    }
    catalogue::check_message(buf.get(), size);
    if (v != nullptr && size >= v->fixed_size) {
        const auto len = static_cast<int32_t>(size - v->fixed_size);
        catalogue::check_variant(*v, buf.get(), len);
        // The quick check may only say yes to what the exact walk passes, and must not say no
        // to it either.
        ZF_CHECK(catalogue::check_variant_quick(*v, buf.get(), len) ==
                 catalogue::check_variant_exact(*v, buf.get(), len));
    }
    return 0;
}
