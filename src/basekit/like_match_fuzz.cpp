// The LIKE matcher: a syntax and flags, a pattern compiled into a form of exactly the measured
// size, a context built from it, and a text fed in pieces of random sizes; also any bytes
// taken as a compiled form, which the context builder must refuse or accept safely.
#include "basekit/like_match.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Characters of an EX_MAZOVIA span counted by their first bytes (a lead byte 0xFC-0xFF starts a
// three-byte character).
int characters(const char* p, std::size_t n) {
    int count = 0;
    for (std::size_t i = 0; i < n; ++count)
        i += static_cast<unsigned char>(p[i]) >= 0xFC ? 3 : 1;
    return count;
}

// Feeds `text` in pieces whose sizes come from the input; the result of the whole text.
uint8_t feed(StrLikeCntx* cntx, const std::string& text, zf::Input& in) {
    std::size_t at = 0;
    for (;;) {
        std::size_t n = in.byte() % 8;
        if (at + n >= text.size() || in.left() == 0)
            break;
        // Each piece in a block of its own size, so that a read past it is seen.
        std::unique_ptr<char[]> piece(new char[n ? n : 1]);
        text.copy(piece.get(), n, at);
        at += n;
        if (StrLikeMatch(cntx, piece.get(), static_cast<int>(n)) == 0)
            break;
    }
    const std::size_t n = at < text.size() ? text.size() - at : 0;
    std::unique_ptr<char[]> last(new char[n ? n : 1]);
    text.copy(last.get(), n, at);
    if (in.byte() & 1)
        return StrLikeMatchEnd(cntx, last.get(), static_cast<int>(n), characters(last.get(), n));
    if (n)
        StrLikeMatch(cntx, last.get(), static_cast<int>(n));
    return StrLikeResult(cntx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    const uint8_t mode = in.byte();
    if (mode & 0x80) {
        // Raw bytes as a compiled form.
        const std::string form = in.piece();
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[form.size() ? form.size() : 1]);
        form.copy(reinterpret_cast<char*>(bytes.get()), form.size());
        StrLikeCntx* cntx = StrLikeAllocCntx(bytes.get(), static_cast<int>(form.size()), mode & 4);
        if (cntx) {
            const std::string text = in.rest();
            zf::Input pieces(data, size);
            feed(cntx, text, pieces);
            StrLikeFreeCntx(&cntx);
        }
        return 0;
    }
    LikeSyntax syntax{};
    const LikeSyntax* use = nullptr;
    if (mode & 8) {
        syntax.escape = in.byte();
        syntax.anyRun = in.byte();
        syntax.anyOne = in.byte();
        use = &syntax;
    }
    const std::string pattern = in.piece();
    const int flags = mode & 3;
    const int len = static_cast<int>(pattern.size());
    const int need = StrLikeCompile(nullptr, pattern.data(), len, flags, use);
    if (need < 0)
        return 0;
    std::unique_ptr<uint8_t[]> form(new uint8_t[need ? need : 1]);
    if (StrLikeCompile(form.get(), pattern.data(), len, flags, use) != need)
        std::abort();
    StrLikeCntx* cntx = StrLikeAllocCntx(form.get(), need, mode & 4);
    if (!cntx)
        return 0;
    // Two texts through the same context: the second must not see the first.
    const std::string first = in.piece();
    const std::string second = in.rest();
    feed(cntx, first, in);
    zf::Input again(data, size);
    const uint8_t one = feed(cntx, second, again);
    zf::Input same(data, size);
    const uint8_t two = feed(cntx, second, same);
    StrLikeFreeCntx(&cntx);
    if (one != two || cntx != nullptr)
        std::abort();
    return 0;
}
