// The start of OpenSSL and the one way every certkit function reports a failure.
#include "certkit/certkit_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "phrasebook/messages.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <mutex>

namespace certkit {

thread_local bool out_of_memory = false;

bool start_library() {
    static std::once_flag once;
    static bool started = false;
    // OPENSSL_init_crypto is itself safe against racing first calls; the flag keeps the
    // answer so later calls cost nothing.
    std::call_once(once, [] {
        started =
            OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_CIPHERS |
                                    OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CONFIG,
                                nullptr) == 1;
    });
    return started;
}

int Reporter::report(const char* module, int line, int code, const char* text) const {
    if (!text)
        text = "";
    if (callback) {
        callback(user, module, line, text, code);
    } else if (log) {
        if (*text)
            SaveToLog(0, "%s(%d) %d %s", module, line, code, text);
        else
            SaveToLog(0, "%s(%d)", module, line);
    }
    return code;
}

int Reporter::report_acr(const char* module, int line, int code, const char* acr) const {
    return report(module, line, code, GetZorvaText(acr));
}

int Reporter::report_openssl(const char* module, int line, int code) const {
    char text[256];
    while (unsigned long e = ERR_get_error()) {
        ERR_error_string_n(e, text, sizeof text);
        report(module, line, code, text);
    }
    return code;
}

int Reporter::no_memory(const char* module, int line, int code) const {
    out_of_memory = true;
    return report(module, line, code);
}

OpenSslCall::OpenSslCall() { ERR_clear_error(); }
OpenSslCall::~OpenSslCall() { ERR_clear_error(); }

void drop_private_key(CLCntx* ctx) {
    EVP_PKEY_free(ctx->private_key);
    ctx->private_key = nullptr;
}
void drop_public_key(CLCntx* ctx) {
    EVP_PKEY_free(ctx->public_key);
    ctx->public_key = nullptr;
}
void drop_certificate(CLCntx* ctx) {
    X509_free(ctx->certificate);
    ctx->certificate = nullptr;
}

char* heap_copy(const void* data, std::size_t n) {
    auto* p = static_cast<char*>(Amalloc(n + 1));
    if (p) {
        if (n)
            std::memcpy(p, data, n);
        p[n] = '\0';
    }
    return p;
}

char* hex_text(const void* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    auto* out = static_cast<char*>(Amalloc(2 * n + 1));
    if (!out)
        return nullptr;
    const auto* b = static_cast<const uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[b[i] >> 4];
        out[2 * i + 1] = digits[b[i] & 15];
    }
    out[2 * n] = '\0';
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hex_decode(const char* text, std::size_t n, uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = uint8_t(hi << 4 | lo);
    }
    return true;
}

int hand_out(const Reporter& rep, const char* module, int line, const void* bytes, std::size_t n,
             char** out, int* length) {
    if (!out) {
        if (length)
            *length = int(n);
        return CL_OK;
    }
    char* block = length ? heap_copy(bytes, n) : hex_text(bytes, n);
    if (!block)
        return rep.no_memory(module, line);
    *out = block;
    if (length)
        *length = int(n);
    return CL_OK;
}

} // namespace certkit
