// The internet transfer natives of InetMsgController: each copies its Java arguments into an
// InetRequest, runs one transfer of the back end, and lets the back end's callbacks call the
// controller's Java methods on the calling thread.  Texts reach libcurl as the Java side's
// modified UTF-8 bytes, unconverted.  Nothing here logs a URL, a name or a password.
#include "servicenatives/natives_internal.h"

#include "servicenatives/jni_text.h"

#include "basekit/heap.h"
#include "services/inet_transfer.h"

#include <curl/curl.h>

#include <cstring>

using namespace svcjni;

namespace {

struct InetCallbackBinding {
    JNIEnv* env;
    jobject controller;
};

JNIEnv* env_of(InetRequest* r) { return static_cast<InetCallbackBinding*>(r->userData)->env; }
jobject controller_of(InetRequest* r) {
    return static_cast<InetCallbackBinding*>(r->userData)->controller;
}

// A new Java byte array holding `size` bytes; null (with an exception pending or none made).
jbyteArray bytes(JNIEnv* env, const void* data, std::size_t size) {
    if (size > 0x7fffffff)
        return nullptr;
    jbyteArray a = env->NewByteArray(static_cast<jsize>(size));
    if (a == nullptr)
        return nullptr;
    env->SetByteArrayRegion(a, 0, static_cast<jsize>(size), static_cast<const jbyte*>(data));
    if (pending(env)) {
        env->DeleteLocalRef(a);
        return nullptr;
    }
    return a;
}

// An int method "(...)I" of the controller with the arguments; -1 when an exception is pending
// before or after it.
template <class... A> jint call_int(InetRequest* r, const char* name, const char* sig, A... args) {
    JNIEnv* env = env_of(r);
    if (pending(env))
        return -1;
    jmethodID m = object_method(env, controller_of(r), name, sig);
    if (m == nullptr || pending(env))
        return -1;
    const jint answer = env->CallIntMethod(controller_of(r), m, args...);
    return pending(env) ? -1 : answer;
}

int trace_adapter(void*, int kind, char* data, std::size_t size, InetRequest* r) {
    JNIEnv* env = env_of(r);
    if (pending(env))
        return -1;
    jbyteArray a = bytes(env, data, size);
    if (a == nullptr)
        return -1;
    LocalRef<jbyteArray> ref(env, a);
    return call_int(r, "trace_callback", "(I[BI)I", static_cast<jint>(kind), a,
                    static_cast<jint>(r->verbose));
}

// Header and data: the Java answer is the number of bytes taken.
std::size_t bytes_to_java(const char* method, char* data, std::size_t size, std::size_t count,
                          InetRequest* r) {
    const std::size_t n = size * count;
    JNIEnv* env = env_of(r);
    if (pending(env))
        return n == 0 ? 1 : 0;
    jbyteArray a = bytes(env, data, n);
    if (a == nullptr)
        return n == 0 ? 1 : 0;
    LocalRef<jbyteArray> ref(env, a);
    const jint taken = call_int(r, method, "([B)I", a);
    if (taken < 0)
        return n == 0 ? 1 : 0;
    return static_cast<std::size_t>(taken);
}

std::size_t header_adapter(char* data, std::size_t size, std::size_t count, InetRequest* r) {
    return bytes_to_java("write_header_callback", data, size, count, r);
}
std::size_t data_adapter(char* data, std::size_t size, std::size_t count, InetRequest* r) {
    return bytes_to_java("write_data_callback", data, size, count, r);
}

int progress_adapter(InetRequest* r, int64_t dl_total, int64_t dl_now, int64_t ul_total,
                     int64_t ul_now) {
    const jint answer = call_int(r, "progress_callback", "(JJJJ)I", static_cast<jlong>(dl_total),
                                 static_cast<jlong>(dl_now), static_cast<jlong>(ul_total),
                                 static_cast<jlong>(ul_now));
    return answer;
}

std::size_t read_adapter(char* buffer, std::size_t size, std::size_t count, InetRequest* r) {
    const std::size_t n = size * count;
    JNIEnv* env = env_of(r);
    if (pending(env) || n > 0x7fffffff)
        return CURL_READFUNC_ABORT;
    jbyteArray a = env->NewByteArray(static_cast<jsize>(n));
    if (a == nullptr)
        return CURL_READFUNC_ABORT;
    LocalRef<jbyteArray> ref(env, a);
    jint placed = call_int(r, "read_data_callback", "([B)I", a);
    if (placed < 0)
        return CURL_READFUNC_ABORT;
    if (static_cast<std::size_t>(placed) > n)
        placed = static_cast<jint>(n);
    env->GetByteArrayRegion(a, 0, static_cast<jsize>(n), reinterpret_cast<jbyte*>(buffer));
    if (pending(env))
        return CURL_READFUNC_ABORT;
    return static_cast<std::size_t>(placed);
}

void error_adapter(InetRequest* r, int code, int check, const char* url) {
    JNIEnv* env = env_of(r);
    if (pending(env))
        return;
    const char* address = (url != nullptr && *url != 0) ? url : r->url;
    jstring s = nullptr;
    if (address != nullptr) {
        s = env->NewStringUTF(address);
        if (s == nullptr || pending(env))
            return;
    }
    LocalRef<jstring> ref(env, s);
    call_int(r, "error_callback", "(IILjava/lang/String;)I", static_cast<jint>(code),
             static_cast<jint>(check), s);
}

// The copies of one call's texts, freed on every way out.
class Copies {
  public:
    explicit Copies(JNIEnv* env) : env_(env) {}
    ~Copies() {
        for (int i = 0; i < count_; ++i)
            Afree(texts_[i]);
        for (int i = 0; i < header_count_; ++i)
            Afree(headers_[i]);
        Afree(headers_);
    }
    Copies(const Copies&) = delete;
    Copies& operator=(const Copies&) = delete;

