// The transfers: one easy handle per call, the options of the request in a fixed order (the
// first that fails ends the setting and is reported), the transfer, the response code.
#include "services/inet_transfer.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kSource[] = "t/cliinet";
constexpr char kOptsUtf8[] = "OPTS UTF8 ON";
constexpr long kMaxRedirections = 20;

enum Op : unsigned {
    kGet = 1,
    kPost = 2,
    kPut = 4,
    kDelete = 8,
    kOptions = 16,
    kFtpGet = 32,
    kFtpPut = 64,
    kFtpDir = 128,
    kHttp = kGet | kPost | kPut | kDelete | kOptions,
    kFtp = kFtpGet | kFtpPut | kFtpDir,
};

bool given(const char* s) { return s && *s; }
const char* text(const char* s) { return s ? s : ""; }

// The caller's operations take the record; libcurl hands back the pointer it was given.
InetRequest* record_of(void* p) { return static_cast<InetRequest*>(p); }

int debug_trampoline(CURL* handle, curl_infotype kind, char* data, size_t size, void* p) {
    InetRequest* r = record_of(p);
    return r->onVerbose ? r->onVerbose(handle, static_cast<int>(kind), data, size, r) : 0;
}
size_t header_trampoline(char* data, size_t size, size_t count, void* p) {
    InetRequest* r = record_of(p);
    return r->onHeader ? r->onHeader(data, size, count, r) : size * count;
}
size_t body_trampoline(char* data, size_t size, size_t count, void* p) {
    InetRequest* r = record_of(p);
    return r->onBody ? r->onBody(data, size, count, r) : size * count;
}
size_t read_trampoline(char* buffer, size_t size, size_t count, void* p) {
    InetRequest* r = record_of(p);
    return r->onUpload ? r->onUpload(buffer, size, count, r) : 0;
}
int progress_trampoline(void* p, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                        curl_off_t ulnow) {
    InetRequest* r = record_of(p);
    return r->onProgress ? r->onProgress(r, dltotal, dlnow, ultotal, ulnow) : 0;
}

// A text of the suite heap that is cleared before it is given back (it may hold credentials).
struct SecretText {
    char* p = nullptr;
    std::size_t size = 0;
    ~SecretText() {
        if (p) {
            volatile char* v = p;
            for (std::size_t i = 0; i < size; ++i)
                v[i] = 0;
            Afree(p);
        }
    }
    bool make(std::size_t n) {
        p = static_cast<char*>(Amalloc(n));
        size = p ? n : 0;
        return p != nullptr;
    }
};

// The FTP download's URL test: 0, or the check code.
int url_check(const char* url) {
    if (!*url)
        return 0;
    const char* scheme = std::strstr(url, "://");
    bool has_path = scheme && std::strchr(scheme + 3, '/');
    bool ends_in_slash = url[std::strlen(url) - 1] == '/';
    if (ends_in_slash)
        return has_path ? INET_CHECK_URL_IS_DIRECTORY : INET_CHECK_URL_WITHOUT_PATH;
    return has_path ? 0 : INET_CHECK_URL_WITHOUT_PATH;
}

class Transfer {
  public:
    Transfer(const InetRequest* r, Op op) : r_(const_cast<InetRequest*>(r)), op_(op) {}
    ~Transfer() {
        curl_slist_free_all(headers_);
        curl_slist_free_all(quote_);
        if (body_) {
            Afree(body_);
        }
        if (h_)
            curl_easy_cleanup(h_);
    }
    int run();

  private:
    bool on(unsigned ops) const { return (op_ & ops) != 0; }
    // Sets one option while nothing has failed; the first failure is logged and kept.
    template <class T> void set(CURLoption option, T value) {
        if (code_ != CURLE_OK)
            return;
        code_ = curl_easy_setopt(h_, option, value);
        if (code_ != CURLE_OK)
            SaveToLogFFrm(0, kSource, __LINE__, "%d", static_cast<int>(code_));
    }
    bool set_url();
    void take_body();
    void report(CURLcode code, int check, const char* url) {
        if (r_->onError)
            r_->onError(r_, static_cast<int>(code), check, url);
    }

    InetRequest* r_;
    Op op_;
    CURL* h_ = nullptr;
    CURLcode code_ = CURLE_OK;
    curl_slist* headers_ = nullptr;
    curl_slist* quote_ = nullptr;
    char* body_ = nullptr;
    SecretText url_;
};

