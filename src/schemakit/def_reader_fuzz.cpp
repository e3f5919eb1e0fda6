// The definition reader over any bytes: the header, every piece in order with its element
// size, the end marker, and everything released, whatever fails on the way.
#include "schemakit/def_reader.h"

#include "basekit/heap.h"
#include "schemakit/def_records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int32_t kSizes[DEF_PIECE_COUNT] = {0,  9,  264, 208, 72, 12, 376, 112, 20,  216, 176, 88,
                                             32, 40, 32,  16,  16, 8,  12,  16,  48,  16,  160, 152,
                                             2,  8,  72,  1,   2,  0,  1,   96,  136, 64,  48,  72,
                                             64, 56, 4,   32,  8,  24, 24,  168, 0};

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
    int errors;
};

int32_t read_input(DefReadState* st, void* dst, int32_t count, int32_t position) {
    auto* s = static_cast<Source*>(st->user_pointer);
    if (position == 0)
        s->at = 0;
    size_t n = s->size - s->at;
    if (n > static_cast<size_t>(count))
        n = static_cast<size_t>(count);
    std::memcpy(dst, s->data + s->at, n);
    s->at += n;
    return static_cast<int32_t>(n);
}

void on_error(DefReadState* st) { static_cast<Source*>(st->user_pointer)->errors++; }
uint8_t accept_all(DefReadState*, const uint8_t*, int32_t, int32_t) { return 1; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Source src{data, size, 0, 0};
    DefReadState st;
    if (InitReadDef(&st, 0, &src, nullptr, on_error, accept_all, read_input, nullptr)) {
        for (int p = 0; p < DEF_PIECE_COUNT && GetStatusReadDef(&st) == 0; ++p) {
            int32_t count = 0;
            void* elems = nullptr;
            GetDefPiece(&count, kSizes[p], &elems, &st);
            if (p == 2 && elems)
                DefReadDone_tDataBase(elems, count);
            if (p == 20 && elems)
                DefReadDone_tFORMName(elems, count);
            if (p == 42 && elems) {
                // Every language block looked up with a few numbers, then released.
                for (int32_t i = 0; i < count; ++i) {
                    uint8_t* rec = static_cast<uint8_t*>(elems) + 24 * static_cast<int64_t>(i);
                    DefLangTextBlock* b;
                    std::memcpy(&b, rec + TDEFLANG_BLOCK, sizeof b);
                    if (!b)
                        continue;
                    for (int32_t n : {-1, 0, 1, 2, 255, 65536})
                        (void)std::strlen(DefOPGet(static_cast<DefOP>(n) * 2 + 1, &b->source));
                    int32_t keys[4];
                    DefLangTextGetOffsets(rec, 0, keys, 4);
                }
                DefReadDone_tDefLang(elems, count);
            }
            if (kSizes[p] == 16 && elems) {
                auto* t = static_cast<DefTextTable*>(elems);
                for (int32_t n : {-1, 0, 1, 2, 3, t->length - 1, t->length, INT32_MAX})
                    (void)std::strlen(DefOPGet(static_cast<DefOP>(n) * 2 + 1, &t->source));
            }
            Afree(elems);
        }
        GetDefPieceEnd(&st);
    }
    if (src.errors > 1)
        std::abort(); // the error function is called once at most
    return 0;
}