    // The modified UTF-8 bytes of `s` in a new block (null for null); false on a pending
    // exception or no memory.
    bool text(jstring s, const char*& out) {
        out = nullptr;
        if (s == nullptr)
            return true;
        char* copy = copy_of(s);
        if (copy == nullptr)
            return false;
        texts_[count_++] = copy;
        out = copy;
        return true;
    }
    bool headers(jobjectArray array, const char* const*& out, int32_t& count) {
        out = nullptr;
        count = 0;
        if (array == nullptr)
            return true;
        const jsize n = env_->GetArrayLength(array);
        if (pending(env_) || n <= 0)
            return !pending(env_);
        headers_ = static_cast<char**>(Amalloc(sizeof(char*) * static_cast<std::size_t>(n)));
        if (headers_ == nullptr)
            return false;
        for (jsize i = 0; i < n; ++i) {
            auto element = static_cast<jstring>(env_->GetObjectArrayElement(array, i));
            if (pending(env_))
                return false;
            headers_[i] = nullptr;
            header_count_ = i + 1;
            if (element == nullptr)
                continue;
            LocalRef<jstring> ref(env_, element);
            headers_[i] = copy_of(element);
            if (headers_[i] == nullptr)
                return false;
        }
        out = headers_;
        count = header_count_;
        return true;
    }

  private:
    char* copy_of(jstring s) {
        JavaBytes b(env_, s);
        if (b.get() == nullptr)
            return nullptr;
        auto* copy = static_cast<char*>(Amalloc(static_cast<std::uint64_t>(b.size()) + 1));
        if (copy == nullptr)
            return nullptr;
        std::memcpy(copy, b.get(), static_cast<std::size_t>(b.size()));
        copy[b.size()] = 0;
        return copy;
    }

