// Certificate attributes against what `openssl x509` prints of the same certificates.
#include "certkit/cert_attr.h"

#include "certkit/certkit_testing.h"

#include "phrasebook/messages.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <sstream>

using namespace cktest;

namespace {

// The subject fixtures: two O values and Polish letters, stored as UTF8String ("utf8only")
// or, where Latin-1 does not reach, as BMPString ("default").
const char kPolish[] = "Zażółć gęślą jaźń";

std::string polish_cert(const std::string& mask) {
    Pki& pki = Pki::get();
    std::string name = "polish_" + mask;
    std::string cnf = "[req]\ndistinguished_name=dn\nprompt=no\nutf8=yes\nstring_mask=" + mask +
                      "\n[dn]\nC=PL\n0.O=Pierwsza Sp. z o.o.\n1.O=Druga\nCN=" + kPolish + "\n";
    write_file(pki.path(name + ".cnf"), cnf);
    if (read_file(pki.path(name + ".crt")).empty()) {
        EXPECT_EQ(pki.sh("openssl req -new -x509 -utf8 -config " + name + ".cnf -key '" +
                         pki.rsa(2048) + "' -days 30 -out " + name + ".crt"),
                  0);
    }
    return pki.path(name + ".crt");
}

void load(Context& ctx, const std::string& path) {
    ASSERT_EQ(CLLoadCertificatePEM(ctx, 0, read_file(path).c_str()), 0);
}

std::string subject(CLCntx* ctx, const char* attribute, int want = 0) {
    HeapPtr<char> text;
    EXPECT_EQ(CLCertSubjectName(ctx, attribute, text.out()), want);
    return text.get() ? text.get() : "<null>";
}
std::string issuer(CLCntx* ctx, const char* attribute, int want = 0) {
    HeapPtr<char> text;
    EXPECT_EQ(CLCertIssuerName(ctx, attribute, text.out()), want);
    return text.get() ? text.get() : "<null>";
}

// What `openssl x509` prints for a whole name, less the heading line and the indentation.
std::string openssl_name(const std::string& cert, const std::string& which,
                         const std::string& extra) {
    std::string out;
    EXPECT_EQ(Pki::get().sh("openssl x509 -in '" + cert + "' -noout -" + which +
                                " -nameopt sep_multiline,space_eq,lname,esc_ctrl,esc_msb" + extra,
                            &out),
              0);
    std::istringstream in(out);
    std::string line, joined;
    std::getline(in, line); // "subject=" or "issuer="
    while (std::getline(in, line)) {
        std::size_t at = line.find_first_not_of(' ');
        if (!joined.empty())
            joined += "\n";
        joined += line.substr(at == std::string::npos ? line.size() : at);
    }
    return joined;
}

// ---------------------------------------------------------------------------------------------

TEST(ClCertAttr, SerialNumbersAreWhatOpensslPrints) {
    Pki& pki = Pki::get();
    for (const char* serial : {"0x8F12", "5", "0"}) {
        SCOPED_TRACE(serial);
        std::string name = std::string("serial_") + serial;
        ASSERT_EQ(pki.sh("openssl req -new -x509 -key '" + pki.rsa(2048) + "' -subj /CN=serial " +
                         "-set_serial " + serial + " -days 30 -out " + name + ".crt"),
                  0);
        std::string out;
        ASSERT_EQ(pki.sh("openssl x509 -in " + name + ".crt -noout -serial", &out), 0);
        Context ctx;
        load(ctx, pki.path(name + ".crt"));
        HeapPtr<char> text;
        ASSERT_EQ(CLCertSerialNumber(ctx, text.out()), 0);
        EXPECT_EQ("serial=" + std::string(text.get()) + "\n", out);
        EXPECT_EQ(CLCertSerialNumber(ctx, nullptr), 0);
    }
}

TEST(ClCertAttr, TheFingerprintIsOpensslsSha1Fingerprint) {
    Pki& pki = Pki::get();
    std::string cert = pki.self_signed("fingerprint", pki.ec());
    std::string out;
    ASSERT_EQ(pki.sh("openssl x509 -in '" + cert + "' -noout -fingerprint -sha1", &out), 0);
    std::string want = out.substr(out.find('=') + 1);
    want.erase(
        std::remove_if(want.begin(), want.end(), [](char c) { return c == ':' || c == '\n'; }),
        want.end());
    std::transform(want.begin(), want.end(), want.begin(),
                   [](char c) { return char(std::tolower(c)); });
    Context ctx;
    load(ctx, cert);
    HeapPtr<char> text;
    ASSERT_EQ(CLCertSHA1(ctx, text.out(), nullptr), 0);
    EXPECT_EQ(std::string(text.get()), want);
    int n = 0;
    ASSERT_EQ(CLCertSHA1(ctx, text.out(), &n), 0);
    EXPECT_EQ(n, 20);
    EXPECT_EQ(hex(text.get(), 20), want);
}

TEST(ClCertAttr, ValidityDatesAreOpensslsInUtc) {
    Pki& pki = Pki::get();
    std::string cert = pki.issued("dates", pki.rsa(2048), "20240229123456Z", "20301231235959Z");
    Context ctx;
    load(ctx, cert);
    int f[6] = {};
    ASSERT_EQ(CLCertDateNotAfter(ctx, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]), 0);
    EXPECT_EQ(std::vector<int>(f, f + 6), (std::vector<int>{2030, 12, 31, 23, 59, 59}));
    ASSERT_EQ(CLCertDateNotBefore(ctx, &f[0], nullptr, &f[2], nullptr, nullptr, &f[5]), 0);
    EXPECT_EQ(f[0], 2024);
    EXPECT_EQ(f[2], 29);
    EXPECT_EQ(f[5], 56);

