// Signature texts against signatures of the openssl command, SHA-1 values, and base64 against
// `openssl base64` and Python's base64 module.
#include "certkit/encoding.h"
#include "certkit/signature_text.h"

#include "certkit/certkit_testing.h"

#include "basekit/unicode.h"
#include "phrasebook/messages.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>

using namespace cktest;

namespace {

std::string mazovia(const std::string& utf8) {
    std::string out(utf8.size() * 3 + 1, '\0');
    int n = UTF8_To_EX_MAZOVIA(out.data(), utf8.c_str(), int32_t(utf8.size()));
    out.resize(std::size_t(n));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Signature texts

TEST(ClSignText, CardSignaturesVerifyInEitherOrderOverTheMd5OfTheData) {
    Pki& pki = Pki::get();
    std::string key = pki.rsa(2048);
    std::string data = random_bytes(3000, 3);
    write_file(pki.path("card.bin"), data);
    ASSERT_EQ(pki.sh("openssl dgst -md5 -sign '" + key + "' -out card.sig card.bin"), 0);
    std::string sig = pki.text("card.sig");
    std::string reversed(sig.rbegin(), sig.rend());

    Context ctx;
    ASSERT_EQ(CLLoadCertificatePEM(ctx, 0, read_file(pki.self_signed("card", key)).c_str()), 0);
    for (const std::string* s : {&sig, &reversed}) {
        HeapPtr<char> text;
        ASSERT_EQ(CLSignDataBuf2Text(ctx, s->data(), int(s->size()), text.out()), 0);
        EXPECT_EQ(std::string(text.get()).rfind("clvs", 0), 0u);
        EXPECT_EQ(std::strlen(text.get()), 4 + 256 + 37u);
        EXPECT_EQ(CLVerifySignData(ctx, text.get(), data.data(), int(data.size())), 0);
        std::string changed = data;
        changed[0] ^= 0x80;
        EXPECT_EQ(CLVerifySignData(ctx, text.get(), changed.data(), int(changed.size())),
                  CL_ERR_BAD_SIGNATURE);
    }
    EXPECT_EQ(ctx.reports.codes(), (std::vector<int>{CL_ERR_BAD_SIGNATURE, CL_ERR_BAD_SIGNATURE}));

    HeapPtr<char> text;
    ASSERT_EQ(CLSignDataBuf2Text(nullptr, sig.data(), int(sig.size()), text.out()), 0);
    std::string other_prefix = "CLVS" + std::string(text.get() + 4);
    EXPECT_EQ(CLVerifySignData(ctx, other_prefix.c_str(), data.data(), int(data.size())),
              CL_ERR_GENERAL);
    Context no_cert;
    EXPECT_EQ(CLVerifySignData(no_cert, text.get(), data.data(), int(data.size())), CL_ERR_GENERAL);
}

TEST(ClSignText, TextsGiveBackTheirBytesOrTheirHexadecimalForm) {
    std::string bytes = random_bytes(100, 4);
    HeapPtr<char> text;
    ASSERT_EQ(CLSignDataBuf2Text(nullptr, bytes.data(), int(bytes.size()), text.out()), 0);
    HeapPtr<char> back;
    int n = -1;
    ASSERT_EQ(CLSignDataText2Buf(nullptr, text.get(), back.out(), &n), 0);
    EXPECT_EQ(std::string(back.get(), std::size_t(n)), bytes);
    ASSERT_EQ(CLSignDataText2Buf(nullptr, text.get(), back.out(), nullptr), 0);
    EXPECT_EQ(std::string(back.get()), hex(bytes.data(), bytes.size()));

    // Seven bytes take eight characters, eight take ten.
    ASSERT_EQ(CLSignDataBuf2Text(nullptr, bytes.data(), 7, text.out()), 0);
    EXPECT_EQ(std::strlen(text.get()), 4u + 8);
    ASSERT_EQ(CLSignDataBuf2Text(nullptr, bytes.data(), 8, text.out()), 0);
    EXPECT_EQ(std::strlen(text.get()), 4u + 10);

    n = -1;
    EXPECT_EQ(CLSignDataText2Buf(nullptr, "clvs", back.out(), &n), 0);
    EXPECT_EQ(back.get(), nullptr);
    EXPECT_EQ(n, 0);
    Context ctx;
    EXPECT_EQ(CLSignDataText2Buf(ctx, "clv", back.out(), &n), CL_ERR_GENERAL);
    EXPECT_EQ(CLSignDataText2Buf(ctx, nullptr, back.out(), &n), CL_ERR_GENERAL);
    EXPECT_EQ(ctx.reports.codes(), (std::vector<int>{CL_ERR_GENERAL, CL_ERR_GENERAL}));
}

// ---------------------------------------------------------------------------------------------
// SHA-1 values

TEST(ClSha1Value, TakesFortyDigitsOrTwentyBytesAndNothingElse) {
    std::string bytes = random_bytes(20, 6);
    std::string digits = hex(bytes.data(), 20);
    std::string upper = digits;
    for (char& c : upper)
        c = char(std::toupper(c));
    HeapPtr<char> out;
    int n = 0;
    ASSERT_EQ(CLCheckAndConvertSHA1(nullptr, upper.c_str(), -1, out.out(), &n), 0);
    EXPECT_EQ(n, 20);
    EXPECT_EQ(std::string(out.get(), 20), bytes);
    ASSERT_EQ(CLCheckAndConvertSHA1(nullptr, bytes.data(), 20, out.out(), nullptr), 0);
    EXPECT_EQ(std::string(out.get()), digits);
    EXPECT_EQ(CLCheckAndConvertSHA1(nullptr, digits.c_str(), -1, nullptr, nullptr), 0);

    Context ctx;
    std::string with_g = digits;
    with_g[7] = 'g';
    struct Case {
        std::string value;
        int len;
    } cases[] = {{digits.substr(0, 39), -1}, {digits + "0", -1}, {with_g, -1},
                 {bytes.substr(0, 19), 19},  {bytes, 21},        {"", 0}};
    for (const Case& c : cases) {
        n = 0;
        EXPECT_EQ(CLCheckAndConvertSHA1(ctx, c.value.c_str(), c.len, out.out(), &n),
                  CL_ERR_SHA1_VALUE);
        EXPECT_EQ(n, 20); // set before the check
        EXPECT_EQ(out.get(), nullptr);
    }
    ASSERT_EQ(ctx.reports.list.size(), 6u);
    EXPECT_EQ(ctx.reports.list[0].text, GetZorvaText("TA_TXT_BADFORMAT_HASHVALUE"));
}

// ---------------------------------------------------------------------------------------------
// Base64

TEST(ClBase64, EncodesAsOpensslBase64Does) {
    Pki& pki = Pki::get();
    for (std::size_t n : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 96u, 1000u}) {
        SCOPED_TRACE(n);
        std::string data = random_bytes(n, unsigned(n) + 100);
        write_file(pki.path("b64.bin"), data);
        std::string want;
        ASSERT_EQ(pki.sh("openssl base64 -in b64.bin", &want), 0);
        HeapPtr<char> text;
        ASSERT_EQ(CLBinaryToPem(nullptr, data.data(), int(n), text.out()), 0);
        EXPECT_EQ(std::string(text.get()), want);
        // The same bytes given as hexadecimal text.
        std::string digits = hex(data.data(), n);
        ASSERT_EQ(CLBinaryToPem(nullptr, digits.c_str(), -1, text.out()), 0);
        EXPECT_EQ(std::string(text.get()), want);
        if (n == 48) {
            EXPECT_EQ(want.size(), 65u);
        }
        if (n == 49) {
            EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), 2);
        }
    }
}