// Row 6 and, for the download, row 7: false when the URL check refused the URL.
bool Transfer::set_url() {
    const char* parts[3] = {text(r_->url), text(r_->urlParams), text(r_->urlParams2)};
    std::size_t n = 0;
    for (const char* p : parts)
        n += std::strlen(p);
    if (!url_.make(n + 2)) {
        code_ = CURLE_OUT_OF_MEMORY;
        return true;
    }
    url_.p[0] = '\0';
    for (const char* p : parts)
        std::strcat(url_.p, p);
    if (op_ == kFtpDir && n > 0 && url_.p[n - 1] != '/')
        std::strcat(url_.p, "/");
    set(CURLOPT_URL, url_.p);
    if (op_ == kFtpGet && code_ == CURLE_OK) {
        if (int check = url_check(url_.p)) {
            report(code_, check, url_.p);
            return false;
        }
    }
    return true;
}

// Row 15: the DELETE and OPTIONS body, taken by one onUpload call even after an option failed
// (the caller expects that call); the size declared is what was delivered.
void Transfer::take_body() {
    if (r_->dataSize < 1)
        return;
    body_ = static_cast<char*>(Amalloc(static_cast<uint64_t>(r_->dataSize) + 1));
    if (!body_) {
        if (code_ == CURLE_OK)
            code_ = CURLE_OUT_OF_MEMORY;
        return;
    }
    size_t got = r_->onUpload ? r_->onUpload(body_, static_cast<size_t>(r_->dataSize), 1, r_) : 0;
    if (got > static_cast<size_t>(r_->dataSize))
        got = 0; // more than there was room for: nothing sane was delivered
    set(CURLOPT_POSTFIELDSIZE, static_cast<long>(got));
    set(CURLOPT_POSTFIELDS, body_);
}

