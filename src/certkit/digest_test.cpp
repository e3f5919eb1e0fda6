// Digests against `openssl dgst`, SHA-0 against its published values, and signatures made
// and checked on both sides: by certkit and by the openssl command.
#include "certkit/digest.h"

#include "certkit/certkit_testing.h"
#include "certkit/digest_internal.h"

#include "phrasebook/messages.h"

#include <openssl/evp.h>

#include <algorithm>
#include <random>

using namespace cktest;

namespace {

// The digest so far, as hexadecimal text.
std::string get_hex(CLHashCntx* h) {
    HeapPtr<char> text;
    EXPECT_EQ(CLHashGet(nullptr, h, text.out(), nullptr), 0);
    return text.get() ? text.get() : "";
}

std::string get_bin(CLHashCntx* h) {
    HeapPtr<char> bytes;
    int n = -1;
    EXPECT_EQ(CLHashGet(nullptr, h, bytes.out(), &n), 0);
    return std::string(bytes.get(), std::size_t(n));
}

// OpenSSL's one-shot digest, for reading between pieces.
std::string evp_hex(const char* name, const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), md, &n, EVP_get_digestbyname(name), nullptr);
    return hex(md, n);
}

struct Hash {
    CLHashCntx* h = nullptr;
    explicit Hash(CLCntx* ctx, const char* name) { EXPECT_EQ(CLHashInit(ctx, name, &h), 0); }
    ~Hash() { CLHashFree(nullptr, h); }
    void add(const std::string& s) {
        EXPECT_EQ(CLHashUpdate(nullptr, h, s.data(), unsigned(s.size())), 0);
    }
};

// ---------------------------------------------------------------------------------------------
// Digests

TEST(ClDigest, EqualsOpensslDgstForEverySizeSplitAndReading) {
    Pki& pki = Pki::get();
    const std::size_t sizes[] = {0, 1, 8191, 8192, 8193, 3 * 8192 + 5};
    std::string files;
    for (std::size_t n : sizes) {
        write_file(pki.path("data" + std::to_string(n)), random_bytes(n, unsigned(n)));
        files += " data" + std::to_string(n);
    }
    struct Digest {
        const char* name; // certkit's
        const char* dgst; // the openssl command's
    } digests[] = {{"MD5", "md5"},       {"SHA1", "sha1"},     {"SHA224", "sha224"},
                   {"SHA256", "sha256"}, {"SHA384", "sha384"}, {"SHA512", "sha512"}};
    const std::size_t splits[] = {1, 7, 64, 8191, 8192, 100000};
    Context ctx;
    for (const Digest& d : digests) {
        std::string out;
        ASSERT_EQ(pki.sh(std::string("openssl dgst -") + d.dgst + " -r" + files, &out), 0);
        std::istringstream lines(out);
        for (std::size_t n : sizes) {
            std::string want, file;
            lines >> want >> file;
            ASSERT_EQ(file, "*data" + std::to_string(n));
            std::string data = random_bytes(n, unsigned(n));
            for (std::size_t split : splits) {
                SCOPED_TRACE(std::string(d.name) + " size " + std::to_string(n) + " split " +
                             std::to_string(split));
                Hash h(ctx, d.name);
                for (std::size_t at = 0; at < n; at += split) {
                    h.add(data.substr(at, split));
                    // Reading in between leaves the digest running.
                    if (split >= 8191 || at % (split * 97) == 0) {
                        ASSERT_EQ(get_hex(h.h), evp_hex(d.name, data.substr(0, at + split)));
                    }
                }
                EXPECT_EQ(get_hex(h.h), want);
                EXPECT_EQ(hex(get_bin(h.h).data(), want.size() / 2), want);
            }
        }
    }
}

