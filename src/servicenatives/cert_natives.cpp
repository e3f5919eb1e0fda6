// The certificate-store native: every certificate of the user's system stores "ROOT" and then
// "CA" handed to XadesMsgController.appendCert as base64 of its DER encoding.
#include "servicenatives/natives_internal.h"

#include "servicenatives/jni_text.h"

#include "basekit/base64.h"
#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "platform/cards/card_service.h"

#include <cstdint>

using namespace svcjni;
namespace cards = zplat::cards;

namespace {

constexpr char16_t kRootStore[] = u"ROOT";
constexpr char16_t kCaStore[] = u"CA";

// Why a walk ended.
enum class Walk { done, failed, exception };

// Hands every certificate of one store over; `result` becomes -1 for one not handed over.
Walk hand_over(JNIEnv* env, jobject self, const char16_t* name, jint& result) {
    cards::HCERTSTORE store = cards::CertOpenSystemStoreW(0, name);
    if (store == nullptr)
        return Walk::failed;
    Walk walk = Walk::done;
    for (cards::PCCERT_CONTEXT cert = cards::CertEnumCertificatesInStore(store, nullptr);
         cert != nullptr; cert = cards::CertEnumCertificatesInStore(store, cert)) {
        const std::uint64_t n = cert->cbCertEncoded;
        const std::uint64_t size = 4 * ((n + 2) / 3) + 1;
        HeapText text(static_cast<char*>(Amalloc(size)));
        if (!text) {
            SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%llu", static_cast<unsigned long long>(size));
            result = -1;
            continue;
        }
        base64_encode(cert->pbCertEncoded, n, text.get(), size, 0);
        text.get()[size - 1] = 0;
        jmethodID append = object_method(env, self, "appendCert", "(Ljava/lang/String;)V");
        if (append == nullptr || pending(env)) {
            walk = Walk::exception;
            cards::CertFreeCertificateContext(cert);
            break;
        }
        LocalRef<jstring> s(env, env->NewStringUTF(text.get()));
        if (s.get() == nullptr) {
            if (pending(env)) {
                walk = Walk::exception;
                cards::CertFreeCertificateContext(cert);
                break;
            }
            result = -1;
            continue;
        }
        env->CallVoidMethod(self, append, s.get());
        if (pending(env)) {
            walk = Walk::exception;
            cards::CertFreeCertificateContext(cert);
            break;
        }
    }
    cards::CertCloseStore(store, 0);
    return walk;
}

} // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_xades_XadesMsgController_readCerts(
    JNIEnv* env, jobject self) noexcept {
    try {
        jint result = 0;
        for (const char16_t* name : {kRootStore, kCaStore}) {
            switch (hand_over(env, self, name, result)) {
            case Walk::done:
                break;
            case Walk::failed:
            case Walk::exception:
                return -1;
            }
        }
        return result;
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return -1;
    }
}

} // extern "C"
