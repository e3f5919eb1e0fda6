// The text- and value-reading number, date, time and identifier converters over any input,
// into destinations of every length from 0 to 40 (at least the size of a fixed-size C type)
// followed by guard bytes that must stay untouched; the identifier readers also at every
// offset.  `written` never exceeds the destination, and a success of a text converter leaves
// a terminated text there.
#include "sqlgate/convert/conv_datetime.h"
#include "sqlgate/convert/conv_numbers.h"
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
    int32_t fixed; // the C type's size; 0 for a text result
    int unit;      // 1 or 2 for text results
};

const Target kTargets[] = {
    {TextToTinyInt, 1, 0},      {TextToUTinyInt, 1, 0},     {TextToShort, 2, 0},
    {TextToUShort, 2, 0},       {TextToLong, 4, 0},         {TextToULong, 4, 0},
    {TextToSBigInt, 8, 0},      {TextToUBigInt, 8, 0},      {TextToBit, 1, 0},
    {TextToDouble, 8, 0},       {TextToFloat, 4, 0},        {TextToNumeric, 19, 0},
    {IntToTinyInt, 1, 0},       {IntToUTinyInt, 1, 0},      {IntToShort, 2, 0},
    {IntToUShort, 2, 0},        {IntToLong, 4, 0},          {IntToULong, 4, 0},
    {IntToSBigInt, 8, 0},       {IntToUBigInt, 8, 0},       {IntToDouble, 8, 0},
    {IntToFloat, 4, 0},         {IntToChar, 0, 1},          {IntToWChar, 0, 2},
    {IntTextToChar, 0, 1},      {IntTextToWChar, 0, 2},     {RealTextToChar, 0, 1},
    {RealTextToWChar, 0, 2},    {TextToDate, 6, 0},         {TextToTimestamp, 16, 0},
    {TextToTime, 6, 0},         {TextToInterval, 28, 0},    {TimeTextToTimestamp, 16, 0},
    {MicrosToTimestamp, 16, 0}, {DateToDateStruct, 6, 0},   {DateToTimestamp, 16, 0},
    {DateToChar, 0, 1},         {DateToWChar, 0, 2},        {TimeToTimeStruct, 6, 0},
    {TimeToTimestamp, 16, 0},   {TimeToInterval, 28, 0},    {TimeToChar, 0, 1},
    {TimeToWChar, 0, 2},        {IdentToChar, 0, 1},        {IdentToWChar, 0, 2},
};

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

void one(const Target& t, const char* text, int32_t length, int32_t offset, HandleValue stmt) {
    const int32_t room = length > t.fixed ? length : t.fixed;
    std::unique_ptr<unsigned char[]> dest(new unsigned char[room + 8]);
    std::memset(dest.get(), kGuard, room + 8);
    ConvRequest r{nullptr, stmt, dest.get(), text, length, 2, 16, offset, -1};
    const int32_t result = t.fn(&r);
    for (int32_t i = room; i < room + 8; ++i)
        if (dest[i] != kGuard)
            std::abort();
    if (r.written > room)
        std::abort();
    if (result < -3)
        std::abort();
    if (t.unit != 0 && result >= 0 && r.written > 0) {
        // A text result ends in a terminator inside `written`.
        const unsigned char* end = dest.get() + r.written - t.unit;
        for (int k = 0; k < t.unit; ++k)
            if (end[k] != 0)
                std::abort();
        if (t.fn != IdentToChar && t.fn != IdentToWChar &&
            (result & kConvLengthMask) + t.unit > length && (result & 0x60000000) == 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;
    const HandleValue stmt = statement();
    for (const Target& t : kTargets) {
        const bool ident = t.fn == IdentToChar || t.fn == IdentToWChar;
        for (int32_t length = 0; length <= 40; ++length) {
            for (int32_t offset = 0; offset <= (ident ? 32 : 0); offset += 1)
                one(t, text.get(), length, offset, stmt);
        }
        clear_diags(stmt);
    }
    return 0;
}
