// SHA-1 values in their two forms, and base64 in 64-character lines.
#include "certkit/encoding.h"

#include "certkit/certkit_internal.h"

#include "basekit/heap.h"

#include <openssl/evp.h>

#include <memory>

namespace certkit {
namespace {

const char kModule[] = "certlib/clcode";
#define HERE kModule, __LINE__

constexpr std::size_t kSha1Len = 20;
// The fixed texts of a bad hexadecimal and a bad base64 text, in EX_MAZOVIA.
const char kBadHex[] = "B\x92\x91"
                       "dny hex string";
const char kBadPem[] = "B\x92\x91"
                       "dny pem string";

struct EncodeCtxFree {
    void operator()(EVP_ENCODE_CTX* c) const { EVP_ENCODE_CTX_free(c); }
};
using EncodeCtx = std::unique_ptr<EVP_ENCODE_CTX, EncodeCtxFree>;
struct HeapFree {
    void operator()(void* p) const { Afree(p); }
};

int check_sha1(CLCntx* ctx, const void* value, int length, char** out, int* out_length) {
    Reporter rep = Reporter::of(ctx);
    if (out_length)
        *out_length = int(kSha1Len);
    uint8_t bytes[kSha1Len];
    if (!value || (length != -1 && length != int(kSha1Len)))
        return rep.report_acr(HERE, CL_ERR_SHA1_VALUE, "TA_TXT_BADFORMAT_HASHVALUE");
    if (length == -1) {
        const char* text = static_cast<const char*>(value);
        if (std::strlen(text) != 2 * kSha1Len || !hex_decode(text, kSha1Len, bytes))
            return rep.report_acr(HERE, CL_ERR_SHA1_VALUE, "TA_TXT_BADFORMAT_HASHVALUE");
    } else {
        std::memcpy(bytes, value, kSha1Len);
    }
    return hand_out(rep, HERE, bytes, kSha1Len, out, out_length);
}

int to_base64(CLCntx* ctx, const void* data, int count, char** text) {
    Reporter rep = Reporter::of(ctx);
    if (!data && count != 0)
        return rep.report(HERE, CL_ERR_GENERAL);
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::size_t n = count > 0 ? std::size_t(count) : 0;
    std::unique_ptr<uint8_t, HeapFree> decoded;
    if (count < 0) {
        const char* hex = static_cast<const char*>(data);
        std::size_t len = std::strlen(hex);
        if (len % 2)
            return rep.report(HERE, CL_ERR_HEX_TEXT, kBadHex);
        n = len / 2;
        decoded.reset(static_cast<uint8_t*>(Amalloc(n ? n : 1)));
        if (!decoded)
            return rep.no_memory(HERE);
        if (!hex_decode(hex, n, decoded.get()))
            return rep.report(HERE, CL_ERR_HEX_TEXT, kBadHex);
        bytes = decoded.get();
    }
    // Four characters per three bytes and a line end per 48 bytes, plus the last line's.
    std::size_t cap = (n + 2) / 3 * 4 + n / 48 + 2;
    auto* out = static_cast<char*>(Amalloc(cap + 1));
    if (!out)
        return rep.no_memory(HERE);
    std::size_t used = 0;
    if (n) {
        OpenSslCall call;
        EncodeCtx enc(EVP_ENCODE_CTX_new());
        if (!enc) {
            Afree(out);
            return rep.no_memory(HERE);
        }
        EVP_EncodeInit(enc.get());
        // Pieces that keep each call's output within an int.
        constexpr std::size_t kPiece = 48 * 4096;
        for (std::size_t at = 0; at < n; at += kPiece) {
            int piece = int(n - at < kPiece ? n - at : kPiece), written = 0;
            if (EVP_EncodeUpdate(enc.get(), reinterpret_cast<unsigned char*>(out + used), &written,
                                 bytes + at, piece) != 1) {
                Afree(out);
                return rep.report_openssl(HERE, CL_ERR_GENERAL);
            }
            used += std::size_t(written);
        }
        int written = 0;
        EVP_EncodeFinal(enc.get(), reinterpret_cast<unsigned char*>(out + used), &written);
        used += std::size_t(written);
    }
    out[used] = '\0';
    if (text)
        *text = out;
    else
        Afree(out);
    return CL_OK;
}

int from_base64(CLCntx* ctx, const char* text, char** out, int* length) {
    OpenSslCall call;
    Reporter rep = Reporter::of(ctx);
    if (length)
        *length = 0;
    if (!text)
        return rep.report(HERE, CL_ERR_GENERAL);
    std::size_t len = std::strlen(text);
    std::unique_ptr<uint8_t, HeapFree> bytes(static_cast<uint8_t*>(Amalloc(len / 4 * 3 + 80)));
    EncodeCtx dec(EVP_ENCODE_CTX_new());
    if (!bytes || !dec)
        return rep.no_memory(HERE);
    EVP_DecodeInit(dec.get());
    std::size_t used = 0;
    constexpr std::size_t kPiece = 64;
    for (std::size_t at = 0; at < len; at += kPiece) {
        int piece = int(len - at < kPiece ? len - at : kPiece), written = 0;
        if (EVP_DecodeUpdate(dec.get(), bytes.get() + used, &written,
                             reinterpret_cast<const unsigned char*>(text + at), piece) < 0)
            return rep.report(HERE, CL_ERR_BASE64_TEXT, kBadPem);
        used += std::size_t(written);
    }
    int written = 0;
    if (EVP_DecodeFinal(dec.get(), bytes.get() + used, &written) < 0)
        return rep.report(HERE, CL_ERR_BASE64_TEXT, kBadPem);
    used += std::size_t(written);
    return hand_out(rep, HERE, bytes.get(), used, out, length);
}

} // namespace
} // namespace certkit

using namespace certkit;

extern "C" {

int CLCheckAndConvertSHA1(CLCntx* ctx, const void* value, int length, char** out,
                          int* out_length) ZORVA_NOEXCEPT {
    if (out)
        *out = nullptr;
    return entry([&] { return check_sha1(ctx, value, length, out, out_length); });
}

int CLBinaryToPem(CLCntx* ctx, const void* data, int count, char** text) ZORVA_NOEXCEPT {
    if (text)
        *text = nullptr;
    return entry([&] { return to_base64(ctx, data, count, text); });
}

int CLPemToBinary(CLCntx* ctx, const char* text, char** out, int* length) ZORVA_NOEXCEPT {
    if (out)
        *out = nullptr;
    return entry([&] { return from_base64(ctx, text, out, length); });
}

} // extern "C"