int Transfer::run() {
    if (on(kFtp)) {
        quote_ = curl_slist_append(nullptr, kOptsUtf8);
        if (!quote_)
            return 0;
    }
    h_ = curl_easy_init();
    if (!h_)
        return 0;

    if (r_->verbose >= 0) { // 1
        set(CURLOPT_DEBUGFUNCTION, debug_trampoline);
        set(CURLOPT_DEBUGDATA, static_cast<void*>(r_));
        set(CURLOPT_VERBOSE, 1L);
    }
    if (r_->isTimeout && r_->timeout >= 0) // 2
        set(CURLOPT_TIMEOUT, static_cast<long>(r_->timeout));
    if (r_->isConnectTimeout && r_->connectTimeout >= 0) // 3
        set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(r_->connectTimeout));
    // libcurl must not touch signal handlers: the transfers run inside multi-threaded hosts (a
    // JVM owns SIGPIPE and checks that nobody changes it).
    set(CURLOPT_NOSIGNAL, 1L); // 4
    if (on(kHttp)) {           // 5
        for (int32_t i = 0; r_->headers && i < r_->headerCount && code_ == CURLE_OK; ++i) {
            if (!r_->headers[i])
                continue;
            curl_slist* grown = curl_slist_append(headers_, r_->headers[i]);
            if (!grown)
                code_ = CURLE_OUT_OF_MEMORY;
            else
                headers_ = grown;
        }
        set(CURLOPT_HTTPHEADER, headers_);
        set(CURLOPT_ACCEPT_ENCODING, "");
    }
    if (code_ == CURLE_OK && !set_url()) // 6, 7
        return 0;
    if (r_->proxy) // 8
        set(CURLOPT_PROXY, r_->proxy);
    if (on(kGet)) // 9
        set(CURLOPT_HTTPGET, 1L);
    if (r_->auth && code_ == CURLE_OK) { // 10
        set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(r_->authType));
        SecretText userpwd;
        std::size_t n = std::strlen(text(r_->user)) + std::strlen(text(r_->pass)) + 2;
        if (!userpwd.make(n)) {
            code_ = CURLE_OUT_OF_MEMORY;
        } else {
            std::snprintf(userpwd.p, n, "%s:%s", text(r_->user), text(r_->pass));
            set(CURLOPT_USERPWD, userpwd.p); // libcurl keeps its own copy
        }
    }
    if (on(kGet)) { // 11
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, kMaxRedirections);
        set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
    }
    if (on(kFtp)) // 12
        set(CURLOPT_REDIR_PROTOCOLS_STR, "ftp,ftps");
    if (on(kFtp) && r_->isFtpOptsUtf8 && r_->ftpOptsUtf8) // 13
        set(CURLOPT_QUOTE, quote_);
    if (on(kPost | kPut)) { // 14
        set(CURLOPT_READFUNCTION, read_trampoline);
        set(CURLOPT_HEADERFUNCTION, header_trampoline);
        set(CURLOPT_READDATA, static_cast<void*>(r_));
        if (op_ == kPost)
            set(CURLOPT_POSTFIELDSIZE, static_cast<long>(r_->dataSize));
        else
            set(CURLOPT_INFILESIZE, static_cast<long>(r_->dataSize));
    }
    if (on(kDelete | kOptions)) // 15
        take_body();
    if (on(kGet | kDelete | kOptions)) // 16
        set(CURLOPT_HEADERFUNCTION, header_trampoline);
    if (on(kHttp)) { // 17
        set(CURLOPT_WRITEFUNCTION, body_trampoline);
        set(CURLOPT_HEADERDATA, static_cast<void*>(r_));
        set(CURLOPT_WRITEDATA, static_cast<void*>(r_));
    }
    if (op_ == kPost) // 18
        set(CURLOPT_POST, 1L);
    if (op_ == kPut)
        set(CURLOPT_UPLOAD, 1L); // the PUT request
    if (on(kFtpGet | kFtpDir)) { // 19
        set(CURLOPT_WRITEFUNCTION, body_trampoline);
        set(CURLOPT_WRITEDATA, static_cast<void*>(r_));
    }
    if (op_ == kFtpPut) { // 20
        set(CURLOPT_READFUNCTION, read_trampoline);
        set(CURLOPT_READDATA, static_cast<void*>(r_));
        set(CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
        set(CURLOPT_UPLOAD, 1L);
    }
    // 21: without an operation of the caller's, libcurl's own meter would write to stderr.
    if (!r_->noProgress && r_->onProgress) {
        set(CURLOPT_XFERINFOFUNCTION, progress_trampoline);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(r_));
        set(CURLOPT_NOPROGRESS, 0L);
    }
    if (given(r_->certPath)) // 22
        set(CURLOPT_CAINFO, r_->certPath);
    if (r_->isSSLVerifyPeer) // 23
        set(CURLOPT_SSL_VERIFYPEER, r_->sslVerifyPeer ? 1L : 0L);
    if (r_->isSSLCert && given(r_->sslCert)) // 24
        set(CURLOPT_SSLCERT, r_->sslCert);
    if (r_->isSSLKey && given(r_->sslKey)) // 25
        set(CURLOPT_SSLKEY, r_->sslKey);
    if (r_->isSSLPasswd && r_->sslCert && given(r_->sslPasswd)) // 26
        set(CURLOPT_KEYPASSWD, r_->sslPasswd);
    if (op_ == kDelete) // 27
        set(CURLOPT_CUSTOMREQUEST, "DELETE");
    if (op_ == kOptions)
        set(CURLOPT_CUSTOMREQUEST, "OPTIONS");
    if (op_ == kFtpDir && r_->nlst) // 28
        set(CURLOPT_DIRLISTONLY, 1L);

    int result = 0;
    if (code_ == CURLE_OK)
        code_ = curl_easy_perform(h_);
    if (code_ == CURLE_OK) {
        long response = 0;
        code_ = curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &response);
        if (code_ == CURLE_OK)
            result = static_cast<int>(response);
    }
    if (code_ != CURLE_OK) {
        char* effective = nullptr;
        if (curl_easy_getinfo(h_, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK)
            effective = nullptr;
        report(code_, 0, effective);
    }
    return result;
}

int transfer(const InetRequest* r, Op op) {
    if (!r)
        return 0;
    try {
        return Transfer(r, op).run();
    } catch (...) {
        return 0;
    }
}

} // namespace

extern "C" int InetGlobalInit(void) noexcept {
    return static_cast<int>(curl_global_init(CURL_GLOBAL_ALL));
}
extern "C" int InetHttpGet(const InetRequest* r) noexcept { return transfer(r, kGet); }
extern "C" int InetHttpPost(const InetRequest* r) noexcept { return transfer(r, kPost); }
extern "C" int InetHttpPut(const InetRequest* r) noexcept { return transfer(r, kPut); }
extern "C" int InetHttpDelete(const InetRequest* r) noexcept { return transfer(r, kDelete); }
extern "C" int InetHttpOptions(const InetRequest* r) noexcept { return transfer(r, kOptions); }
extern "C" int InetFtpGet(const InetRequest* r) noexcept { return transfer(r, kFtpGet); }
extern "C" int InetFtpPut(const InetRequest* r) noexcept { return transfer(r, kFtpPut); }
extern "C" int InetFtpDir(const InetRequest* r) noexcept { return transfer(r, kFtpDir); }
