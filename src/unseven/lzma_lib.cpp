// The LZMA SDK's one-call compression and decompression, over the SDK's encoder and decoder
// compiled into this library.
#include "unseven/extract7z.h"

#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>

#include <cstdlib>

namespace {

void* sdk_alloc(void*, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
void sdk_free(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {sdk_alloc, sdk_free};

} // namespace

extern "C" int LzmaCompress(unsigned char* dest, size_t* dest_len, const unsigned char* src,
                            size_t src_len, unsigned char* out_props, size_t* out_props_size,
                            int level, unsigned dict_size, int lc, int lp, int pb, int fb,
                            int num_threads) noexcept {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = level;
    props.dictSize = dict_size;
    props.lc = lc;
    props.lp = lp;
    props.pb = pb;
    props.fb = fb;
    props.numThreads = num_threads;
    return LzmaEncode(dest, dest_len, src, src_len, &props, out_props, out_props_size, 0, nullptr,
                      &g_alloc, &g_alloc);
}

extern "C" int LzmaUncompress(unsigned char* dest, size_t* dest_len, const unsigned char* src,
                              size_t* src_len, const unsigned char* props,
                              size_t props_size) noexcept {
    ELzmaStatus status;
    return LzmaDecode(dest, dest_len, src, src_len, props, static_cast<unsigned>(props_size),
                      LZMA_FINISH_ANY, &status, &g_alloc);
}
