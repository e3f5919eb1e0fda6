// What the modules of certkit share: the context record, the reporting rule, the start of
// OpenSSL, blob fields and the guard that keeps C++ failures inside an entry point.
#pragma once

#include "certkit/context.h"

#include "basekit/heap.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

struct CLCntx {
    CLErrorCallback callback;
    void* user;
    EVP_PKEY* private_key;
    EVP_PKEY* public_key;
    X509* certificate;
    int32_t session_key_set;
    uint8_t session_key[16];
};

namespace certkit {

// Keys above this many bytes (8192 bits) are refused everywhere.
constexpr int kMaxKeyBytes = 1024;

// Starts OpenSSL once per process (error texts, ciphers and digests, no configuration file);
// false when it could not be started.
bool start_library();

// Where the reports of one call go: a context's callback, or the log, or (for the key-text
// calls) only a callback given by the caller.
struct Reporter {
    CLErrorCallback callback = nullptr;
    void* user = nullptr;
    bool log = true;

    static Reporter of(const CLCntx* ctx) {
        return ctx ? Reporter{ctx->callback, ctx->user, true} : Reporter{};
    }
    static Reporter callback_only(void* user, CLErrorCallback cb) { return {cb, user, false}; }

    // One report; returns `code`.  An empty text is a plain failure.
    int report(const char* module, int line, int code, const char* text = "") const;
    // The message text of `acr`.
    int report_acr(const char* module, int line, int code, const char* acr) const;
    // One report for each error OpenSSL queued since the call began; returns `code` even when
    // there is none.
    int report_openssl(const char* module, int line, int code) const;
    // Memory ran out: a plain report with `code`, and errno ENOMEM for the caller.
    int no_memory(const char* module, int line, int code = CL_ERR_GENERAL) const;
};

// Holds the OpenSSL error queue of the calling thread for one entry point: errors left by
// earlier calls are dropped at the start, so a report names only this call's; what is left
// at the end is dropped too.
class OpenSslCall {
  public:
    OpenSslCall();
    ~OpenSslCall();
    OpenSslCall(const OpenSslCall&) = delete;
    OpenSslCall& operator=(const OpenSslCall&) = delete;
};

// Runs an entry point's body: a C++ failure becomes status 1 with errno set, and any other
// failure status sets errno (ENOMEM when the body said memory ran out, else EINVAL).
extern thread_local bool out_of_memory;
template <class Body> int entry(Body&& body) noexcept {
    out_of_memory = false;
    int code;
    try {
        code = body();
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
        code = CL_ERR_GENERAL;
    } catch (...) {
        code = CL_ERR_GENERAL;
    }
    if (code != CL_OK)
        errno = (out_of_memory || code == CL_ERR_ALLOC) ? ENOMEM : EINVAL;
    return code;
}

// Blob fields, read and written byte-wise: a blob may come from a packet at any address.
inline uint32_t get_u32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline void put_u32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}
// True when the blob's 8-byte tag is `tag` padded with NULs.
inline bool has_tag(const void* blob, const char* tag) {
    char want[8] = {};
    std::memcpy(want, tag, std::strlen(tag));
    return std::memcmp(blob, want, 8) == 0;
}
inline void put_tag(void* blob, const char* tag) {
    char padded[8] = {};
    std::memcpy(padded, tag, std::strlen(tag));
    std::memcpy(blob, padded, 8);
}

// Frees a key or certificate slot and clears it.
void drop_private_key(CLCntx* ctx);
void drop_public_key(CLCntx* ctx);
void drop_certificate(CLCntx* ctx);

// The calendar fields of an ASN.1 time, in UTC.
struct TimeFields {
    int year, month, day, hour, minute, second;
};
// 0, or 1 with the OpenSSL errors reported.
int decompose_time(const Reporter& rep, const ASN1_TIME* time, TimeFields* out);

// A copy of `n` bytes in a new suite-heap block with a NUL after them; nullptr when the heap
// is exhausted.
char* heap_copy(const void* data, std::size_t n);

// Hands a suite-heap block made for the caller to *out, or frees it when there is no output.
// 0, or 1 reported as exhausted memory when the block could not be made.
template <class T> int give(const Reporter& rep, const char* module, int line, T* made, T** out) {
    if (!made)
        return rep.no_memory(module, line);
    if (out)
        *out = made;
    else
        Afree(made);
    return CL_OK;
}

// Lower-case hexadecimal, two digits a byte, in a new suite-heap block; nullptr when the heap
// is exhausted.
char* hex_text(const void* data, std::size_t n);
// The value of a hexadecimal digit (0-9, A-F, a-f), or -1.
int hex_digit(char c);
// Decodes 2n digits into n bytes; false at a bad digit.
bool hex_decode(const char* text, std::size_t n, uint8_t* out);

// Hands `n` bytes to the caller: with a length output as a heap block of the bytes (never
// NULL) and their count, else as hexadecimal text; with no output at all they are dropped.
// 0, or 1 reported when the heap is exhausted.
int hand_out(const Reporter& rep, const char* module, int line, const void* bytes, std::size_t n,
             char** out, int* length);

} // namespace certkit
