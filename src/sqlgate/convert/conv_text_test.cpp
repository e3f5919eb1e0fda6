// The character, binary, blob and long-text converters.  Texts are checked against iconv: the
// Windows-1250, UTF-8 and UTF-16 forms of each UTF-8 original come from the C library's
// converters (a character without a Windows-1250 form as "?"), never from the driver's tables,
// and every text is read whole and then in pieces through every buffer length.  Long texts and
// blobs are read from a small stand-in of the statement's readers.
#include "sqlgate/convert/conv_text.h"

#include "sqlgate/convert/conv_testing.h"
#include "sqlgate/engine/engine_session.h"
#include "sqlgate/engine/query.h"

#include <iconv.h>

#include <map>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the UTF-16 reference is little-endian");

// ---- the statement's readers, as this test scripts them --------------------------------------

namespace {

std::map<int32_t, std::vector<std::string>> g_memos; // memo number -> its pieces
std::vector<int32_t> g_first_pieces;                 // the first piece of every read

struct FakeBlob {
    std::string data;
    size_t position = 0;
    int32_t told = -1; // a remainder to report instead of the true one (a huge blob)
};
std::map<const BlobTransfer*, FakeBlob> g_blobs;

} // namespace

int32_t QueryReadText(QueryObject*, int32_t memo, int32_t first_piece, QueryTextPieceFn callback,
                      void* data) noexcept {
    g_first_pieces.push_back(first_piece);
    const auto it = g_memos.find(memo);
    if (it == g_memos.end())
        return -1;
    for (size_t k = static_cast<size_t>(first_piece); k < it->second.size(); ++k) {
        const std::string& p = it->second[k];
        if (callback(data, p.data(), static_cast<int32_t>(p.size())) == 0)
            return 0;
    }
    return 0;
}

int32_t QueryReadBlob(QueryObject*, BlobTransfer* blob, void* dest, int32_t length) noexcept {
    FakeBlob& b = g_blobs.at(blob);
    const size_t left = b.data.size() - b.position;
    const size_t take = std::min(left, static_cast<size_t>(length));
    memcpy(dest, b.data.data() + b.position, take);
    b.position += take;
    return b.told >= 0 ? b.told : static_cast<int32_t>(left);
}

