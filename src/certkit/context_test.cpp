// Contexts, key and certificate loads with their checks, the export of certificates, the
// reporting rule and the calendar fields of certificate times.
#include "certkit/context.h"

#include "certkit/certkit_internal.h"
#include "certkit/certkit_testing.h"

#include "basekit/diag_log_testing.h"
#include "phrasebook/messages.h"
#include "testing/child.h"

#include <openssl/bio.h>
#include <openssl/err.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <iterator>
#include <thread>

using namespace cktest;

namespace {

std::string pem_of(const std::string& path) { return read_file(path); }

bool has_private_key(CLCntx* ctx) {
    // Loading a certificate of the key with the pair check reports 12 without a private key.
    return ctx && ctx->private_key != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Private keys

TEST(ClPrivateKey, LoadsRsaEcAndDsaAndRefusesOtherTypesWhenRsaIsRequired) {
    Pki& pki = Pki::get();
    struct Case {
        std::string path;
        bool rsa;
    } cases[] = {{pki.rsa(2048), true}, {pki.ec(), false}, {pki.dsa(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Context ctx;
        std::string pem = pem_of(c.path);
        EXPECT_EQ(CLLoadPrivateKeyPEM(ctx, pem.c_str(), nullptr, 0), 0);
        EXPECT_TRUE(has_private_key(ctx));
        int size = 0;
        EXPECT_EQ(CLGetKeySize(ctx, &size), 0);
        EXPECT_GT(size, 0);

        int r = CLLoadPrivateKeyPEM(ctx, pem.c_str(), nullptr, CL_KEY_REQUIRE_RSA);
        EXPECT_EQ(r, c.rsa ? 0 : CL_ERR_KEY_TYPE);
        EXPECT_EQ(has_private_key(ctx), c.rsa);
        if (!c.rsa) {
            ASSERT_EQ(ctx.reports.list.size(), 1u);
            EXPECT_EQ(ctx.reports.list[0].code, CL_ERR_KEY_TYPE);
            EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("EVALHOST_762"));
            EXPECT_EQ(CLGetKeySize(ctx, &size), CL_ERR_GENERAL);
        }
    }
}

TEST(ClPrivateKey, A1024ByteKeyLoadsAndALargerOneIsRefusedWith9) {
    Pki& pki = Pki::get();
    Context ctx;
    std::string k8192 = pem_of(pki.rsa(8192));
    ASSERT_EQ(CLLoadPrivateKeyPEM(ctx, k8192.c_str(), nullptr, CL_KEY_REQUIRE_RSA), 0);
    int size = 0;
    EXPECT_EQ(CLGetKeySize(ctx, &size), 0);
    EXPECT_EQ(size, 1024);

    std::string k8200 = pem_of(pki.rsa(8200));
    EXPECT_EQ(CLLoadPrivateKeyPEM(ctx, k8200.c_str(), nullptr, 0), CL_ERR_KEY_TOO_LARGE);
    EXPECT_FALSE(has_private_key(ctx));
    ASSERT_EQ(ctx.reports.list.size(), 1u);
    EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("EVALHOST_761"));
}

TEST(ClPrivateKey, EncryptedKeysNeedTheirPassPhrase) {
    Pki& pki = Pki::get();
    std::string key = pki.rsa(2048);
    ASSERT_EQ(
        pki.sh("openssl pkey -in '" + key + "' -aes-128-cbc -passout pass:s3cret -out enc.pem"), 0);
    ASSERT_EQ(pki.sh("openssl rsa -in '" + key +
                     "' -traditional -des3 -passout pass:s3cret -out "
                     "enc_trad.pem"),
              0);
    for (const char* name : {"enc.pem", "enc_trad.pem"}) {
        SCOPED_TRACE(name);
        std::string pem = pki.text(name);
        Context ctx;
        EXPECT_EQ(CLLoadPrivateKeyPEM(ctx, pem.c_str(), nullptr, 0), CL_ERR_PEM_PRIVATE_KEY);
        EXPECT_EQ(CLLoadPrivateKeyPEM(ctx, pem.c_str(), "wrong", 0), CL_ERR_PEM_PRIVATE_KEY);
        EXPECT_FALSE(ctx.reports.list.empty());
        for (const Report& r : ctx.reports.list)
            EXPECT_EQ(r.code, CL_ERR_PEM_PRIVATE_KEY);
        EXPECT_EQ(CLLoadPrivateKeyPEM(ctx, pem.c_str(), "s3cret", 0), 0);
        EXPECT_TRUE(has_private_key(ctx));
    }
}

TEST(ClPrivateKey, UnreadableTextGivesOneReportPerOpenSslErrorOfThisCallOnly) {
    Context ctx;
    // An error left in the thread's queue by someone else is not this call's.
    ERR_raise_data(ERR_LIB_USER, 77, "stale error");
    EXPECT_EQ(CLLoadPrivateKeyPEM(ctx, "-----BEGIN PRIVATE KEY-----\nAAAA\n", nullptr, 0),
              CL_ERR_PEM_PRIVATE_KEY);
    ASSERT_FALSE(ctx.reports.list.empty());
    for (const Report& r : ctx.reports.list) {
        EXPECT_EQ(r.code, CL_ERR_PEM_PRIVATE_KEY);
        EXPECT_EQ(r.module, "certlib/clcntx");
        EXPECT_EQ(r.text.rfind("error:", 0), 0u) << r.text;
        EXPECT_EQ(r.text.find("stale"), std::string::npos);
    }
    EXPECT_EQ(ERR_peek_error(), 0u);

    ctx.reports.clear();
    EXPECT_EQ(CLLoadPrivateKeyPEM(ctx, nullptr, nullptr, 0), CL_ERR_GENERAL);
    EXPECT_EQ(CLLoadPrivateKeyPEM(nullptr, "x", nullptr, 0), CL_ERR_GENERAL);
    ASSERT_EQ(ctx.reports.list.size(), 1u);
    EXPECT_EQ(ctx.reports.list[0].text, "");
    EXPECT_EQ(errno, EINVAL);
}

// ---------------------------------------------------------------------------------------------
// Slots

TEST(ClSlots, EachLoadClearsWhatItReplaces) {
    Pki& pki = Pki::get();
    std::string key = pem_of(pki.rsa(2048));
    std::string cert = pem_of(pki.self_signed("slots", pki.rsa(2048)));
    ASSERT_EQ(pki.sh("openssl pkey -in '" + pki.rsa(2048) + "' -pubout -out pub.pem"), 0);
    std::string pub = pki.text("pub.pem");

    Context ctx;
    ASSERT_EQ(CLLoadPrivateKeyPEM(ctx, key.c_str(), nullptr, 0), 0);
    ASSERT_EQ(CLLoadCertificatePEM(ctx, 0, cert.c_str()), 0);
    EXPECT_TRUE(ctx.ctx->private_key && ctx.ctx->certificate); // a certificate keeps the key
    ASSERT_EQ(CLLoadPublicKeyPEM(ctx, pub.c_str()), 0);
    EXPECT_TRUE(ctx.ctx->private_key && ctx.ctx->public_key && !ctx.ctx->certificate);
    ASSERT_EQ(CLLoadCertificatePEM(ctx, 0, cert.c_str()), 0);
    ASSERT_EQ(CLLoadPrivateKeyPEM(ctx, key.c_str(), nullptr, 0), 0);
    EXPECT_TRUE(ctx.ctx->private_key && !ctx.ctx->public_key && !ctx.ctx->certificate);

    // A failed load leaves what it cleared empty.
    ASSERT_EQ(CLLoadCertificatePEM(ctx, 0, cert.c_str()), 0);
    EXPECT_EQ(CLLoadCertificatePEM(ctx, 0, "not a certificate"), CL_ERR_PEM_CERTIFICATE);
    EXPECT_TRUE(ctx.ctx->private_key && !ctx.ctx->certificate);

    ctx.ctx->session_key_set = 1;
    EXPECT_EQ(CLClearPKeyAndCert(ctx), 0);
    EXPECT_TRUE(!ctx.ctx->private_key && !ctx.ctx->public_key && !ctx.ctx->certificate);
    EXPECT_EQ(ctx.ctx->session_key_set, 1);
    int size = 0;
    EXPECT_EQ(CLGetKeySize(ctx, &size), CL_ERR_GENERAL);
    EXPECT_EQ(CLClearPKeyAndCert(nullptr), CL_ERR_GENERAL);
}

TEST(ClSlots, KeySizeComesFromThePrivateThenThePublicKeyThenTheCertificate) {
    Pki& pki = Pki::get();
    std::string k1024 = pem_of(pki.rsa(1024));
    std::string cert2048 = pem_of(pki.self_signed("size", pki.rsa(2048)));
    ASSERT_EQ(pki.sh("openssl pkey -in '" + pki.rsa(3072) +
                     "' -pubout -outform DER -out "
                     "pub3072.der"),
              0);
    std::string pub = pki.text("pub3072.der");

    Context ctx;
    int size = 0;
    ASSERT_EQ(CLLoadCertificatePEM(ctx, 0, cert2048.c_str()), 0);
    EXPECT_EQ(CLGetKeySize(ctx, &size), 0);
    EXPECT_EQ(size, 256);
    ASSERT_EQ(CLLoadPublicKeyDER(ctx, pub.data(), int(pub.size())), 0);
    EXPECT_EQ(CLGetKeySize(ctx, &size), 0);
    EXPECT_EQ(size, 384);
    ASSERT_EQ(CLLoadPrivateKeyPEM(ctx, k1024.c_str(), nullptr, 0), 0);
    EXPECT_EQ(CLGetKeySize(ctx, &size), 0);
    EXPECT_EQ(size, 128);
}

TEST(ClPublicKey, BadOrMissingDataIsRefused) {
    Context ctx;
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(CLLoadPublicKeyDER(ctx, junk, sizeof junk), CL_ERR_KEY_TYPE);
    EXPECT_EQ(CLLoadPublicKeyPEM(ctx, "-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n"),
              CL_ERR_KEY_TYPE);
    EXPECT_EQ(CLLoadPublicKeyDER(ctx, junk, 0), CL_ERR_GENERAL);
    EXPECT_EQ(CLLoadPublicKeyDER(ctx, nullptr, 5), CL_ERR_GENERAL);
    EXPECT_EQ(CLLoadPublicKeyPEM(ctx, nullptr), CL_ERR_GENERAL);
    EXPECT_FALSE(ctx.ctx->public_key);
}

// ---------------------------------------------------------------------------------------------
// Certificates

TEST(ClCertificate, LoadsInBothFormsAndExportsWhatOpensslWrites) {
    Pki& pki = Pki::get();
    std::string crt = pki.self_signed("export", pki.ec());
    ASSERT_EQ(pki.sh("openssl x509 -in export.crt -outform PEM -out export.out.pem && "
                     "openssl x509 -in export.crt -outform DER -out export.out.der"),
              0);
    std::string want_pem = pki.text("export.out.pem");
    std::string want_der = pki.text("export.out.der");

    for (int form = 0; form < 2; ++form) {
        Context ctx;
        if (form == 0)
            ASSERT_EQ(CLLoadCertificatePEM(ctx, CL_CERT_REPORT_VALIDITY, pem_of(crt).c_str()), 0);
        else
            ASSERT_EQ(CLLoadCertificateDER(ctx, CL_CERT_REPORT_VALIDITY, want_der.data(),
                                           int(want_der.size())),
                      0);
        HeapPtr<char> pem;
        ASSERT_EQ(CLGetCertificatePEM(ctx, pem.out()), 0);
        EXPECT_EQ(std::string(pem.get()), want_pem);
        HeapPtr<unsigned char> der;
        int n = 0;
        ASSERT_EQ(CLGetCertificateDER(ctx, der.out(), &n), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(der.get()), n), want_der);
        EXPECT_TRUE(ctx.reports.list.empty());
    }
}

TEST(ClCertificate, BadDataAndAMissingCertificateAreReported) {
    Context ctx;
    const unsigned char junk[] = {0x30, 0x82, 0x01};
    EXPECT_EQ(CLLoadCertificateDER(ctx, 0, junk, sizeof junk), CL_ERR_DER_CERTIFICATE);
    EXPECT_EQ(CLLoadCertificateDER(ctx, 0, junk, 0), CL_ERR_GENERAL);
    EXPECT_EQ(CLLoadCertificatePEM(ctx, 0, "-----BEGIN CERTIFICATE-----\nQUJD\n"),
              CL_ERR_PEM_CERTIFICATE);
    ctx.reports.clear();

    char* pem = reinterpret_cast<char*>(1);
    EXPECT_EQ(CLGetCertificatePEM(ctx, &pem), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(pem, nullptr);
    unsigned char* der = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(CLGetCertificateDER(ctx, &der, nullptr), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(der, nullptr);
    ASSERT_EQ(ctx.reports.list.size(), 2u);
    EXPECT_EQ(ctx.reports.list[0].code, CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("TA_TXT_NO_CERTIFICATE"));
}

TEST(ClCertificate, OutsideItsValidityItGives3AndStaysLoaded) {
    Pki& pki = Pki::get();
    std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    int next_year = t.tm_year + 1900 + 1;
    std::string future = std::to_string(next_year) + "0102030405Z";
    std::string later = std::to_string(next_year + 1) + "0102030405Z";
    std::string soon = pki.issued("soon", pki.rsa(2048), future, later);
    std::string gone = pki.issued("gone", pki.rsa(2048), "20200101000000Z", "20211231235959Z");

    struct Case {
        std::string path;
        const char* acr;
        std::string date;
    } cases[] = {
        {soon, "TA_TXT_CERTIFICATE_NOT_VALID_BEFORE", std::to_string(next_year) + "-01-02"},
        {gone, "TA_TXT_CERTIFICATE_NOT_VALID_AFTER", "2021-12-31"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acr);
        std::string pem = pem_of(c.path);
        Context ctx;
        EXPECT_EQ(CLLoadCertificatePEM(ctx, 0, pem.c_str()), CL_ERR_NOT_VALID);
        EXPECT_TRUE(ctx.reports.list.empty());
        EXPECT_TRUE(ctx.ctx->certificate);

        std::string der = read_file(pki.der(c.path));
        EXPECT_EQ(CLLoadCertificateDER(ctx, CL_CERT_REPORT_VALIDITY, der.data(), int(der.size())),
                  CL_ERR_NOT_VALID);
        ASSERT_EQ(ctx.reports.list.size(), 1u);
        const Report& r = ctx.reports.list[0];
        EXPECT_EQ(r.code, CL_ERR_NOT_VALID);
        EXPECT_NE(r.text.find(c.date), std::string::npos) << r.text;
        EXPECT_NE(r.text.find(GetZorvaText(c.acr)), std::string::npos) << r.text;
        HeapPtr<char> out;
        EXPECT_EQ(CLGetCertificatePEM(ctx, out.out()), 0);
    }
}

TEST(ClCertificate, ThePairCheckReportsAMismatchAndTheLoadGoesOn) {
    Pki& pki = Pki::get();
    std::string own = pki.rsa(2048);
    std::string cert = pem_of(pki.self_signed("pair", own));
    std::string other = pem_of(pki.rsa(3072)); // another size
    ASSERT_EQ(pki.sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "
                     "other2048.pem"),
              0);
    std::string other_same_size = pki.text("other2048.pem");

    Context ctx;
    ASSERT_EQ(CLLoadPrivateKeyPEM(ctx, pem_of(own).c_str(), nullptr, 0), 0);
    EXPECT_EQ(CLLoadCertificatePEM(ctx, CL_CERT_CHECK_KEY_PAIR, cert.c_str()), 0);
    EXPECT_TRUE(ctx.reports.list.empty());

    for (const std::string* key : {&other, &other_same_size}) {
        ctx.reports.clear();
        ASSERT_EQ(CLLoadPrivateKeyPEM(ctx, key->c_str(), nullptr, 0), 0);
        EXPECT_EQ(CLLoadCertificatePEM(ctx, CL_CERT_CHECK_KEY_PAIR | CL_CERT_REPORT_VALIDITY,
                                       cert.c_str()),
                  0);
        ASSERT_EQ(ctx.reports.list.size(), 1u);
        EXPECT_EQ(ctx.reports.list[0].code, CL_ERR_KEY_MISMATCH);
        EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("EVALHOST_749"));
        EXPECT_TRUE(ctx.ctx->certificate);
    }

    // Without a private key the check reports 12; the load still succeeds.
    Context bare;
    EXPECT_EQ(CLLoadCertificatePEM(bare, CL_CERT_CHECK_KEY_PAIR, cert.c_str()), 0);
    EXPECT_EQ(bare.reports.codes(), std::vector<int>{CL_ERR_NO_PRIVATE_KEY});
    EXPECT_EQ(bare.reports.list[0].text, GetZorvaText("TA_TXT_NO_PRIVATE_KEY"));
}

// ---------------------------------------------------------------------------------------------
// Reporting and the context itself

TEST(ClReporting, WithoutACallbackReportsGoToTheLog) {
    logtest::LogCapture log(BinaryDir::get(), "report.log");
    CLCntx* ctx = nullptr;
    ASSERT_EQ(CLAllocCntx(nullptr, nullptr, &ctx), 0);
    EXPECT_EQ(CLGetCertificatePEM(ctx, nullptr), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(CLLoadPublicKeyPEM(ctx, nullptr), CL_ERR_GENERAL);
    CLFreeCntx(ctx);
    auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    std::string first = logtest::body(records[0]);
    int line = logtest::place_number(first, "certlib/clcntx");
    EXPECT_GT(line, 0) << first;
    EXPECT_NE(first.find(") 11 " + std::string(GetZorvaText("TA_TXT_NO_CERTIFICATE"))),
              std::string::npos)
        << first;
    // A plain failure names only its place.
    std::string second = logtest::body(records[1]);
    std::size_t close = second.find(')');
    EXPECT_EQ(second.rfind("certlib/clcntx(", 0), 0u) << second;
    ASSERT_NE(close, std::string::npos) << second;
    EXPECT_EQ(second.find_first_not_of("\r\n", close + 1), std::string::npos) << second;
}

TEST(ClContext, FirstCallsRacingFromManyThreadsAllStartTheLibrary) {
    if (!zt::in_child()) {
        // A fresh process, so that these are the process's first calls.
        zt::ChildResult r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    // Made by the openssl command, which starts nothing in this process.
    const std::string pem = read_file(Pki::get().rsa(1024));
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            CLCntx* ctx = nullptr;
            int size = 0;
            if (CLAllocCntx(nullptr, nullptr, &ctx) == 0 &&
                CLLoadPrivateKeyPEM(ctx, pem.c_str(), nullptr, 0) == 0 &&
                CLGetKeySize(ctx, &size) == 0 && size == 128)
                ++ok;
            CLFreeCntx(ctx);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, 8);
}

// The last code reported, kept without allocating: memory is short when it is called.
int g_last_code = -1;
void record_code(void*, const char*, int, const char*, int code) { g_last_code = code; }

TEST(ClContext, AContextThatCannotBeAllocatedGives2) {
#ifdef ZORVA_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under RLIMIT_AS";
#endif
    if (!zt::in_child()) {
        zt::ChildResult r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    CLCntx* ctx = nullptr;
    ASSERT_EQ(CLAllocCntx(nullptr, record_code, &ctx), 0); // OpenSSL is started
    CLFreeCntx(ctx);
    std::string statm = read_file("/proc/self/statm");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = std::strtoull(statm.c_str(), nullptr, 10) * uint64_t(sysconf(_SC_PAGESIZE)) +
                     (uint64_t{16} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    // The heap's blocks of this size run out; nothing else may allocate until the limit goes.
    static void* blocks[1 << 19];
    std::size_t count = 0;
    while (count < std::size(blocks) && (blocks[count] = Amalloc(sizeof(CLCntx))) != nullptr)
        ++count;
    errno = 0;
    int r = CLAllocCntx(nullptr, record_code, &ctx);
    int err = errno;
    for (std::size_t i = 0; i < count; ++i)
        Afree(blocks[i]);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    ASSERT_LT(count, std::size(blocks));
    EXPECT_EQ(r, CL_ERR_ALLOC);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(err, ENOMEM);
    EXPECT_EQ(g_last_code, CL_ERR_ALLOC);
}

TEST(ClContext, StartsEmptyAndReportsToItsCallbackWithItsUserValue) {
    Reports reports;
    CLCntx* ctx = nullptr;
    ASSERT_EQ(CLAllocCntx(&reports, &Reports::callback, &ctx), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->session_key_set, 0);
    EXPECT_FALSE(ctx->private_key || ctx->public_key || ctx->certificate);
    EXPECT_EQ(CLGetKeySize(ctx, nullptr), CL_ERR_GENERAL);
    EXPECT_EQ(reports.codes(), std::vector<int>{CL_ERR_GENERAL});
    CLFreeCntx(ctx);
    CLFreeCntx(nullptr);
    EXPECT_EQ(CLAllocCntx(nullptr, nullptr, nullptr), 0);
}

// ---------------------------------------------------------------------------------------------
// Calendar fields

// The fields as OpenSSL's time printer gives them, read back with the month's abbreviation.
bool printed_fields(const ASN1_TIME* t, certkit::TimeFields* f) {
    BIO* b = BIO_new(BIO_s_mem());
    ASN1_TIME_print(b, t);
    char line[129] = {};
    BIO_gets(b, line, 128);
    BIO_free(b);
    char mon[4] = {};
    if (std::sscanf(line, "%3s %2d %2d:%2d:%2d %4d", mon, &f->day, &f->hour, &f->minute, &f->second,
                    &f->year) != 6)
        return false;
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(mon, months[i]) == 0)
            f->month = i + 1;
    return f->month >= 1;
}

TEST(ClCalendar, TheFieldsEqualThoseOfOpensslsTimePrinter) {
    const char* times[] = {"301231235959Z",   "500101000000Z",   "20491231235959Z",
                           "20500101000000Z", "99991231235959Z", "19700101000000Z",
                           "240229120000Z"};
    for (const char* text : times) {
        SCOPED_TRACE(text);
        ASN1_TIME* t = ASN1_TIME_new();
        ASSERT_EQ(ASN1_TIME_set_string(t, text), 1);
        certkit::TimeFields got{}, want{};
        EXPECT_EQ(certkit::decompose_time(certkit::Reporter{}, t, &got), 0);
        ASSERT_TRUE(printed_fields(t, &want));
        EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second),
                  std::tie(want.year, want.month, want.day, want.hour, want.minute, want.second));
        ASN1_TIME_free(t);
    }
    Reports reports;
    certkit::TimeFields f{};
    EXPECT_EQ(certkit::decompose_time(certkit::Reporter::callback_only(&reports, Reports::callback),
                                      nullptr, &f),
              CL_ERR_GENERAL);
}

TEST(ClLibrary, ExportsExactlyItsOwnNames) {
    std::string out;
    ASSERT_EQ(run(BinaryDir::get().path(),
                  std::string("nm -D --defined-only '") + CERTKIT_LIBRARY +
                      "' | awk '$2 != \"A\" {print $3}' | sed 's/@.*//' | LC_ALL=C sort",
                  &out),
              0);
    std::vector<std::string> want = {
        "CLAllocCntx",
        "CLClearPKeyAndCert",
        "CLExportRC4Key",
        "CLFreeCntx",
        "CLGetCertificateDER",
        "CLGetCertificatePEM",
        "CLGetKeySize",
        "CLLoadCertificateDER",
        "CLLoadCertificatePEM",
        "CLLoadPrivateKeyPEM",
        "CLLoadPublicKeyDER",
        "CLLoadPublicKeyPEM",
        "CLRC4Crypt",
        "CLRC4Key2Text",
        "CLRC4KeyGenerate",
        "CLRC4Text2Key",
        "CLServerRC4KeyCryptedSet",
        "CLHashInit",
        "CLHashName",
        "CLHashUpdate",
        "CLHashGet",
        "CLHashSign",
        "CLHashVerify",
        "CLHashFree",
        "CLVerifySignData",
        "CLSignDataBuf2Text",
        "CLSignDataText2Buf",
        "CLCheckAndConvertSHA1",
        "CLBinaryToPem",
        "CLPemToBinary",
        "CLCertSerialNumber",
        "CLCertDateNotBefore",
        "CLCertDateNotAfter",
        "CLCertSubjectName",
        "CLCertIssuerName",
        "CLCertCommonName",
        "CLCertSHA1",
    };
    ASSERT_EQ(want.size(), 37u);
    std::sort(want.begin(), want.end());
    std::string joined;
    for (const auto& w : want)
        joined += w + "\n";
    EXPECT_EQ(out, joined);
}

} // namespace