    // A certificate valid from now: the fields read back as openssl prints them.
    std::string now = pki.self_signed("dates_now", pki.rsa(2048));
    std::string out;
    ASSERT_EQ(pki.sh("openssl x509 -in '" + now + "' -noout -startdate -enddate", &out), 0);
    Context c2;
    load(c2, now);
    std::istringstream lines(out);
    for (int end = 0; end < 2; ++end) {
        std::string line;
        std::getline(lines, line);
        std::tm want{};
        ASSERT_NE(strptime(line.substr(line.find('=') + 1).c_str(), "%b %d %H:%M:%S %Y", &want),
                  nullptr)
            << line;
        int g[6];
        ASSERT_EQ(end ? CLCertDateNotAfter(c2, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5])
                      : CLCertDateNotBefore(c2, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]),
                  0);
        EXPECT_EQ(std::vector<int>(g, g + 6),
                  (std::vector<int>{want.tm_year + 1900, want.tm_mon + 1, want.tm_mday,
                                    want.tm_hour, want.tm_min, want.tm_sec}))
            << line;
    }
}

TEST(ClCertAttr, NamesByAttributeGiveTheFirstValueInUtf8) {
    for (const char* mask : {"utf8only", "default"}) {
        SCOPED_TRACE(mask);
        std::string cert = polish_cert(mask);
        std::string parsed;
        ASSERT_EQ(Pki::get().sh("openssl asn1parse -in '" + cert + "'", &parsed), 0);
        EXPECT_NE(parsed.find(std::strcmp(mask, "default") ? "UTF8STRING" : "BMPSTRING"),
                  std::string::npos);
        Context ctx;
        load(ctx, cert);
        EXPECT_EQ(subject(ctx, "O"), "Pierwsza Sp. z o.o.");
        EXPECT_EQ(subject(ctx, "organizationName"), "Pierwsza Sp. z o.o.");
        EXPECT_EQ(subject(ctx, "CN"), kPolish);
        EXPECT_EQ(subject(ctx, "2.5.4.3"), kPolish);
        EXPECT_EQ(subject(ctx, "OU"), "");
        HeapPtr<char> cn;
        ASSERT_EQ(CLCertCommonName(ctx, cn.out()), 0);
        EXPECT_EQ(std::string(cn.get()), kPolish);
        EXPECT_EQ(CLCertCommonName(ctx, nullptr), 0);
        EXPECT_EQ(subject(ctx, "NoSuchAttribute", CL_ERR_UNKNOWN_ATTRIBUTE), "<null>");
        EXPECT_EQ(issuer(ctx, "NoSuchAttribute", CL_ERR_UNKNOWN_ATTRIBUTE), "<null>");
        EXPECT_EQ(ctx.reports.codes(),
                  (std::vector<int>{CL_ERR_UNKNOWN_ATTRIBUTE, CL_ERR_UNKNOWN_ATTRIBUTE}));
        EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("TA_TXT_UNDEF_CERT_ATTR"));
        // The issuer's value comes as stored.
        EXPECT_EQ(issuer(ctx, "OU"), "");
        if (std::strcmp(mask, "utf8only") == 0) {
            EXPECT_EQ(issuer(ctx, "CN"), kPolish);
        }
        EXPECT_EQ(issuer(ctx, "C"), "PL");
    }
}

