// Fuzz target: the set-up reader of an enciphered session.  An accepted context holding an
// RSA private key answers arbitrary set-up bodies (key blobs of any length and content), and
// a client holding a session key reads arbitrary set-up answers; both then run the session
// cipher over the same bytes as a received packet.
#include "basekit/heap.h"
#include "certkit/session_key.h"
#include "sockhub/contexts.h"
#include "sockhub/packet.h"
#include "sockhub/registry.h"
#include "sockhub/session_setup.h"
#include "sockhub/sockhub.h"
#include "sockhub/works.h"
#include "taskgate/taskgate.h"

#include <cstring>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <string>

using namespace shub;

namespace {

// One key for the whole run, made at start-up: generating one per input would be all the
// fuzzer measured.
std::string server_key_pem() {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    if (key != nullptr && bio != nullptr &&
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* p = nullptr;
        long n = BIO_get_mem_data(bio, &p);
        pem.assign(p, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = WinNetInit(nullptr, -1) == 0;
    static const std::string pem = server_key_pem();
    if (!started || pem.empty() || size < 1)
        return 0;
    bool client = (data[0] & 1) != 0;
    ++data;
    --size;

    ImpWaitForAccess();
    SockCntx* c = make_record();
    if (c != nullptr) {
        c->type = client ? SOCK_C : SOCK_A;
        if (client)
            c->diff.cnt.addr.servport = {1, ZORVA_TCP_PROTO};
        else
            c->diff.act.proto = ZORVA_TCP_PROTO;
        c->ident = 0x0025435A;
        c->opencount = 1;
        CLCntx* cl = nullptr;
        if (CLAllocCntx(nullptr, nullptr, &cl) == 0) {
            c->clcntx = cl;
            if (!client)
                CLLoadPrivateKeyPEM(cl, pem.c_str(), nullptr, CL_KEY_REQUIRE_RSA);
        }
        auto* w = static_cast<SockWork*>(Acalloc(1, sizeof(SockWork)));
        auto* body = static_cast<std::uint8_t*>(Amalloc(size != 0 ? size : 1));
        if (w != nullptr && body != nullptr) {
            if (size != 0)
                std::memcpy(body, data, size);
            w->kind = client ? (WK_REQUEST | WK_SETUP) : (WK_REPLY | WK_SETUP);
            w->data = w->userbuf = body;
            w->size = w->usersize = static_cast<std::uint32_t>(size);
            w->bufflags = WB_OWNED;
            append_work(c, w);
            handle_setup_message(c, w, static_cast<std::uint32_t>(size));
            // Whatever key the answer left is run over the input as a received packet.
            if (c->rc4key != nullptr && size >= kHeaderSize)
                rc4_decipher(body, size, c->rc4key);
        } else {
            Afree(w);
            Afree(body);
        }
        release_context(c);
    }
    ImpSignalAccess();
    return 0;
}
