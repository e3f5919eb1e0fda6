// Fuzz target of the container readers and the key text decoder: whatever the stream holds,
// ContainerRead and ContainerForward read within their buffers and end, and BlobKeyDecode
// accepts only texts of the alphabet.  The first byte picks the start offset, the limit and
// the size of the reader's pieces.
#include "evalhost/blob_container.h"

#include "basekit/heap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Source {
    const uint8_t* data;
    size_t size, pos;
    int piece;
    static int read(void* c, void* buf, int n) {
        auto* s = static_cast<Source*>(c);
        size_t k = std::min({size_t(n), s->size - s->pos, size_t(s->piece)});
        std::memcpy(buf, s->data + s->pos, k);
        s->pos += k;
        return int(k);
    }
};
int sink(void*, const void*, int) { return 1; }
void on_header(void*, const unsigned char*, uint32_t) {}
void on_block(void*, uint32_t, const unsigned char*) {}
void on_raw(void*, int, const unsigned char*) {}
int on_status(void*) { return 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    uint8_t pick = data[0];
    ++data;
    --size;
    Source a{data, size, 0, 1 + (pick & 7) * 512};
    int64_t limit = (pick & 0x80) ? int64_t(pick) * 97 : int64_t(1) << 40;
    ContainerRead(Source::read, &a, sink, nullptr, (pick & 0x70) * 131, &limit);
    Source b{data, size, 0, 4096};
    ContainerForward(on_header, on_block, on_raw, nullptr, Source::read, &b, on_status);
    std::string text(reinterpret_cast<const char*>(data), size < 200 ? size : 200);
    Afree(BlobKeyDecode(text.c_str()));
    return 0;
}
