// Fuzz target of the text readers: base64 texts and signature texts, as binary and as
// hexadecimal output, and SHA-1 value texts.
#include "certkit/encoding.h"
#include "certkit/signature_text.h"

#include "basekit/heap.h"

#include <cstdint>
#include <string>

namespace {
void quiet(void*, const char*, int, const char*, int) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CLCntx* ctx = [] {
        CLCntx* c = nullptr;
        CLAllocCntx(nullptr, quiet, &c);
        return c;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    char* out = nullptr;
    int n = 0;
    CLPemToBinary(ctx, text.c_str(), &out, &n);
    Afree(out);
    CLPemToBinary(ctx, text.c_str(), &out, nullptr);
    Afree(out);
    CLSignDataText2Buf(ctx, text.c_str(), &out, &n);
    Afree(out);
    CLSignDataText2Buf(ctx, text.c_str(), &out, nullptr);
    Afree(out);
    CLCheckAndConvertSHA1(ctx, text.c_str(), -1, &out, &n);
    Afree(out);
    CLBinaryToPem(ctx, text.c_str(), -1, &out);
    Afree(out);
    return 0;
}
