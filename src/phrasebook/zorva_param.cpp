// Packing an acronym and its parameter values into a ZorvaParam string and parsing one back.
#include "phrasebook/zorva_param.h"

#include "basekit/diag_log.h"
#include "basekit/errno_names.h"
#include "basekit/heap.h"
#include "phrasebook/messages.h"
#include "phrasebook/param_internal.h"

#include <climits>
#include <cstdio>
#include <cstring>

using namespace phrasebook;

namespace {

constexpr std::size_t kMaxAcronym = 64; // the parser's copy, NUL included
constexpr int kPlaceNoSeparator = 24192;
constexpr int kPlaceLongAcronym = 24197;
constexpr int kPlaceBadField = 24210;

// The part of a text parameter that is packed: at most 121 bytes, the first ones of an "r"
// text, the last ones of an "l" text, cut between characters.
struct Kept {
    const char* text;
    std::size_t len;
};

Kept kept_text(const char* s, char letter) {
    if (!s)
        return {"", 0};
    std::size_t len = std::strlen(s);
    if (len <= static_cast<std::size_t>(kMaxParamText))
        return {s, len};
    if (letter == 'l') {
        std::size_t from = whole_suffix_start(s, len, kMaxParamText);
        return {s + from, len - from};
    }
    return {s, whole_prefix(s, len, kMaxParamText)};
}

// Writes what fits into dst[0, size - 1) and counts everything.  Once a piece is cut nothing
// more is written, so a cut string is a prefix of the whole one.
class Writer {
  public:
    Writer(char* dst, int size)
        : dst_(dst && size > 0 ? dst : nullptr),
          room_(dst_ ? static_cast<std::size_t>(size) - 1 : 0), stopped_(!dst_) {}

    void put(const char* s, std::size_t n, bool whole_chars) {
        total_ += n;
        if (stopped_)
            return;
        std::size_t left = room_ - at_;
        std::size_t take = n;
        if (n > left) {
            take = whole_chars ? whole_prefix(s, n, left) : left;
            stopped_ = true;
        }
        std::memcpy(dst_ + at_, s, take);
        at_ += take;
    }

    int finish() {
        if (dst_)
            dst_[at_] = '\0';
        return total_ + 1 < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(total_ + 1)
                                                              : INT_MAX;
    }

  private:
    char* dst_;
    std::size_t room_;
    std::size_t at_ = 0;
    std::size_t total_ = 0;
    bool stopped_;
};

int pack(char* dst, int size, const char* acr, const Prepared& p) {
    Writer w(dst, size);
    if (acr)
        w.put(acr, std::strlen(acr), false);
    w.put(";", 1, false);
    Kept kept[10];
    for (int i = 0; i < p.spec.count; ++i) {
        char field[16];
        char letter = p.spec.letter[i];
        if (is_text_param(letter)) {
            kept[i] =
                kept_text(reinterpret_cast<const char*>(static_cast<intptr_t>(p.slots[i])), letter);
            std::snprintf(field, sizeof field, "%zu;", kept[i].len);
        } else {
            std::snprintf(field, sizeof field, "%d;", static_cast<int32_t>(p.slots[i]));
        }
        w.put(field, std::strlen(field), false);
    }
    for (int i = 0; i < p.spec.count; ++i)
        if (is_text_param(p.spec.letter[i]))
            w.put(kept[i].text, kept[i].len, true);
    return w.finish();
}

} // namespace

int PutZorvaParamExV(char* dst, int size, const char* acr, va_list values) noexcept {
    Prepared p;
    prepare(p, acr, values);
    return pack(dst, size, acr, p);
}

int PutZorvaParamEx(char* dst, int size, const char* acr, ...) noexcept {
    va_list values;
    va_start(values, acr);
    int r = PutZorvaParamExV(dst, size, acr, values);
    va_end(values);
    return r;
}

namespace {

char* alloc_packed(const char* acr, const Prepared& p) {
    int n = pack(nullptr, 0, acr, p);
    char* block = static_cast<char*>(Amalloc(static_cast<uint64_t>(n)));
    if (block)
        pack(block, n, acr, p);
    return block;
}

// The system-call acronym with the function's name and the context as its first two texts.
void prepare_system_call(Prepared& p, const char* acr, const char* function, const char* context) {
    p.cntx = Err0Cntx(acr);
    p.spec = scan_params(p.cntx);
    const char* texts[2] = {function, context};
    for (int i = 0; i < p.spec.count && i < 2; ++i)
        p.slots[i] = is_text_param(p.spec.letter[i])
                         ? static_cast<int64_t>(reinterpret_cast<intptr_t>(texts[i]))
                         : 0;
}

} // namespace

