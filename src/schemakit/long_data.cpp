// Long values cut into blocks and put together again.
#include "schemakit/long_data.h"

#include <cstring>

namespace {

void put_le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void next_chunk(strAccLongData* r) {
    if (r->producer)
        r->producer(r, 0);
    else
        r->length = 0;
}

// The current chunk copied into place when it lies inside the value; a damaged or hostile
// block must not write past the buffer sized for the total.
bool copy_chunk(strAccLongData* r, uint8_t* buffer) {
    if (r->position > r->total || r->length > r->total - r->position)
        return false;
    if (r->length)
        std::memcpy(buffer + r->position, r->data, r->length);
    r->position += r->length;
    r->length = 0;
    return true;
}

} // namespace

uint32_t strAccLongData_Size(strAccLongData* r) ZORVA_NOEXCEPT {
    if (!r)
        return 0;
    uint32_t sum = 0;
    if (r->producer) {
        r->producer(r, 1);
        while (r->length) {
            sum += r->length;
            r->producer(r, 0);
        }
    }
    r->total = sum;
    return sum;
}

void strAccLongData_To_Stream(strAccLongData* r, strAccLongDataStream* block,
                              uint32_t capacity) ZORVA_NOEXCEPT {
    if (!r || !block)
        return;
    uint8_t* out = block->head + STRACCLONGDATA_HEAD;
    put_le(block->head, r->total);
    put_le(block->head + 4, r->position);
    uint32_t put = 0;
    do {
        if (r->length) {
            if (static_cast<uint64_t>(put) + r->length > capacity) {
                const uint32_t n = capacity - put;
                std::memcpy(out + put, r->data, n);
                r->data += n;
                r->length -= n;
                r->position += capacity;
                put_le(block->head + 8, capacity);
                return;
            }
            std::memcpy(out + put, r->data, r->length);
            put += r->length;
            r->length = 0;
        }
        next_chunk(r);
        // A chunk-less producer before the end closes the block with what it has.
    } while (r->length && static_cast<uint64_t>(put) + r->position < r->total);
    r->position += put;
    put_le(block->head + 8, put);
}

uint8_t strAccLongData_AllSend(const strAccLongData* r) ZORVA_NOEXCEPT {
    return r && r->position >= r->total;
}

void strAccLongData_From_Stream(const strAccLongDataStream* block,
                                strAccLongData* r) ZORVA_NOEXCEPT {
    if (!block || !r)
        return;
    r->producer = nullptr;
    r->total = get_le(block->head);
    r->position = get_le(block->head + 4);
    r->length = get_le(block->head + 8);
    r->data = block->head + STRACCLONGDATA_HEAD;
}

uint8_t strAccLongData_Load(strAccLongData* r, void* buffer) ZORVA_NOEXCEPT {
    if (!r || !buffer)
        return 0;
    auto* b = static_cast<uint8_t*>(buffer);
    if (r->length && !copy_chunk(r, b))
        return 0;
    if (!r->producer)
        return r->position >= r->total;
    while (r->position < r->total) {
        r->producer(r, 0);
        if (r->length == 0 || !copy_chunk(r, b))
            return 0; // stopped short, or a chunk beyond the value
    }
    return 1;
}