    JNIEnv* env_;
    char* texts_[10] = {};
    int count_ = 0;
    char** headers_ = nullptr;
    int header_count_ = 0;
};

// The Java arguments that every transfer native has.
struct Args {
    jstring base, proxy, user, pass, piece2, piece3, ca, cert, key, keypass;
    jobjectArray headers;
    jint trace, auth, timeout, connect_timeout, verify_peer, ftp_utf8, body_size;
    jboolean use_credentials, no_progress, to_file, apply_timeout, apply_connect_timeout,
        apply_verify_peer, apply_ftp_utf8, use_cert, use_key, use_keypass, names_only;
};

using Operation = int (*)(const InetRequest*);

jint transfer(JNIEnv* env, jobject self, const Args& a, Operation op, bool reads) {
    Copies copies(env);
    InetRequest r{};
    const jstring texts[10] = {a.base, a.proxy, a.user, a.pass, a.piece2,
                               a.piece3, a.ca, a.cert, a.key, a.keypass};
    const char** slots[10] = {&r.url,      &r.proxy,      &r.user,     &r.pass,
                              &r.urlParams, &r.urlParams2, &r.certPath, &r.sslCert,
                              &r.sslKey,   &r.sslPasswd};
    for (int i = 0; i < 10; ++i)
        if (!copies.text(texts[i], *slots[i]))
            return -1;
    if (!copies.headers(a.headers, r.headers, r.headerCount))
        return -1;
    InetCallbackBinding binding{env, self};
    r.onVerbose = trace_adapter;
    r.onHeader = header_adapter;
    r.onBody = data_adapter;
    r.onProgress = progress_adapter;
    r.onError = error_adapter;
    r.onUpload = reads ? read_adapter : nullptr;
    r.verbose = a.trace;
    r.timeout = a.timeout;
    r.connectTimeout = a.connect_timeout;
    r.isTimeout = a.apply_timeout;
    r.isConnectTimeout = a.apply_connect_timeout;
    r.authType = static_cast<uint32_t>(a.auth);
    r.sslVerifyPeer = static_cast<uint32_t>(a.verify_peer);
    r.ftpOptsUtf8 = static_cast<uint32_t>(a.ftp_utf8);
    r.dataSize = a.body_size;
    r.auth = a.use_credentials;
    r.noProgress = a.no_progress;
    r.toFile = a.to_file;
    r.isSSLVerifyPeer = a.apply_verify_peer;
    r.isFtpOptsUtf8 = a.apply_ftp_utf8;
    r.isSSLCert = a.use_cert;
    r.isSSLKey = a.use_key;
    // The key password belongs to a client certificate: without one it is not applied.
    r.isSSLPasswd = a.use_keypass && a.cert != nullptr;
    r.nlst = a.names_only;
    r.userData = &binding;
    return op(&r);
}

} // namespace

extern "C" {

#define INET_COMMON_PARAMS                                                                         \
    jstring base, jstring proxy, jstring user, jstring pass, jstring piece2, jstring piece3,       \
        jstring ca, jstring cert, jstring key, jstring keypass, jobjectArray headers, jint trace,  \
        jint auth, jint timeout, jint connect_timeout, jint verify_peer, jint ftp_utf8
#define INET_FLAG_PARAMS                                                                           \
    jboolean use_credentials, jboolean no_progress, jboolean to_file, jboolean apply_timeout,      \
        jboolean apply_connect_timeout, jboolean apply_verify_peer, jboolean apply_ftp_utf8,       \
        jboolean use_cert, jboolean use_key, jboolean use_keypass
#define INET_ARGS(size, names)                                                                     \
    Args{base,        proxy,         user,       pass,           piece2,          piece3,          \
         ca,          cert,          key,        keypass,        headers,         trace,           \
         auth,        timeout,       connect_timeout, verify_peer, ftp_utf8,      size,            \
         use_credentials, no_progress, to_file,  apply_timeout,  apply_connect_timeout,            \
         apply_verify_peer, apply_ftp_utf8, use_cert, use_key,   use_keypass,     names}

#define INET_NATIVE(name) Java_pl_kestrovane_kolvo_inet_InetMsgController_##name

JNIEXPORT jint JNICALL INET_NATIVE(j_1http_1get)(JNIEnv* env, jobject self, INET_COMMON_PARAMS,
                                                  INET_FLAG_PARAMS) noexcept {
    return transfer(env, self, INET_ARGS(0, JNI_FALSE), InetHttpGet, false);
}

#define INET_BODY_NATIVE(name, op, reads)                                                          \
    JNIEXPORT jint JNICALL INET_NATIVE(name)(JNIEnv * env, jobject self, INET_COMMON_PARAMS,       \
                                             jint body_size, INET_FLAG_PARAMS) noexcept {          \
        return transfer(env, self, INET_ARGS(body_size, JNI_FALSE), op, reads);                    \
    }
INET_BODY_NATIVE(j_1http_1post, InetHttpPost, true)
INET_BODY_NATIVE(j_1http_1put, InetHttpPut, true)
INET_BODY_NATIVE(j_1http_1delete, InetHttpDelete, true)
INET_BODY_NATIVE(j_1http_1options, InetHttpOptions, true)
INET_BODY_NATIVE(j_1ftp_1get, InetFtpGet, false)
INET_BODY_NATIVE(j_1ftp_1put, InetFtpPut, true)

JNIEXPORT jint JNICALL INET_NATIVE(j_1ftp_1dir)(JNIEnv* env, jobject self, INET_COMMON_PARAMS,
                                                 jint body_size, INET_FLAG_PARAMS,
                                                 jboolean names_only) noexcept {
    return transfer(env, self, INET_ARGS(body_size, names_only), InetFtpDir, false);
}

JNIEXPORT jint JNICALL INET_NATIVE(j_1init_1curl)(JNIEnv*, jobject) noexcept {
    return InetGlobalInit();
}

} // extern "C"