TEST(ClDigest, Sha0MatchesItsPublishedValues) {
    Context ctx;
    struct Case {
        std::string data;
        const char* want;
    } cases[] = {
        {"abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
    };
    for (const Case& c : cases) {
        Hash h(ctx, "SHA");
        h.add(c.data);
        EXPECT_EQ(get_hex(h.h), c.want);
    }
    Hash h(ctx, "SHA");
    std::string thousand(1000, 'a');
    for (int i = 0; i < 1000; ++i) {
        h.add(thousand);
        if (i == 499) // reading half-way changes nothing
            get_hex(h.h);
    }
    EXPECT_EQ(get_hex(h.h), "3232affa48628a26653b5aaa44541fd90d690603");
}

TEST(ClDigest, NamesAreExactAndANullNameIsSha1) {
    Context ctx;
    const char* names[] = {"SHA1", "SHA", "MD5", "SHA224", "SHA256", "SHA384", "SHA512"};
    for (const char* name : names) {
        Hash h(ctx, name);
        const char* got = nullptr;
        EXPECT_EQ(CLHashName(nullptr, h.h, &got), 0);
        EXPECT_STREQ(got, name);
    }
    Hash null_name(ctx, nullptr);
    const char* got = nullptr;
    CLHashName(nullptr, null_name.h, &got);
    EXPECT_STREQ(got, "SHA1");
    EXPECT_EQ(get_hex(null_name.h), evp_hex("SHA1", ""));
    null_name.h->nid = 12345;
    CLHashName(nullptr, null_name.h, &got);
    EXPECT_STREQ(got, "?");

    CLHashCntx* h = reinterpret_cast<CLHashCntx*>(1);
    EXPECT_EQ(CLHashInit(ctx, "sha1", &h), CL_ERR_UNKNOWN_DIGEST);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(CLHashInit(ctx, "SHA-256", &h), CL_ERR_UNKNOWN_DIGEST);
    EXPECT_EQ(ctx.reports.codes(),
              (std::vector<int>{CL_ERR_UNKNOWN_DIGEST, CL_ERR_UNKNOWN_DIGEST}));
    EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("TA_TXT_UNDEF_DIGEST_ALG"));
    EXPECT_EQ(CLHashInit(nullptr, "SHA1", &h), CL_ERR_GENERAL);
    EXPECT_EQ(CLHashInit(ctx, "SHA1", nullptr), 0);
}

TEST(ClDigest, SmallPiecesWaitInTheBufferAndAFullBlockGoesOnAtOnce) {
    Context ctx;
    Hash h(ctx, "SHA256");
    h.add(std::string(8191, 'x'));
    EXPECT_EQ(h.h->buffered, 8191);
    h.add("y");
    EXPECT_EQ(h.h->buffered, 0);
    h.add(std::string(8192, 'z'));
    EXPECT_EQ(h.h->buffered, 0);
    h.add(std::string(2 * 8192, 'z'));
    EXPECT_EQ(h.h->buffered, 8192); // a whole block may wait, never more
    h.add("");
    EXPECT_EQ(h.h->buffered, 8192);
    EXPECT_EQ(get_hex(h.h),
              evp_hex("SHA256", std::string(8191, 'x') + "y" + std::string(3 * 8192, 'z')));
}

// ---------------------------------------------------------------------------------------------
// Signatures

// Public key files of the test keys.
std::string public_pem(const std::string& key) {
    Pki& pki = Pki::get();
    std::string name = key.substr(pki.dir().size() + 1) + ".pub";
    EXPECT_EQ(pki.sh("openssl pkey -in '" + key + "' -pubout -out " + name), 0);
    return pki.path(name);
}

