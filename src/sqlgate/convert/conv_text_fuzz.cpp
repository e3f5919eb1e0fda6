// The text converters and TextToBinary over any EX_MAZOVIA bytes: every destination length
// from 0 to 40 and a large one, each read continued through every offset it reaches, with
// guard bytes after the destination that must stay untouched.  A read at a length that holds
// any character always makes progress, `written` stays within the destination, and the
// result never claims more than the first read did.
#include "sqlgate/convert/conv_text.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct Target {
    ConverterFn fn;
    int32_t progress; // the least length that holds every character and a terminator
};

const Target kTargets[] = {
    {TextToChar, 2}, {TextToCharUtf8, 4}, {TextToWChar, 4}, {TextToBinary, 1}};

HandleValue statement() {
    static const HandleValue stmt = [] {
        HandleRegistryInit();
        return HandleAlloc(HANDLE_TYPE_STMT);
    }();
    return stmt;
}

void clear_diags(HandleValue stmt) {
    void* record = HandleLock(stmt, 0, 0);
    if (record == nullptr)
        std::abort();
    ClearDiags(record);
    HandleUnlock(static_cast<HandleHeader*>(record)->slot_number);
}

constexpr unsigned char kGuard = 0xA5;

void read_all(const Target& t, const char* text, size_t size, int32_t length, HandleValue stmt) {
    std::unique_ptr<unsigned char[]> dest(new unsigned char[length + 8]);
    int32_t offset = 0;
    int32_t first = -1;
    for (size_t calls = 0; calls <= size + 1; ++calls) {
        std::memset(dest.get(), kGuard, length + 8);
        ConvRequest r{nullptr, stmt, dest.get(), text, length, 0, 0, offset, -1};
        const int32_t result = t.fn(&r);
        for (int32_t i = length; i < length + 8; ++i)
            if (dest[i] != kGuard)
                std::abort();
        if (result < 0 || r.written < 0 || r.written > length)
            std::abort();
        if (r.offset < offset || static_cast<size_t>(r.offset) > size)
            std::abort();
        const int32_t total = result & kConvLengthMask;
        if (first >= 0 && total > first)
            std::abort();
        first = total;
        if ((result & kConvMore) == 0)
            return;
        if (r.offset == offset) {
            if (length >= t.progress)
                std::abort(); // a continued read that can never end
            return;
        }
        offset = r.offset;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;
    const size_t n = strlen(text.get());
    const HandleValue stmt = statement();
    for (const Target& t : kTargets) {
        for (int32_t length = 0; length <= 40; ++length)
            read_all(t, text.get(), n, length, stmt);
        read_all(t, text.get(), n, static_cast<int32_t>(3 * n + 8), stmt);
        clear_diags(stmt);
    }
    return 0;
}