TEST(ClBase64, BadHexadecimalInputGives17WithItsFixedText) {
    Reports reports;
    CLCntx* ctx = nullptr;
    ASSERT_EQ(CLAllocCntx(&reports, Reports::callback, &ctx), 0);
    HeapPtr<char> text;
    EXPECT_EQ(CLBinaryToPem(ctx, "abc", -1, text.out()), CL_ERR_HEX_TEXT);
    EXPECT_EQ(CLBinaryToPem(ctx, "0g", -1, text.out()), CL_ERR_HEX_TEXT);
    EXPECT_EQ(text.get(), nullptr);
    ASSERT_EQ(reports.list.size(), 2u);
    EXPECT_EQ(reports.list[0].text, mazovia("Błędny hex string"));
    CLFreeCntx(ctx);
}

TEST(ClBase64, DecodesWhatOpensslAndPythonWrite) {
    Pki& pki = Pki::get();
    std::string data = random_bytes(500, 77);
    write_file(pki.path("dec.bin"), data);
    std::string from_openssl, python_one_line, python_lines;
    ASSERT_EQ(pki.sh("openssl base64 -in dec.bin", &from_openssl), 0);
    ASSERT_EQ(
        pki.sh("python3 -c 'import base64,sys; "
               "sys.stdout.write(base64.b64encode(open(\"dec.bin\",\"rb\").read()).decode())'",
               &python_one_line),
        0);
    ASSERT_EQ(
        pki.sh("python3 -c 'import base64,sys; "
               "sys.stdout.write(base64.encodebytes(open(\"dec.bin\",\"rb\").read()).decode())'",
               &python_lines),
        0);
    for (const std::string* text : {&from_openssl, &python_one_line, &python_lines}) {
        HeapPtr<char> out;
        int n = -1;
        ASSERT_EQ(CLPemToBinary(nullptr, text->c_str(), out.out(), &n), 0);
        EXPECT_TRUE(std::string(out.get(), std::size_t(n)) == data);
        ASSERT_EQ(CLPemToBinary(nullptr, text->c_str(), out.out(), nullptr), 0);
        EXPECT_EQ(std::string(out.get()), hex(data.data(), data.size()));
    }
    HeapPtr<char> out;
    int n = -1;
    ASSERT_EQ(CLPemToBinary(nullptr, "", out.out(), &n), 0);
    EXPECT_EQ(n, 0);

    Context ctx;
    for (const char* bad : {"ab$d", "QUJD\n!!!!\n", "QUJ=QUJD"}) {
        SCOPED_TRACE(bad);
        n = -1;
        EXPECT_EQ(CLPemToBinary(ctx, bad, out.out(), &n), CL_ERR_BASE64_TEXT);
        EXPECT_EQ(out.get(), nullptr);
        EXPECT_EQ(n, 0);
    }
    ASSERT_FALSE(ctx.reports.list.empty());
    EXPECT_EQ(ctx.reports.list[0].text, mazovia("Błędny pem string"));
}

} // namespace
