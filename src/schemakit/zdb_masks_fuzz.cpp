// Packed path-file lines and mask lists over any bytes: the decoder, then the list check and
// the match on what it found (the check may refuse a list; the match must still stay within
// it); lists built from texts of the input must pass the check, and lines packed from them
// must decode to their text.
#include "schemakit/zdb_masks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Texts {
    ZdbMaskSource src;
    std::vector<std::string>* items;
    std::size_t at;
};
const char* next_text(ZdbMaskSource* s) {
    auto* t = reinterpret_cast<Texts*>(s);
    return t->at < t->items->size() ? (*t->items)[t->at++].c_str() : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly the input's bytes, so that a read past them shows.
    std::vector<uint8_t> in(data, data + size);
    const int len = static_cast<int>(size);
    const char* text = nullptr;
    const uint8_t* masks = nullptr;
    int tlen = 0, mlen = 0;
    const int r = AccDecodePthZdbLine(in.data(), len, &text, &tlen, &masks, &mlen);
    if (r > 0) {
        if (r > len || tlen < 0 || mlen < 0 || masks + mlen > in.data() + len)
            std::abort();
        std::vector<uint8_t> list(masks, masks + mlen);
        CheckFormatZdbPthMasks(list.data(), mlen);
        MatchZdbPthMasks(list.data(), mlen, "abc");
        MatchZdbPthMasks(list.data(), mlen,
                         text ? std::string(text, static_cast<std::size_t>(tlen)).c_str() : "");
    }
    CheckFormatZdbPthMasks(in.data(), len);
    MatchZdbPthMasks(in.data(), len, "0log0001");

    std::vector<std::string> items;
    std::string cur;
    for (uint8_t b : in) {
        if (b == '\n') {
            items.push_back(cur);
            cur.clear();
        } else if (b) {
            cur += static_cast<char>(b);
        }
    }
    items.push_back(cur);
    Texts src{{next_text}, &items, 0};
    const int need = BuildZdbPthMasks(nullptr, 0, &src.src);
    std::vector<uint8_t> built(static_cast<std::size_t>(need));
    src.at = 0;
    if (BuildZdbPthMasks(built.data(), need, &src.src) != need)
        std::abort();
    if (CheckFormatZdbPthMasks(built.data(), need) == 0)
        std::abort();

    std::string run;
    for (std::size_t i = 1; i < items.size(); ++i)
        if (!items[i].empty())
            run += items[i] + '\0';
    run += '\0';
    const int packed = AccEncodePthZdbLine(nullptr, 0, nullptr, items[0].c_str(), run.c_str());
    if (packed > 0) {
        std::vector<uint8_t> line(static_cast<std::size_t>(packed));
        if (AccEncodePthZdbLine(line.data(), packed, nullptr, items[0].c_str(), run.c_str()) !=
                packed ||
            AccDecodePthZdbLine(line.data(), packed, &text, &tlen, &masks, &mlen) != packed ||
            std::string(text, static_cast<std::size_t>(tlen)) != items[0] ||
            (mlen && CheckFormatZdbPthMasks(masks, mlen) != 1))
            std::abort();
    }
    return 0;
}