TEST(ClSignature, CertkitSignaturesVerifyWithOpenssl) {
    Pki& pki = Pki::get();
    std::string data = random_bytes(20000, 5);
    write_file(pki.path("signed.bin"), data);
    struct Case {
        std::string key;
        const char *name, *dgst;
    } cases[] = {{pki.rsa(2048), "SHA256", "sha256"},
                 {pki.rsa(2048), "MD5", "md5"},
                 {pki.ec(), "SHA384", "sha384"},
                 {pki.dsa(), "SHA1", "sha1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.name);
        Context ctx;
        ASSERT_EQ(CLLoadPrivateKeyPEM(ctx, read_file(c.key).c_str(), nullptr, 0), 0);
        Hash h(ctx, c.name);
        h.add(data.substr(0, 100));
        h.add(data.substr(100));
        HeapPtr<char> sig;
        int n = 0;
        ASSERT_EQ(CLHashSign(ctx, h.h, sig.out(), &n), 0);
        write_file(pki.path("sig.bin"), std::string(sig.get(), std::size_t(n)));
        std::string out;
        EXPECT_EQ(pki.sh(std::string("openssl dgst -") + c.dgst + " -verify '" + public_pem(c.key) +
                             "' -signature sig.bin signed.bin",
                         &out),
                  0)
            << out;
        // The text form is the same bytes in hexadecimal (RSA signatures do not vary).
        HeapPtr<char> text;
        ASSERT_EQ(CLHashSign(ctx, h.h, text.out(), nullptr), 0);
        if (c.key.find("rsa") != std::string::npos) {
            EXPECT_EQ(std::string(text.get()), hex(sig.get(), std::size_t(n)));
        }
        // And certkit verifies what it signed, with the same context's certificate.
        ASSERT_EQ(
            CLLoadCertificatePEM(
                ctx, 0, read_file(pki.self_signed("signer_" + std::string(c.name), c.key)).c_str()),
            CL_OK);
        EXPECT_EQ(CLHashVerify(ctx, h.h, text.get(), -1, nullptr, nullptr), 0);
    }
}

TEST(ClSignature, Sha0SignaturesCarryTheSha0DigestInfo) {
    Pki& pki = Pki::get();
    std::string key = pki.rsa(2048);
    Context ctx;
    ASSERT_EQ(CLLoadPrivateKeyPEM(ctx, read_file(key).c_str(), nullptr, 0), 0);
    Hash h(ctx, "SHA");
    h.add("abc");
    HeapPtr<char> sig;
    int n = 0;
    ASSERT_EQ(CLHashSign(ctx, h.h, sig.out(), &n), 0);
    ASSERT_EQ(n, 256);
    write_file(pki.path("sha0.sig"), std::string(sig.get(), 256));
    std::string out;
    ASSERT_EQ(pki.sh("openssl pkeyutl -verifyrecover -pubin -inkey '" + public_pem(key) +
                         "' -pkeyopt rsa_padding_mode:pkcs1 -in sha0.sig | "
                         "openssl asn1parse -inform DER",
                     &out),
              0);
    EXPECT_NE(out.find("OBJECT            :sha\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[HEX DUMP]:0164B8A914CD2A5E74C4F7FF082C4D97F1EDF880"), std::string::npos)
        << out;

    ASSERT_EQ(pki.sh("openssl pkey -in '" + key + "' -pubout -outform DER -out sha0pub.der"), 0);
    std::string pub = pki.text("sha0pub.der");
    ASSERT_EQ(CLLoadPublicKeyDER(ctx, pub.data(), int(pub.size())), 0);
    EXPECT_EQ(CLHashVerify(ctx, h.h, sig.get(), n, nullptr, nullptr), 0);
    h.add("d");
    EXPECT_EQ(CLHashVerify(ctx, h.h, sig.get(), n, nullptr, nullptr), CL_ERR_BAD_SIGNATURE);

    // Other key types have no SHA-0 signatures.
    Context ec;
    ASSERT_EQ(CLLoadPrivateKeyPEM(ec, read_file(pki.ec()).c_str(), nullptr, 0), 0);
    Hash h0(ec, "SHA");
    EXPECT_EQ(CLHashSign(ec, h0.h, sig.out(), &n), CL_ERR_GENERAL);
}

TEST(ClSignature, OpensslSignaturesVerifyAlsoReversedAndAChangedByteGives4) {
    Pki& pki = Pki::get();
    std::string data = random_bytes(9000, 9);
    write_file(pki.path("tosign.bin"), data);
    for (std::string key : {pki.rsa(2048), pki.ec()}) {
        SCOPED_TRACE(key);
        const bool rsa = key.find("rsa") != std::string::npos;
        ASSERT_EQ(pki.sh("openssl dgst -sha256 -sign '" + key + "' -out os.sig tosign.bin"), 0);
        std::string sig = pki.text("os.sig");
        std::string reversed(sig.rbegin(), sig.rend());
        Context ctx;
        ASSERT_EQ(CLLoadPublicKeyPEM(ctx, read_file(public_pem(key)).c_str()), 0);
        Hash h(ctx, "SHA256");
        h.add(data);

        HeapPtr<char> back;
        int n = 0;
        EXPECT_EQ(CLHashVerify(ctx, h.h, sig.data(), int(sig.size()), back.out(), &n), 0);
        EXPECT_EQ(std::string(back.get(), std::size_t(n)), sig);
        EXPECT_EQ(
            CLHashVerify(ctx, h.h, hex(sig.data(), sig.size()).c_str(), -1, back.out(), nullptr),
            0);
        EXPECT_EQ(std::string(back.get()), hex(sig.data(), sig.size()));
        if (rsa) {
            // As a card hands it out: least significant byte first.
            EXPECT_EQ(CLHashVerify(ctx, h.h, reversed.data(), int(reversed.size()), back.out(), &n),
                      0);
            EXPECT_EQ(std::string(back.get(), std::size_t(n)), sig);
            EXPECT_EQ(CLHashVerify(ctx, h.h, hex(reversed.data(), reversed.size()).c_str(), -1,
                                   back.out(), nullptr),
                      0);
            EXPECT_EQ(std::string(back.get()), hex(sig.data(), sig.size()));
        }
        EXPECT_TRUE(ctx.reports.list.empty());

        Hash changed(ctx, "SHA256");
        std::string bad = data;
        bad[4000] ^= 1;
        changed.add(bad);
        EXPECT_EQ(CLHashVerify(ctx, changed.h, sig.data(), int(sig.size()), back.out(), &n),
                  CL_ERR_BAD_SIGNATURE);
        EXPECT_EQ(back.get(), nullptr);
        EXPECT_EQ(ctx.reports.codes(), std::vector<int>{CL_ERR_BAD_SIGNATURE});
        EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("TA_TXT_BADSIGNATURE"));
    }
}