char* AllocZorvaParamExV(const char* acr, va_list values) noexcept {
    Prepared p;
    prepare(p, acr, values);
    return alloc_packed(acr, p);
}

char* AllocZorvaParamEx(const char* acr, ...) noexcept {
    va_list values;
    va_start(values, acr);
    char* r = AllocZorvaParamExV(acr, values);
    va_end(values);
    return r;
}

int PutSystemCallErrorEx(char* dst, int size, int system_errno, const char* function,
                         const char* context) noexcept {
    const char* acr = GetErrnoErrAcr(SystemErrnoToZorvaErrno(static_cast<uint32_t>(system_errno)));
    Prepared p;
    prepare_system_call(p, acr, function, context);
    return pack(dst, size, acr, p);
}

char* AllocSystemCallErrorEx(int system_errno, const char* function, const char* context) noexcept {
    const char* acr = GetErrnoErrAcr(SystemErrnoToZorvaErrno(static_cast<uint32_t>(system_errno)));
    Prepared p;
    prepare_system_call(p, acr, function, context);
    return alloc_packed(acr, p);
}

int64_t CallZorvaTextCall(ZorvaTextCallFunc fn, void* user, const char* packed) noexcept {
    const char* semi = packed ? std::strchr(packed, ';') : nullptr;
    if (!semi) {
        SaveToLog(1, "err0_txt(%d) %s", kPlaceNoSeparator, packed);
        return -1;
    }
    std::size_t acr_len = static_cast<std::size_t>(semi - packed);
    if (acr_len >= kMaxAcronym) {
        SaveToLog(1, "err0_txt(%d) %d", kPlaceLongAcronym, static_cast<int>(acr_len));
        return -1;
    }
    char acr[kMaxAcronym];
    std::memcpy(acr, packed, acr_len);
    acr[acr_len] = '\0';

    ParamSpec spec = scan_params(Err0Cntx(acr));
    uint32_t fields[10] = {};
    bool negative[10] = {};
    const char* p = semi + 1;
    for (int i = 0; i < spec.count; ++i) {
        // The packer writes a number parameter's sign; a text length has none.
        if (!is_text_param(spec.letter[i]) && *p == '-') {
            negative[i] = true;
            ++p;
        }
        uint32_t v = 0;
        bool big = false;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10u + static_cast<uint32_t>(*p - '0'); // a number keeps its low 32 bits
            big = big || v > 0x0FFFFFFFu;
        }
        if (*p != ';') {
            SaveToLog(1, "err0_txt(%d) %d", kPlaceBadField, static_cast<int>(p - packed));
            return -1;
        }
        ++p;
        fields[i] = is_text_param(spec.letter[i]) && big ? UINT32_MAX : v;
    }

    char texts[10][kMaxParamText + 1];
    int64_t slots[10] = {};
    std::size_t left = std::strlen(p);
    for (int i = 0; i < spec.count; ++i) {
        if (!is_text_param(spec.letter[i])) {
            uint32_t v = negative[i] ? 0u - fields[i] : fields[i];
            slots[i] = static_cast<int32_t>(v);
            continue;
        }
        std::size_t n = fields[i];
        if (n > static_cast<std::size_t>(kMaxParamText))
            n = kMaxParamText;
        if (n > left)
            n = left;
        // A text shortened here (by the limit or the string's end) is cut between characters,
        // never handing on part of one; a text that is there whole goes on as it was packed,
        // even when it ends in a broken character, so that packing it again gives it back.
        std::size_t whole = n < fields[i] ? whole_prefix(p, n, n) : n;
        std::memcpy(texts[i], p, whole);
        texts[i][whole] = '\0';
        slots[i] = static_cast<int64_t>(reinterpret_cast<intptr_t>(texts[i]));
        p += n;
        left -= n;
    }
    if (!fn)
        return -1;
    return fn(user, acr, slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6],
              slots[7], slots[8], slots[9]);
}

int GetZorvaParamCnt(const char* acr) noexcept { return scan_params(Err0Cntx(acr)).count; }