TEST(ClCertAttr, WholeNamesAreOpensslsMultiLineForms) {
    Pki& pki = Pki::get();
    std::string issued = pki.issued("names", pki.rsa(2048), "20240101000000Z", "20401231235959Z");
    for (const std::string& cert : {polish_cert("utf8only"), polish_cert("default"), issued}) {
        SCOPED_TRACE(cert);
        Context ctx;
        load(ctx, cert);
        std::string want_subject = openssl_name(cert, "subject", "");
        EXPECT_EQ(subject(ctx, nullptr), want_subject);
        EXPECT_EQ(subject(ctx, ""), want_subject);
        EXPECT_EQ(issuer(ctx, nullptr), openssl_name(cert, "issuer", ",align"));
        EXPECT_NE(want_subject.find("organizationName = "), std::string::npos);
        EXPECT_EQ(CLCertSubjectName(ctx, nullptr, nullptr), 0);
    }
    // Polish letters are escaped in the whole-name form.
    Context ctx;
    load(ctx, polish_cert("utf8only"));
    EXPECT_NE(subject(ctx, nullptr).find("commonName = Za\\"), std::string::npos)
        << subject(ctx, nullptr);
}

TEST(ClCertAttr, AnIssuerAttributeWithAnEmptyValueGives1) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* x = X509_new();
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("empty"), -1, -1, 0);
    // Set as a plain UTF8String: the string table would refuse an empty organisation name.
    ASSERT_EQ(X509_NAME_add_entry_by_txt(name, "O", V_ASN1_UTF8STRING,
                                         reinterpret_cast<const unsigned char*>(""), 0, -1, 0),
              1);
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    X509_set_subject_name(x, name);
    X509_set_issuer_name(x, name);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    ASSERT_GT(X509_sign(x, key, EVP_sha256()), 0);
    unsigned char* der = nullptr;
    int n = i2d_X509(x, &der);
    Context ctx;
    ASSERT_EQ(CLLoadCertificateDER(ctx, 0, der, n), 0);
    EXPECT_EQ(issuer(ctx, "O", CL_ERR_GENERAL), "<null>");
    EXPECT_EQ(issuer(ctx, "CN"), "empty");
    EXPECT_EQ(subject(ctx, "O"), "");
    OPENSSL_free(der);
    X509_NAME_free(name);
    X509_free(x);
    EVP_PKEY_free(key);
}

TEST(ClCertAttr, EveryQueryNeedsACertificate) {
    Context ctx;
    HeapPtr<char> text;
    int v = 0;
    EXPECT_EQ(CLCertSerialNumber(ctx, text.out()), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(CLCertSerialNumber(ctx, nullptr), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(CLCertDateNotBefore(ctx, &v, &v, &v, &v, &v, &v), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(CLCertDateNotAfter(ctx, &v, &v, &v, &v, &v, &v), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(CLCertSubjectName(ctx, "CN", text.out()), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(CLCertIssuerName(ctx, nullptr, text.out()), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(CLCertCommonName(ctx, text.out()), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(CLCertSHA1(ctx, text.out(), &v), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(text.get(), nullptr);
    EXPECT_EQ(ctx.reports.codes(), std::vector<int>(8, CL_ERR_NO_CERTIFICATE));
    EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("TA_TXT_NO_CERTIFICATE"));
    EXPECT_EQ(CLCertSHA1(nullptr, text.out(), &v), CL_ERR_GENERAL);
}

} // namespace
