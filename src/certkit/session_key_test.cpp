// Session keys against the openssl command as the peer, the packet cipher against RC4's
// published keystreams and OpenSSL's legacy RC4, the key text and its 7-bit form.
#include "certkit/session_key.h"

#include "certkit/certkit_internal.h"
#include "certkit/certkit_testing.h"
#include "certkit/text7.h"

#include "basekit/diag_log_testing.h"
#include "phrasebook/messages.h"

#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace cktest;

namespace {

std::string bytes(const void* p, std::size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

uint32_t word(const std::string& b, std::size_t at) { return certkit::get_u32(b.data() + at); }

std::string le32(uint32_t v) {
    char b[4];
    certkit::put_u32(b, v);
    return std::string(b, 4);
}

std::string framed(const char* tag, uint32_t word2, const std::string& data) {
    std::string b(8, '\0');
    std::memcpy(b.data(), tag, std::strlen(tag));
    return b + le32(uint32_t(data.size())) + le32(word2) + data;
}

// A blob as received: its bytes and the size given with them.
struct BlobCase {
    const char* what;
    std::string blob;
    uint32_t size;
};

const CLBlob* as_blob(const std::string& s) { return reinterpret_cast<const CLBlob*>(s.data()); }

// The "spksign" blob of a key file's public key (PKCS #1 RSAPublicKey for RSA).
std::string spksign_of(const std::string& key_path) {
    Pki& pki = Pki::get();
    std::string name = key_path.substr(pki.dir().size() + 1) + ".rsapub.der";
    EXPECT_EQ(
        pki.sh("openssl rsa -in '" + key_path + "' -RSAPublicKey_out -outform DER -out " + name),
        0);
    return framed(CL_BLOB_SPKSIGN, 6, pki.text(name));
}

// A context holding the private key of `key_path`.
void load_key(Context& ctx, const std::string& key_path) {
    ASSERT_EQ(CLLoadPrivateKeyPEM(ctx, read_file(key_path).c_str(), nullptr, 0), 0);
}

std::string exported(CLCntx* ctx) {
    HeapPtr<CLBlob> keys;
    EXPECT_EQ(CLExportRC4Key(ctx, keys.out()), 0);
    return keys.get() ? bytes(keys.get(), 28) : std::string();
}

// Wraps a new session key with the "spksign" blob of `key`'s public key and unwraps it with
// `key` itself: the wrapped blob has `want_size` bytes and both ends hold the same key.
void round_trip_via_spksign(const std::string& key, uint32_t value, uint32_t want_size) {
    std::string spk = spksign_of(key);
    Context client;
    HeapPtr<CLBlob> blob;
    uint32_t size = 0;
    ASSERT_EQ(
        CLRC4KeyGenerate(client, blob.out(), &size, as_blob(spk), uint32_t(spk.size()), value), 0);
    EXPECT_EQ(size, want_size);
    Context server;
    load_key(server, key);
    uint32_t got = 0;
    ASSERT_EQ(CLServerRC4KeyCryptedSet(server, blob.get(), size, &got), 0);
    EXPECT_EQ(got, value);
    EXPECT_EQ(exported(server), exported(client));
}

// A new session key of `ctx` wrapped with the certificate of `key`: the "src4key" blob.
std::string wrap_with_certificate(Context& ctx, const std::string& key, uint32_t value) {
    EXPECT_EQ(CLLoadCertificatePEM(ctx, 0, read_file(Pki::get().self_signed("wrap", key)).c_str()),
              0);
    HeapPtr<CLBlob> blob;
    uint32_t size = 0;
    EXPECT_EQ(CLRC4KeyGenerate(ctx, blob.out(), &size, nullptr, 0, value), 0);
    return blob.get() ? bytes(blob.get(), size) : std::string();
}

// ---------------------------------------------------------------------------------------------
// Wrapping and unwrapping

TEST(ClSessionKey, AWrappedKeyDecryptsWithOpensslToTheKeyWithTheCallerValueFirst) {
    Pki& pki = Pki::get();
    std::string key = pki.rsa(2048);
    Context ctx;
    std::string b = wrap_with_certificate(ctx, key, 0x11223344);
    ASSERT_EQ(b.size(), 272u);
    EXPECT_EQ(b.substr(0, 8), std::string("src4key\0", 8));
    EXPECT_EQ(word(b, 8), 256u);
    EXPECT_EQ(word(b, 12), 16u);

    write_file(pki.path("wrapped.bin"), b.substr(16));
    ASSERT_EQ(pki.sh("openssl pkeyutl -decrypt -inkey '" + key +
                     "' -pkeyopt rsa_padding_mode:pkcs1 -in wrapped.bin -out plain.bin"),
              0);
    std::string plain = pki.text("plain.bin");
    ASSERT_EQ(plain.size(), 16u);
    EXPECT_EQ(plain.substr(0, 4), "\x44\x33\x22\x11");
    EXPECT_EQ(exported(ctx), framed(CL_BLOB_RC4KEYS, 0, "").substr(0, 8) + le32(16) + plain);

    // A second key differs in its random part.
    HeapPtr<CLBlob> again;
    ASSERT_EQ(CLRC4KeyGenerate(ctx, again.out(), nullptr, nullptr, 0, 0x11223344), 0);
    EXPECT_NE(exported(ctx).substr(16), plain.substr(4));
}

TEST(ClSessionKey, AKeyWrappedByOpensslUnwrapsWithTheServersPrivateKey) {
    Pki& pki = Pki::get();
    std::string key = pki.rsa(2048);
    ASSERT_EQ(pki.sh("openssl pkey -in '" + key + "' -pubout -out unwrap_pub.pem"), 0);
    const std::string plain = "\x78\x56\x34\x12"
                              "abcdefghijkl";
    write_file(pki.path("unwrap_plain.bin"), plain);
    ASSERT_EQ(pki.sh("openssl pkeyutl -encrypt -pubin -inkey unwrap_pub.pem "
                     "-pkeyopt rsa_padding_mode:pkcs1 -in unwrap_plain.bin -out unwrap.bin"),
              0);
    std::string blob = framed(CL_BLOB_SRC4KEY, 16, pki.text("unwrap.bin"));
    ASSERT_EQ(blob.size(), 272u);

    Context ctx;
    load_key(ctx, key);
    uint32_t value = 0;
    ASSERT_EQ(CLServerRC4KeyCryptedSet(ctx, as_blob(blob), uint32_t(blob.size()), &value), 0);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(exported(ctx).substr(12), plain);
    EXPECT_TRUE(ctx.reports.list.empty());
}

TEST(ClSessionKey, MalformedBlobsAreRefusedWith1BeforeAnyDecryption) {
    Pki& pki = Pki::get();
    std::string key = pki.rsa(2048);
    Context maker;
    const std::string good = wrap_with_certificate(maker, key, 7);
    ASSERT_FALSE(good.empty());
    const uint32_t size = uint32_t(good.size());

    Context ctx;
    uint32_t value = 0;
    // Without a private key.
    EXPECT_EQ(CLServerRC4KeyCryptedSet(ctx, as_blob(good), size, &value), CL_ERR_GENERAL);
    load_key(ctx, key);

    std::string wrong_tag = good;
    wrong_tag[7] = 'x'; // the padding counts too
    std::string wrong_word = good;
    wrong_word[12] = 15;
    std::string huge_length = good;
    huge_length.replace(8, 4, le32(0xFFFFFFF0u)); // + 16 wraps to 0 in 32 bits
    const BlobCase cases[] = {
        {"one byte short", good.substr(0, size - 1), size - 1},
        {"size says one byte more", good, size + 1},
        {"tag", wrong_tag, size},
        {"plain-key word", wrong_word, size},
        {"length word wrapping around", huge_length, 0},
        {"head cut off", good.substr(0, 15), 15},
        {"nothing", std::string(), 0},
    };
    for (const BlobCase& c : cases) {
        SCOPED_TRACE(c.what);
        ctx.reports.clear();
        EXPECT_EQ(CLServerRC4KeyCryptedSet(ctx, c.blob.empty() ? nullptr : as_blob(c.blob), c.size,
                                           &value),
                  CL_ERR_GENERAL);
        EXPECT_EQ(ctx.reports.codes(), std::vector<int>{CL_ERR_GENERAL});
    }
    EXPECT_EQ(ctx.ctx->session_key_set, 0);

    ASSERT_EQ(CLServerRC4KeyCryptedSet(ctx, as_blob(good), size, &value), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(exported(ctx), exported(maker));
}

TEST(ClSessionKey, AKeyThatDoesNotUnwrapGives5AndAPlainTextOfAnotherLength1) {
    Pki& pki = Pki::get();
    std::string key = pki.rsa(2048);
    Context ctx;
    load_key(ctx, key);
    ASSERT_EQ(pki.sh("openssl pkey -in '" + key +
                     "' -pubout -out short_pub.pem && "
                     "printf 0123456789abcde > short_plain.bin && "
                     "openssl pkeyutl -encrypt -pubin -inkey short_pub.pem "
                     "-pkeyopt rsa_padding_mode:pkcs1 -in short_plain.bin -out short.bin"),
              0);
    std::string short_blob = framed(CL_BLOB_SRC4KEY, 16, pki.text("short.bin"));
    uint32_t value = 0;
    EXPECT_EQ(
        CLServerRC4KeyCryptedSet(ctx, as_blob(short_blob), uint32_t(short_blob.size()), &value),
        CL_ERR_GENERAL);
    EXPECT_EQ(ctx.ctx->session_key_set, 0);

    // A damaged wrapped key.  OpenSSL 3.0 and 3.1 refuse its padding; from 3.2 on OpenSSL
    // answers a bad padding with a random plain text instead, which is almost never 16 bytes.
    std::string damaged = short_blob;
    damaged[100] ^= 0x5A;
    ctx.reports.clear();
    int r = CLServerRC4KeyCryptedSet(ctx, as_blob(damaged), uint32_t(damaged.size()), &value);
#if OPENSSL_VERSION_NUMBER < 0x30200000L
    EXPECT_EQ(r, CL_ERR_KEY_MISMATCH);
    ASSERT_FALSE(ctx.reports.list.empty());
    for (const Report& rep : ctx.reports.list) {
        EXPECT_EQ(rep.code, CL_ERR_KEY_MISMATCH);
        EXPECT_EQ(rep.text.rfind("error:", 0), 0u) << rep.text;
    }
#else
    EXPECT_NE(r, CL_OK);
#endif
}

TEST(ClSessionKey, TheWrappingKeyMayComeFromAnSpksignBlob) {
    Pki& pki = Pki::get();
    std::string key = pki.rsa(2048);
    round_trip_via_spksign(key, 99, 272);
    std::string spk = spksign_of(key);
    uint32_t size = 0;

    // Malformed spksign blobs: the key is made all the same, no blob comes out.
    std::string wrong_tag = spk;
    wrong_tag[0] = 'S';
    std::string bad_der = spk;
    bad_der[16] = 0x05;
    const BlobCase cases[] = {
        {"size", spk, uint32_t(spk.size() - 1)},
        {"short head", spk.substr(0, 10), 10},
        {"tag", wrong_tag, uint32_t(spk.size())},
        {"der", bad_der, uint32_t(spk.size())},
    };
    for (const BlobCase& c : cases) {
        SCOPED_TRACE(c.what);
        Context ctx;
        HeapPtr<CLBlob> out;
        EXPECT_EQ(CLRC4KeyGenerate(ctx, out.out(), &size, as_blob(c.blob), c.size, 1),
                  CL_ERR_GENERAL);
        EXPECT_EQ(out.get(), nullptr);
        EXPECT_EQ(ctx.ctx->session_key_set, 1);
        EXPECT_EQ(exported(ctx).substr(12, 4), le32(1));
    }
    // Without a blob and without a certificate.
    Context none;
    EXPECT_EQ(CLRC4KeyGenerate(none, nullptr, nullptr, nullptr, 0, 1), CL_ERR_GENERAL);
    EXPECT_EQ(CLRC4KeyGenerate(nullptr, nullptr, nullptr, nullptr, 0, 1), CL_ERR_GENERAL);
}

TEST(ClSessionKey, An8192BitKeyWrapsAndALargerOneGives9) {
    Pki& pki = Pki::get();
    round_trip_via_spksign(pki.rsa(8192), 5, 1040);
    HeapPtr<CLBlob> blob;
    uint32_t size = 0;

    std::string big = spksign_of(pki.rsa(8200));
    Context ctx;
    EXPECT_EQ(CLRC4KeyGenerate(ctx, blob.out(), &size, as_blob(big), uint32_t(big.size()), 5),
              CL_ERR_KEY_TOO_LARGE);
    EXPECT_EQ(blob.get(), nullptr);
    ASSERT_EQ(ctx.reports.list.size(), 1u);
    EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("EVALHOST_761"));
}

TEST(ClSessionKey, ExportNeedsASessionKey) {
    Context ctx;
    HeapPtr<CLBlob> keys;
    EXPECT_EQ(CLExportRC4Key(ctx, keys.out()), CL_ERR_GENERAL);
    EXPECT_EQ(keys.get(), nullptr);
    EXPECT_EQ(ctx.reports.codes(), std::vector<int>{CL_ERR_GENERAL});
    EXPECT_EQ(CLExportRC4Key(nullptr, keys.out()), CL_ERR_GENERAL);
}

// ---------------------------------------------------------------------------------------------
// The packet cipher

std::string keys_blob(const std::string& key) {
    return std::string("rc4keys\0", 8) + le32(uint32_t(key.size())) + key;
}

std::string from_hex(const std::string& h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

std::string crypt(const std::string& keys, std::string data) {
    EXPECT_EQ(CLRC4Crypt(as_blob(keys), data.data(), int(data.size())), 0);
    return data;
}

TEST(ClPacketCipher, AppliesRc4sPublishedKeystreamsFromTheLastByte) {
    // RFC 6229: the 128-bit key 01..10 at offsets 0, 16 and 4096, and the 40-bit key 01..05
    // at offset 0.
    struct Case {
        std::string key;
        std::size_t offset;
        std::string stream;
    } cases[] = {
        {from_hex("0102030405060708090a0b0c0d0e0f10"), 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {from_hex("0102030405060708090a0b0c0d0e0f10"), 16, "5248c4959014126a6e8a84f11d1a9e1c"},
        {from_hex("0102030405060708090a0b0c0d0e0f10"), 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
        {from_hex("0102030405"), 0, "b2396305f03dc027ccc3524a0a1118a8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string want = from_hex(c.stream);
        std::string zeros(c.offset + want.size(), '\0');
        std::string out = crypt(keys_blob(c.key), zeros);
        std::reverse(out.begin(), out.end());
        EXPECT_EQ(hex(out.data() + c.offset, want.size()), c.stream);
    }
    // One byte takes the first keystream byte; of two, the second byte takes it.
    std::string k = keys_blob(from_hex("0102030405060708090a0b0c0d0e0f10"));
    EXPECT_EQ(hex(crypt(k, std::string(1, '\0')).data(), 1), "9a");
    EXPECT_EQ(hex(crypt(k, std::string(2, '\0')).data(), 2), "c79a");
}

TEST(ClPacketCipher, EqualsOpensslsLegacyRc4OverTheReversedBuffer) {
    Pki& pki = Pki::get();
    std::mt19937 rng(20260101);
    for (std::size_t n : {1u, 17u, 1500u, 8000u}) {
        SCOPED_TRACE(n);
        std::string key(16, '\0'), data(n, '\0');
        for (char& c : key)
            c = char(rng());
        for (char& c : data)
            c = char(rng());
        std::string reversed(data.rbegin(), data.rend());
        write_file(pki.path("rc4_in.bin"), reversed);
        ASSERT_EQ(pki.sh("openssl enc -rc4 -provider legacy -provider default -nosalt -K " +
                         hex(key.data(), 16) + " -in rc4_in.bin -out rc4_out.bin"),
                  0);
        std::string want = pki.text("rc4_out.bin");
        std::reverse(want.begin(), want.end());
        std::string keys = keys_blob(key);
        std::string got = crypt(keys, data);
        EXPECT_TRUE(got == want);
        EXPECT_TRUE(crypt(keys, got) == data); // the same call deciphers
    }
}

TEST(ClPacketCipher, EveryCallRestartsSoTwoHalvesDifferFromTheWhole) {
    std::string keys = keys_blob("0123456789abcdef");
    std::string data(64, 'A');
    std::string whole = crypt(keys, data);
    std::string halves = crypt(keys, data.substr(0, 32)) + crypt(keys, data.substr(32));
    EXPECT_NE(whole, halves);
    EXPECT_EQ(halves.substr(0, 32), halves.substr(32)); // each half from the same keystream
    EXPECT_EQ(whole.substr(32), halves.substr(32));     // the end takes the stream's start
}

TEST(ClPacketCipher, NothingToDoLeavesTheBufferUntouched) {
    std::string data = "untouched";
    std::string empty_key = keys_blob("");
    EXPECT_EQ(CLRC4Crypt(as_blob(empty_key), data.data(), int(data.size())), 0);
    EXPECT_EQ(CLRC4Crypt(nullptr, data.data(), int(data.size())), 0);
    std::string keys = keys_blob("k");
    EXPECT_EQ(CLRC4Crypt(as_blob(keys), data.data(), 0), 0);
    EXPECT_EQ(CLRC4Crypt(as_blob(keys), data.data(), -5), 0);
    EXPECT_EQ(CLRC4Crypt(as_blob(keys), nullptr, 5), 0);
    EXPECT_EQ(data, "untouched");
}

// ---------------------------------------------------------------------------------------------
// The key text

TEST(ClText7, EncodesGroupsOfSevenBehindOneHeaderAndDecodesBack) {
    struct Case {
        std::string data, text;
    } cases[] = {
        {"abc", "\x20\x81\x82\x83"},
        {"\xff", "\x21\x9f"},
        {"", ""},
        {std::string(7, '\x80'), "\x9f" + std::string(7, '\x20')},
        {std::string(8, '\x01'), "\x20" + std::string(7, '\x21') + "\x20\x21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.data.data(), c.data.size()));
        char* t = certkit::text7_encode("P", reinterpret_cast<const uint8_t*>(c.data.data()),
                                        c.data.size());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(std::string(t), "P" + c.text);
        EXPECT_EQ(std::strlen(t), certkit::text7_length(1, c.data.size()));
        uint8_t* block = nullptr;
        std::size_t n = 0;
        EXPECT_EQ(certkit::text7_decode(t, "P", 0, &block, &n), certkit::Text7::ok);
        EXPECT_EQ(bytes(block, n), c.data);
        Afree(block);
        Afree(t);
    }
    // Every byte value survives, and every character stays within 0x20..0x9F.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    char* t = certkit::text7_encode("", reinterpret_cast<const uint8_t*>(all.data()), all.size());
    for (const char* p = t; *p; ++p)
        EXPECT_TRUE(uint8_t(*p) >= 0x20 && uint8_t(*p) <= 0x9F);
    uint8_t* block = nullptr;
    std::size_t n = 0;
    certkit::text7_decode(t, "", 0, &block, &n);
    EXPECT_EQ(bytes(block, n), all);
    Afree(block);
    Afree(t);
}

TEST(ClKeyText, CarriesTheSessionKeyAndRefusesForeignTexts) {
    Context ctx;
    ASSERT_EQ(CLRC4KeyGenerate(ctx, nullptr, nullptr, nullptr, 0, 0xA1B2C3D4), CL_ERR_GENERAL);
    std::string keys = exported(ctx);
    HeapPtr<char> text;
    ASSERT_EQ(CLRC4Key2Text(as_blob(keys), text.out(), nullptr, nullptr), 0);
    std::string t = text.get();
    EXPECT_EQ(t.rfind("rc4keys", 0), 0u);
    EXPECT_EQ(t.size(), 7u + 16 + 3);
    HeapPtr<CLBlob> back;
    ASSERT_EQ(CLRC4Text2Key(t.c_str(), back.out(), nullptr, nullptr), 0);
    EXPECT_EQ(bytes(back.get(), 28), keys);

    Reports reports;
    std::string foreign = keys;
    foreign[0] = 'R';
    EXPECT_EQ(CLRC4Key2Text(as_blob(foreign), text.out(), &reports, Reports::callback),
              CL_ERR_GENERAL);
    EXPECT_EQ(text.get(), nullptr);
    EXPECT_EQ(CLRC4Key2Text(nullptr, text.out(), &reports, Reports::callback), CL_ERR_GENERAL);
    std::string upper = "RC4KEYS" + t.substr(7);
    for (const char* bad :
         {upper.c_str(), "rc4keys", "rc4key", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(CLRC4Text2Key(bad, back.out(), &reports, Reports::callback), CL_ERR_GENERAL);
        EXPECT_EQ(back.get(), nullptr);
    }
    EXPECT_EQ(reports.codes(), std::vector<int>(6, CL_ERR_GENERAL));
    // Without a callback nothing is reported, not even to the log.
    logtest::LogCapture log(BinaryDir::get(), "keytext.log");
    EXPECT_EQ(CLRC4Text2Key("rc4keys", nullptr, nullptr, nullptr), CL_ERR_GENERAL);
    EXPECT_EQ(CLRC4Key2Text(nullptr, nullptr, nullptr, nullptr), CL_ERR_GENERAL);
    EXPECT_TRUE(log.records().empty());
}

} // namespace
