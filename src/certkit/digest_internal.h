// The digest handle and the verification rule that the digest calls and the signature texts
// share.
#pragma once

#include "certkit/certkit_internal.h"
#include "certkit/digest.h"
#include "certkit/sha0.h"

#include <openssl/err.h>

#include <algorithm>

struct CLHashCntx {
    int32_t buffered;     // bytes waiting in `buffer`
    uint8_t buffer[8192]; // small updates collect here, so the digest is fed large blocks
    int32_t nid;          // OpenSSL's object number of the digest
    EVP_MD_CTX* md;       // the running digest; NULL for SHA-0
    certkit::Sha0 sha0;   // the running SHA-0
};

namespace certkit {

// OpenSSL's object number of SHA-0.
constexpr int kNidSha0 = 41;

// Verifies a signature with `attempt` (1 verified, 0 not, anything else an error).  An RSA
// signature that does not verify is tried once more with its bytes reversed, which is how
// smart-card services hand them out; `sig` is left in the order that verified.  Other key
// types get one attempt, since their signatures have no fixed byte order.  0 verified, 4 not
// (reported), 1 with the OpenSSL errors reported.
template <class Attempt>
int verify_maybe_reversed(const Reporter& rep, const char* module, int line, EVP_PKEY* key,
                          uint8_t* sig, std::size_t n, Attempt attempt) {
    int v = attempt(sig, n);
    if (v == 0 && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
        // The failed attempt may have queued errors that are no failure of this call.
        ERR_clear_error();
        std::reverse(sig, sig + n);
        v = attempt(sig, n);
        if (v != 1)
            std::reverse(sig, sig + n);
    }
    if (v == 1)
        return CL_OK;
    if (v == 0) {
        ERR_clear_error();
        return rep.report_acr(module, line, CL_ERR_BAD_SIGNATURE, "TA_TXT_BADSIGNATURE");
    }
    return rep.report_openssl(module, line, CL_ERR_GENERAL);
}

} // namespace certkit