namespace {

using conv_test::diag;
using diag_test::exmaz;

enum class Form { ansi, utf8, wide };

// The reference form of a UTF-8 text, character by character through iconv.
std::string reference(const std::string& utf8, Form f) {
    const char* target = f == Form::ansi ? "WINDOWS-1250" : f == Form::utf8 ? "UTF-8" : "UTF-16LE";
    iconv_t cd = iconv_open(target, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string ch = utf8.substr(i, len);
        char buf[16];
        char* in = ch.data();
        size_t in_left = ch.size();
        char* o = buf;
        size_t o_left = sizeof buf;
        if (iconv(cd, &in, &in_left, &o, &o_left) == static_cast<size_t>(-1))
            out += "?";
        else
            out.append(buf, sizeof buf - o_left);
        i += len;
    }
    iconv_close(cd);
    return out;
}

const char* const kTexts[] = {
    "abcdef",
    "Zażółć gęślą jaźń, ŹDŹBŁO",
    "Cena 5€ – „tak”, ‰ i ©",
    "Ελληνικά ☃ and ЖЁ",
};

class TextConverters : public conv_test::Converters {
  protected:
    static ConverterFn fn(Form f) {
        return f == Form::ansi ? TextToChar : f == Form::utf8 ? TextToCharUtf8 : TextToWChar;
    }
    // Reads the whole value in pieces of `length` bytes; the joined pieces.
    std::string read_in_pieces(const std::string& source, Form f, int32_t length,
                               const std::string& want) {
        const size_t unit = f == Form::wide ? 2 : 1;
        std::string joined;
        int32_t offset = 0;
        for (int calls = 0; calls < 10000; ++calls) {
            const auto o = run(fn(f), source, length, offset);
            const size_t rest = want.size() - joined.size();
            EXPECT_EQ(o.result & kConvLengthMask, static_cast<int32_t>(rest));
            std::string piece = o.bytes;
            if (f == Form::utf8 && (o.result & kConvMore)) {
                // The rest of a cut buffer is zero.
                const size_t nul = piece.find('\0');
                EXPECT_EQ(piece.size(), static_cast<size_t>(length));
                EXPECT_EQ(piece.find_first_not_of('\0', nul), std::string::npos);
                piece.resize(nul);
            } else {
                EXPECT_GE(piece.size(), unit);
                piece.resize(piece.size() - unit);
            }
            joined += piece;
            if (!(o.result & kConvMore)) {
                EXPECT_TRUE(o.diags.empty());
                return joined;
            }
            EXPECT_EQ(o.diags, diag(4));
            if (o.offset == offset) {
                ADD_FAILURE() << "no progress at length " << length;
                return joined;
            }
            offset = o.offset;
        }
        return joined;
    }
};

TEST_F(TextConverters, EveryFormAgainstIconvWholeAndInPieces) {
    for (const char* utf8 : kTexts) {
        const std::string source = exmaz(utf8);
        for (Form f : {Form::ansi, Form::utf8, Form::wide}) {
            SCOPED_TRACE(std::string(utf8) + " form " + std::to_string(static_cast<int>(f)));
            const std::string want = reference(utf8, f);
            const int32_t unit = f == Form::wide ? 2 : 1;
            const auto whole = run(fn(f), source, 400);
            EXPECT_EQ(whole.result, static_cast<int32_t>(want.size()));
            EXPECT_EQ(whole.written, static_cast<int32_t>(want.size()) + unit);
            EXPECT_EQ(whole.bytes, want + std::string(unit, '\0'));
            EXPECT_TRUE(whole.diags.empty());
            // The widest character decides the first length that always makes progress.
            const int32_t first = f == Form::ansi ? 2 : 4;
            for (int32_t length = first; length <= static_cast<int32_t>(want.size()) + 2 + unit;
                 ++length) {
                SCOPED_TRACE("length " + std::to_string(length));
                EXPECT_EQ(read_in_pieces(source, f, length, want), want);
            }
            // Narrower lengths: a single call either delivers a first part or, when nothing
            // fits, reports the whole length with bit 30 and leaves the offset.
            for (int32_t length = 0; length < first; ++length) {
                const auto o = run(fn(f), source, length, 0);
                EXPECT_EQ(o.result, static_cast<int32_t>(want.size()) | kConvMore) << length;
                EXPECT_EQ(o.diags, diag(4));
                if (o.offset == 0)
                    EXPECT_LE(o.written, length);
                else
                    EXPECT_EQ(want.compare(0, o.bytes.size() - unit, o.bytes, 0,
                                           o.bytes.size() - unit),
                              0);
            }
        }
    }
}

TEST_F(TextConverters, EdgeCases) {
    // "abcdef" into 4 bytes: "abc" and more, then "def".
    auto o = run(TextToChar, "abcdef", 4);
    EXPECT_EQ(o.result, 6 | kConvMore);
    EXPECT_EQ(o.bytes, std::string("abc", 4));
    EXPECT_EQ(o.offset, 3);
    EXPECT_EQ(o.diags, diag(4));
    o = run(TextToChar, "abcdef", 4, 3);
    EXPECT_EQ(o.result, 3);
    EXPECT_EQ(o.bytes, std::string("def", 4));
    // UTF-16 into 8 bytes: three characters and the terminator.
    o = run(TextToWChar, "abcdef", 8);
    EXPECT_EQ(o.result, 12 | kConvMore);
    EXPECT_EQ(o.written, 8);
    EXPECT_EQ(o.bytes, conv_test::widened(std::string("abc", 4)));
    // UTF-8 ending inside a two-byte character: stop before it, zero the rest, full length.
    const std::string za = exmaz("zażółć");
    o = run(TextToCharUtf8, za, 4);
    EXPECT_EQ(o.result, 10 | kConvMore);
    EXPECT_EQ(o.bytes, std::string("za\0\0", 4));
    EXPECT_EQ(o.written, 4);
    EXPECT_EQ(o.offset, 2);
    // Binary of exactly its length: no terminator, no warning; shorter: cut and continued.
    o = run(TextToBinary, "abcdef", 6);
    EXPECT_EQ(o.result, 6);
    EXPECT_EQ(o.written, 6);
    EXPECT_EQ(o.bytes, "abcdef");
    EXPECT_TRUE(o.diags.empty());
    o = run(TextToBinary, "abcdef", 4);
    EXPECT_EQ(o.result, 6 | kConvMore);
    EXPECT_EQ(o.bytes, "abcd");
    EXPECT_EQ(o.offset, 4);
    EXPECT_EQ(o.diags, diag(4));
    o = run(TextToBinary, "abcdef", 0, 4);
    EXPECT_EQ(o.result, 2 | kConvMore);
    EXPECT_EQ(o.written, 0);
    EXPECT_EQ(o.offset, 4);
}

TEST_F(TextConverters, InvalidTextEndsTheValue) {
    // A lead byte without its two followers: what comes before it is the whole value, so a
    // continued read never stalls on it.
    const std::string bad = std::string("ab") + "\xFC" + "c";
    for (ConverterFn f : {TextToChar, TextToCharUtf8, TextToWChar}) {
        const auto o = run(f, bad, 40);
        EXPECT_EQ(o.result & kConvMore, 0);
        EXPECT_EQ(o.result, f == TextToWChar ? 4 : 2);
        take_diags();
    }
}

// ---- blobs ----------------------------------------------------------------------------------

class BlobConverters : public conv_test::Converters {
  protected:
    void TearDown() override {
        g_blobs.clear();
        conv_test::Converters::TearDown();
    }
    // Runs a blob converter on the blob `b`.
    conv_test::Outcome read(ConverterFn fn, BlobTransfer* b, int32_t length, int32_t offset = 0) {
        std::vector<unsigned char> dest(static_cast<size_t>(std::max(length, 0)) + 8,
                                        conv_test::kGuard);
        ConvRequest r{nullptr, stmt, dest.data(), b, length, 0, 0, offset, -1};
        conv_test::Outcome o;
        o.result = fn(&r);
        o.written = r.written;
        o.offset = r.offset;
        if (r.written > 0)
            o.bytes.assign(reinterpret_cast<char*>(dest.data()), static_cast<size_t>(r.written));
        for (size_t i = dest.size() - 8; i < dest.size(); ++i)
            EXPECT_EQ(dest[i], conv_test::kGuard);
        o.diags = take_diags();
        return o;
    }
    BlobTransfer blob{};
};

TEST_F(BlobConverters, HexadecimalText) {
    g_blobs[&blob] = {"\x01\xAB\xFF", 0, -1};
    auto o = read(BlobToHexChar, &blob, 7);
    EXPECT_EQ(o.result, 6);
    EXPECT_EQ(o.bytes, std::string("01abff", 7));
    g_blobs[&blob] = {"\x01\xAB\xFF", 0, -1};
    o = read(BlobToHexChar, &blob, 100);
    EXPECT_EQ(o.result, 6);
    EXPECT_EQ(o.written, 7);
    EXPECT_EQ(o.bytes, std::string("01abff", 7));
    // Cut: two bytes fit in 6, then the rest.
    g_blobs[&blob] = {"\x01\xAB\xFF", 0, -1};
    o = read(BlobToHexChar, &blob, 6);
    EXPECT_EQ(o.result, 6 | kConvMore);
    EXPECT_EQ(o.bytes, std::string("01ab", 5));
    EXPECT_EQ(o.offset, 2);
    EXPECT_EQ(o.diags, diag(4));
    o = read(BlobToHexChar, &blob, 6, 2);
    EXPECT_EQ(o.result, 2);
    EXPECT_EQ(o.bytes, std::string("ff", 3));
    // Wide: the room is (L - 2) / 4 bytes.
    g_blobs[&blob] = {"\x01\xAB\xFF", 0, -1};
    o = read(BlobToHexWChar, &blob, 14);
    EXPECT_EQ(o.result, 12);
    EXPECT_EQ(o.bytes, conv_test::widened(std::string("01abff", 7)));
    g_blobs[&blob] = {"\x01\xAB\xFF", 0, -1};
    o = read(BlobToHexWChar, &blob, 13);
    EXPECT_EQ(o.result, 12 | kConvMore);
    EXPECT_EQ(o.bytes, conv_test::widened(std::string("01ab", 5)));
    // No room: only the terminator.
    g_blobs[&blob] = {"\x01", 0, -1};
    o = read(BlobToHexChar, &blob, 1);
    EXPECT_EQ(o.result, 2 | kConvMore);
    EXPECT_EQ(o.written, 1);
    EXPECT_EQ(o.offset, 0);
}

TEST_F(BlobConverters, BinaryAndUnknownTotals) {
    g_blobs[&blob] = {std::string(10000, 'x'), 0, -1};
    auto o = read(BlobToBinary, &blob, 4096);
    EXPECT_EQ(o.result, 10000 | kConvMore);
    EXPECT_EQ(o.offset, 4096);
    EXPECT_EQ(o.diags, diag(4));
    o = read(BlobToBinary, &blob, 4096, 4096);
    EXPECT_EQ(o.result, 5904 | kConvMore);
    EXPECT_EQ(o.offset, 8192);
    take_diags();
    o = read(BlobToBinary, &blob, 4096, 8192);
    EXPECT_EQ(o.result, 1808);
    EXPECT_EQ(o.written, 1808);
    EXPECT_TRUE(o.diags.empty());
    // A remainder of 2^29 bytes cannot be told: -2 and the offset that says so.
    g_blobs[&blob] = {std::string(64, 'y'), 0, 536870912};
    o = read(BlobToBinary, &blob, 16);
    EXPECT_EQ(o.result, kConvNoTotal);
    EXPECT_EQ(o.offset, 2147483646);
    EXPECT_EQ(o.written, 16);
    EXPECT_EQ(o.diags, diag(4));
    g_blobs[&blob].told = 2147483647;
    o = read(BlobToBinary, &blob, 16, 2147483646);
    EXPECT_EQ(o.result, kConvNoTotal);
    EXPECT_EQ(o.offset, 2147483646);
    take_diags();
    // Hexadecimal digits beyond the length bits are no total either.
    g_blobs[&blob].told = 300000000;
    o = read(BlobToHexChar, &blob, 9);
    EXPECT_EQ(o.result, kConvNoTotal);
    EXPECT_EQ(o.offset, 2147483646);
    EXPECT_EQ(o.written, 9);
}

// ---- long texts -----------------------------------------------------------------------------

class MemoConverters : public conv_test::Converters {
  protected:
    void TearDown() override {
        g_memos.clear();
        g_first_pieces.clear();
        conv_test::Converters::TearDown();
    }
    conv_test::Outcome read(ConverterFn fn, int32_t memo, int32_t length, int32_t offset = 0) {
        return run(fn, std::string(reinterpret_cast<const char*>(&memo), 4), length, offset);
    }
};

TEST_F(MemoConverters, TinyBuffers) {
    g_memos[7] = {"abc"};
    auto o = read(MemoToChar, 7, 1);
    EXPECT_EQ(o.result, kConvNoTotal);
    EXPECT_EQ(o.written, 1);
    EXPECT_EQ(o.bytes, std::string(1, '\0'));
    EXPECT_EQ(o.diags, diag(4));
    o = read(MemoToChar, 7, 0);
    EXPECT_EQ(o.result, kConvNoTotal);
    EXPECT_EQ(o.written, 0);
    EXPECT_EQ(o.diags, diag(4));
    o = read(MemoToWChar, 7, 3);
    EXPECT_EQ(o.result, kConvNoTotal);
    EXPECT_EQ(o.written, 2);
    take_diags();
    EXPECT_TRUE(g_first_pieces.empty());
}

TEST_F(MemoConverters, PiecesResumeAtTheStoredPosition) {
    const std::string utf8_pieces[] = {"Zażółć ", "gęślą ", "jaźń"};
    std::string whole;
    for (const auto& p : utf8_pieces) {
        g_memos[3].push_back(exmaz(p));
        whole += p;
    }
    for (Form f : {Form::ansi, Form::utf8, Form::wide}) {
        SCOPED_TRACE(static_cast<int>(f));
        const ConverterFn fn =
            f == Form::ansi ? MemoToChar : f == Form::utf8 ? MemoToCharUtf8 : MemoToWChar;
        const std::string want = reference(whole, f);
        const int32_t unit = f == Form::wide ? 2 : 1;
        auto o = read(fn, 3, 200);
        EXPECT_EQ(o.result, static_cast<int32_t>(want.size()));
        EXPECT_EQ(o.bytes, want + std::string(unit, '\0'));
        for (int32_t length : {4 * unit, 5 * unit, 9 * unit}) {
            g_first_pieces.clear();
            std::string joined;
            int32_t offset = 0;
            for (int calls = 0; calls < 100; ++calls) {
                o = read(fn, 3, length, offset);
                std::string piece = o.bytes;
                const size_t end = f == Form::utf8 ? piece.find('\0') : piece.size() - unit;
                joined += piece.substr(0, end);
                if (o.result != kConvNoTotal)
                    break;
                EXPECT_EQ(o.diags, diag(4));
                EXPECT_NE(o.offset, offset);
                offset = o.offset;
            }
            EXPECT_EQ(joined, want) << length;
            EXPECT_EQ(o.result, static_cast<int32_t>(want.size() - (joined.size() -
                                                                    o.bytes.size() + unit)));
            // Every read started at the piece its offset named.
            for (size_t i = 1; i < g_first_pieces.size(); ++i)
                EXPECT_GE(g_first_pieces[i], g_first_pieces[i - 1]);
        }
    }
    // A cut inside the second piece resumes there, at the position, not at the piece's start.
    g_first_pieces.clear();
    auto o = read(MemoToChar, 3, 10);
    EXPECT_EQ(o.result, kConvNoTotal);
    EXPECT_EQ(o.offset, 1024 + 2);
    o = read(MemoToChar, 3, 10, o.offset);
    EXPECT_EQ(g_first_pieces.back(), 1);
    EXPECT_EQ(o.bytes.substr(0, 4), reference("ślą ", Form::ansi));
}

TEST_F(MemoConverters, AReaderFailureFails) {
    const auto o = read(MemoToChar, 99, 10);
    EXPECT_EQ(o.result, -1);
}

TEST_F(MemoConverters, APositionThatCannotBeStoredIsAnInternalError) {
    g_memos[5] = {std::string(3000, 'a')};
    const auto o = read(MemoToChar, 5, 2000);
    EXPECT_EQ(o.result, -1);
    ASSERT_EQ(o.diags.size(), 2u);
    EXPECT_EQ(o.diags[0].index, 36); // errors come before warnings
    EXPECT_EQ(o.diags[1].index, 4);
}

} // namespace
