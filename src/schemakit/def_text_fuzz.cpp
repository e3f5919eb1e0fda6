// Text tables and language-text blocks over any bytes, looked up through DefOPGet with
// numbers taken from the input: [kind][version, 3 bytes][count of numbers][numbers, 4 bytes
// each][the table's data].
#include "basekit/heap.h"
#include "schemakit/def_layouts.h"
#include "schemakit/def_reader.h"
#include "schemakit/def_records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    static const int kPieces[5] = {15, 16, 19, 21, 42};
    const int piece = kPieces[data[0] % 5];
    const schemakit::def::Version v = DEF_VERSION_CODE(data[1], data[2], data[3]);
    const size_t numbers = data[4];
    size_t at = 5;
    if (size < at + numbers * 4)
        return 0;
    const uint8_t* nums = data + at;
    at += numbers * 4;
    const size_t len = size - at;
    auto* block = static_cast<uint8_t*>(
        std::calloc(1, DEFTEXTTABLE_DATA + len + schemakit::def::kTextTableTail));
    if (!block)
        return 0;
    std::memcpy(block + DEFTEXTTABLE_DATA, data + at, len);
    auto* t = reinterpret_cast<DefTextTable*>(block);
    t->length = static_cast<int32_t>(len);
    uint8_t rec[TDEFLANG_SIZE] = {};
    if (piece == 42)
        schemakit::def::take_language_block(rec, block);
    else
        schemakit::def::prepare_text_table(piece, v, block);
    for (size_t i = 0; i < numbers; ++i) {
        int32_t n;
        std::memcpy(&n, nums + 4 * i, 4);
        (void)std::strlen(DefOPGet(static_cast<DefOP>(n) * 2 + 1, &t->source));
        if (piece == 42) {
            int32_t keys[8];
            DefLangTextGetOffsets(rec, n, keys, 8);
        }
    }
    std::free(block);
    return 0;
}