TEST(ClSignature, MissingKeysAndMalformedSignaturesAreRefused) {
    Pki& pki = Pki::get();
    Context ctx;
    Hash h(ctx, "SHA256");
    HeapPtr<char> out;
    EXPECT_EQ(CLHashSign(ctx, h.h, out.out(), nullptr), CL_ERR_NO_PRIVATE_KEY);
    EXPECT_EQ(CLHashVerify(ctx, h.h, "00", -1, nullptr, nullptr), CL_ERR_NO_CERTIFICATE);
    EXPECT_EQ(ctx.reports.codes(),
              (std::vector<int>{CL_ERR_NO_PRIVATE_KEY, CL_ERR_NO_CERTIFICATE}));
    EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("TA_TXT_NO_PRIVATE_KEY"));
    EXPECT_EQ(ctx.reports.list[1].text, GetZorvaText("TA_TXT_NO_CERTIFICATE"));

    ASSERT_EQ(
        CLLoadCertificatePEM(ctx, 0, read_file(pki.self_signed("verifier", pki.rsa(2048))).c_str()),
        0);
    std::string good_length(512, 'a');
    std::string with_g = good_length;
    with_g[100] = 'g';
    struct Case {
        const char* what;
        std::string sig;
        int len;
    } cases[] = {{"odd hex", "abc", -1},
                 {"empty hex", "", -1},
                 {"bad digit", with_g, -1},
                 {"short hex", std::string(510, 'a'), -1},
                 {"short binary", std::string(255, 'a'), 255},
                 {"long binary", std::string(257, 'a'), 257},
                 {"negative length", "aa", -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx.reports.clear();
        EXPECT_EQ(CLHashVerify(ctx, h.h, c.sig.data(), c.len, out.out(), nullptr),
                  CL_ERR_SIGNATURE_TEXT);
        EXPECT_EQ(ctx.reports.codes(), std::vector<int>{CL_ERR_SIGNATURE_TEXT});
        EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("TA_TXT_BADFORMAT_SIGNTXT"));
    }
    // The right length of digits that do not verify.
    EXPECT_EQ(CLHashVerify(ctx, h.h, good_length.c_str(), -1, nullptr, nullptr),
              CL_ERR_BAD_SIGNATURE);
}

} // namespace
