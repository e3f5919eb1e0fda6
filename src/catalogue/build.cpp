// The builder engine, in the order of its steps: the flags, the argument tests, the buffer,
// the header, the by-value tables, the fields, the count-in/out item, the size.  Every fault
// is one record and a null result with everything released; the caller's in/out variable is
// written only once nothing can fail any more.  Sizes and fit tests are computed in 64 bits.
// The engine is the reference for the generated builders' straight path, whose text copies
// (the parts not inlined) follow it at the end of this file.
#include "catalogue/build.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>

#include "basekit/heap.h"
#include "basekit/winbytes.h"
#include "catalogue/build_fast.h"
#include "catalogue/check.h"
#include "termproto/msg_header.h"

namespace catalogue {
namespace {

std::atomic<AllocHook> g_alloc{nullptr};
std::atomic<ConvertHook> g_convert{nullptr};

constexpr int32_t kAllowedFlags = 0x3E00;
constexpr int32_t kWindowsCp = 0x0400;

void* allocate(uint64_t size) noexcept {
    AllocHook h = g_alloc.load();
    return h ? h(size) : Amalloc(size);
}

char* convert_copy(const char* text) noexcept {
    ConvertHook h = g_convert.load();
    return h ? h(text) : WindowsToZorvaString(text);
}

// The field's own value of an argument: cut to its width, read with its signedness.
int64_t own_value(int64_t arg, ValType t) noexcept {
    switch (t) {
    case ValType::i8:
        return static_cast<int8_t>(arg);
    case ValType::u8:
        return static_cast<uint8_t>(arg);
    case ValType::i16:
        return static_cast<int16_t>(arg);
    case ValType::u16:
        return static_cast<uint16_t>(arg);
    case ValType::i32:
        return static_cast<int32_t>(arg);
    case ValType::u32:
        return static_cast<uint32_t>(arg);
    default:
        return arg;
    }
}

// Fixed-width copies: a variable-width memcpy into a wider variable costs a stalled load.
void put(unsigned char* at, int64_t v, unsigned width) noexcept {
    switch (width) {
    case 1:
        *at = static_cast<unsigned char>(v);
        break;
    case 2: {
        const auto w = static_cast<uint16_t>(v);
        std::memcpy(at, &w, 2);
        break;
    }
    case 4: {
        const auto w = static_cast<uint32_t>(v);
        std::memcpy(at, &w, 4);
        break;
    }
    default:
        std::memcpy(at, &v, 8);
        break;
    }
}

void put16(unsigned char* at, uint64_t v) noexcept {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(at, &w, 2);
}

// A column of the caller's: its pointer and stride, and the column's description.  A fixed
// array of scalars is one column of its own type.
struct Col {
    const unsigned char* p;
    uint64_t stride;
    ValType type;
    uint8_t offset;
    uint16_t rule;
    const char* name;
};

// A value column without a rule: its elements copied with their width, at once when the
// column is the whole of packed entries.  An empty table may come with a null column pointer,
// which memcpy must not be given even for no bytes.
template <unsigned W>
void copy_elements(const Col& col, unsigned char* base, uint64_t count, uint64_t entry) noexcept {
    if (count == 0)
        return;
    const unsigned char* src = col.p;
    unsigned char* dst = base + col.offset;
    if (entry == W && col.stride == W) {
        // An empty column is not read: its pointer may be null.
        if (count != 0)
            std::memcpy(dst, src, count * W);
        return;
    }
    for (uint64_t i = 0; i < count; ++i)
        std::memcpy(dst + i * entry, src + i * col.stride, W);
}

void copy_column(const Col& col, unsigned char* base, uint64_t count, uint64_t entry) noexcept {
    switch (element_width(col.type)) {
    case 1:
        copy_elements<1>(col, base, count, entry);
        break;
    case 2:
        copy_elements<2>(col, base, count, entry);
        break;
    case 4:
        copy_elements<4>(col, base, count, entry);
        break;
    default:
        copy_elements<8>(col, base, count, entry);
        break;
    }
}

// The count and columns of a table or fixed array, from the argument vector.
struct Group {
    const Item* item;
    const Arg* count; // the count argument
    Col cols[16];
    unsigned ncols = 0;
};

struct Builder {
    const Variant& v;
    int32_t pflags;
    unsigned char* msg = nullptr;
    uint64_t off = 0; // the running offset in the variable area
    const Arg* inout_args = nullptr;
    const Item* inout_item = nullptr;

    bool fail(const char* format) noexcept {
        report_fault(v, format);
        return false;
    }

    uint64_t end() const noexcept { return v.fixed_size + off; }

    bool fits(uint64_t more) const noexcept { return end() + more <= MSG_MAX_SIZE; }

    void pad4() noexcept {
        while (end() % 4 != 0) {
            msg[end()] = 0;
            ++off;
        }
    }

    // A text at the running offset, its offset into slot; with PFLAG_WINDOWS_CP through a
    // converted copy.  `no_copy` is the text when the copy cannot be had.
    bool place_text(unsigned char* slot, const char* text, const char* no_copy) noexcept {
        char* copy = nullptr;
        if (pflags & kWindowsCp) {
            copy = convert_copy(text);
            if (copy == nullptr)
                return fail(no_copy);
            text = copy;
        }
        // Measured and copied in one pass, never past the largest message; a text that does
        // not fit leaves only bytes of the buffer, which is then released.
        unsigned char* at = msg + end();
        const uint64_t room = end() < MSG_MAX_SIZE ? MSG_MAX_SIZE - end() : 0;
        // Most texts are short: their first bytes are copied one by one, which costs less
        // than the two passes of memccpy; a longer text goes on with memccpy.
        const uint64_t first = room < 32 ? room : 32;
        uint64_t n = 0;
        bool ended = false;
        while (n < first) {
            const unsigned char ch = static_cast<unsigned char>(text[n]);
            at[n++] = ch;
            if (ch == 0) {
                ended = true;
                break;
            }
        }
        if (!ended && n < room) {
            const void* stop = ::memccpy(at + n, text + n, 0, room - n);
            if (stop != nullptr) {
                n = static_cast<uint64_t>(static_cast<const unsigned char*>(stop) - at);
                ended = true;
            }
        }
        if (copy != nullptr)
            Afree(copy);
        if (!ended)
            return fail("%s%s: message size to big");
        put16(slot, off);
        off += n;
        return true;
    }

    // The elements of a group: column by column, each element from 0; entries at `base`.
    bool fill(const Group& g, unsigned char* base, uint64_t count, uint64_t entry) noexcept {
        for (unsigned c = 0; c < g.ncols; ++c) {
            const Col& col = g.cols[c];
            if (col.type != ValType::text && col.type != ValType::boolean && col.rule == 0) {
                copy_column(col, base, count, entry);
                continue;
            }
            for (uint64_t i = 0; i < count; ++i) {
                const unsigned char* src = col.p + i * col.stride;
                unsigned char* dst = base + i * entry + col.offset;
                if (col.type == ValType::text) {
                    const char* text;
                    std::memcpy(&text, src, sizeof text);
                    if (!place_text(dst, text, "%s%s: no memory"))
                        return false;
                    continue;
                }
                if (col.type == ValType::boolean) {
                    *dst = *src != 0;
                    continue;
                }
                const unsigned w = element_width(col.type);
                const int64_t val = load_value(src, col.type);
                if (col.rule != 0 && !rule_accepts(rule(col.rule), val, w)) {
                    report_fault(v, "%s%s: %s[%d] invalid value %d", col.name, static_cast<int>(i),
                                 static_cast<int32_t>(val));
                    return false;
                }
                put(dst, val, w);
            }
        }
        return true;
    }
};

// Reads a group's arguments: a count, then pointer and stride per column.
const Arg* read_group(const Item& it, const Arg* a, Group& g) noexcept {
    g.item = &it;
    g.count = a++;
    if (it.kind == ItemKind::array) {
        g.cols[0] = Col{static_cast<const unsigned char*>(a[0].p),
                        static_cast<uint64_t>(a[1].i),
                        it.type,
                        0,
                        it.rule,
                        it.build_name};
        g.ncols = 1;
        return a + 2;
    }
    for (const Column& c : columns(it)) {
        if (g.ncols == 16)
            break;
        g.cols[g.ncols++] = Col{static_cast<const unsigned char*>(a[0].p),
                                static_cast<uint64_t>(a[1].i),
                                c.type,
                                c.offset,
                                c.rule,
                                c.build_name};
        a += 2;
    }
    return a;
}

const char* first_col_name(const Item& it) noexcept {
    auto cs = columns(it);
    return cs.empty() ? it.build_name : cs[0].build_name;
}

// Step 2: the argument tests, before anything is allocated.
bool test_arguments(const Variant& v, const Arg* a) noexcept {
    auto refused = [&v](bool bad, const char* format, const char* name) noexcept {
        if (bad)
            report_fault(v, format, name);
        return bad;
    };
    for (const Item& it : items(v)) {
        switch (it.kind) {
        case ItemKind::scalar:
            ++a;
            break;
        case ItemKind::reserved:
            break;
        case ItemKind::str:
            if (refused(a[0].p == nullptr, "%s%s: %s can not be null", it.build_name))
                return false;
            ++a;
            break;
        case ItemKind::text:
            if (refused(a[1].p == nullptr, "%s%s: %s can not be null", it.build_name) ||
                refused(a[0].size == nullptr, "%s%s: pParamSize_%s can not be null", it.build_name))
                return false;
            a += 2;
            break;
        case ItemKind::bytes:
            if (refused(a[2].i == 0, "%s%s: %s wrong entry size", it.build_name) ||
                refused(a[0].size == nullptr, "%s%s: pParamSize_%s can not be null", it.build_name))
                return false;
            a += 3;
            break;
        case ItemKind::table: {
            Group g;
            const Arg* next = read_group(it, a, g);
            for (unsigned c = 0; c < g.ncols; ++c) {
                if (g.cols[c].stride < element_width(g.cols[c].type)) {
                    report_fault(v, "%s%s: %s wrong entry size", g.cols[c].name);
                    return false;
                }
                if (c == 0 && it.inout && a[0].size == nullptr) {
                    report_fault(v, "%s%s: pParamSize_%s can not be null", first_col_name(it));
                    return false;
                }
            }
            a = next;
            break;
        }
        case ItemKind::array:
        case ItemKind::records: {
            Group g;
            const Arg* next = read_group(it, a, g);
            for (unsigned c = 0; c < g.ncols; ++c) {
                if (g.cols[c].p == nullptr) {
                    report_fault(v, "%s%s: %s can not be null", g.cols[c].name);
                    return false;
                }
                if (c == 0 && static_cast<uint32_t>(a[0].i) != it.count) {
                    report_fault(v, "%s%s: size %s must be %d", g.cols[0].name,
                                 static_cast<int>(it.count));
                    return false;
                }
                if (g.cols[c].stride < element_width(g.cols[c].type)) {
                    report_fault(v, "%s%s: %s wrong entry size", g.cols[c].name);
                    return false;
                }
            }
            a = next;
            break;
        }
        }
    }
    return true;
}

bool run(Builder& b, const Arg* args) noexcept {
    const Variant& v = b.v;
    unsigned char* msg = b.msg;
    // Step 5: the entry arrays of the by-value tables.
    const Arg* a = args;
    for (const Item& it : items(v)) {
        if (it.kind == ItemKind::table && !it.inout) {
            // Only counted here: a count too large for the message must not lead to a write;
            // the pads and entries are cleared once the whole area is known to fit.
            b.off += (4 - b.end() % 4) % 4;
            const uint64_t count = static_cast<uint32_t>(a[0].i);
            put16(msg + it.offset, b.off);
            put16(msg + it.offset + 2, count);
            b.off += count * it.entry_size;
        }
        switch (it.kind) {
        case ItemKind::scalar:
        case ItemKind::str:
            a += 1;
            break;
        case ItemKind::text:
            a += 2;
            break;
        case ItemKind::bytes:
            a += 3;
            break;
        case ItemKind::table:
        case ItemKind::array:
        case ItemKind::records:
            a += 1 + 2 * (it.kind == ItemKind::array ? 1 : it.column_count);
            break;
        case ItemKind::reserved:
            break;
        }
    }
    if (b.end() > MSG_MAX_SIZE)
        return b.fail("%s%s: message size to big");
    // The entries are message bytes: their tails and gaps are 0.
    std::memset(msg + v.fixed_size, 0, b.off);

    // Step 6: the fields in declaration order, the count-in/out item left for the last step.
    a = args;
    for (const Item& it : items(v)) {
        switch (it.kind) {
        case ItemKind::reserved:
            break; // the fixed part is 0 already
        case ItemKind::scalar: {
            const Arg& x = *a++;
            if (it.type == ValType::f64) {
                std::memcpy(msg + it.offset, &x.f, 8);
                break;
            }
            if (it.type == ValType::boolean) {
                msg[it.offset] = static_cast<uint8_t>(x.i) != 0;
                break;
            }
            const unsigned w = element_width(it.type);
            const int64_t val = own_value(x.i, it.type);
            if (it.rule != 0 && !rule_accepts(rule(it.rule), val, w)) {
                report_fault(v, "%s%s: %s invalid value %d", it.build_name,
                             static_cast<int32_t>(val));
                return false;
            }
            put(msg + it.offset, val, w);
            break;
        }
        case ItemKind::str:
            if (!b.place_text(msg + it.offset, static_cast<const char*>(a[0].p),
                              "%s%s: message size to big"))
                return false;
            ++a;
            break;
        case ItemKind::text:
        case ItemKind::bytes:
            b.inout_item = &it;
            b.inout_args = a;
            a += it.kind == ItemKind::text ? 2 : 3;
            break;
        case ItemKind::table: {
            Group g;
            const Arg* next = read_group(it, a, g);
            if (it.inout) {
                b.inout_item = &it;
                b.inout_args = a;
            } else {
                uint16_t o;
                std::memcpy(&o, msg + it.offset, 2);
                if (!b.fill(g, msg + v.fixed_size + o, static_cast<uint32_t>(a[0].i),
                            it.entry_size))
                    return false;
            }
            a = next;
            break;
        }
        case ItemKind::array:
        case ItemKind::records: {
            Group g;
            a = read_group(it, a, g);
            if (!b.fill(g, msg + it.offset, it.count, it.entry_size))
                return false;
            break;
        }
        }
    }

    // Step 7: the count-in/out item.
    if (const Item* it = b.inout_item) {
        const Arg* x = b.inout_args;
        if (it->kind == ItemKind::table) {
            b.pad4();
            if (b.end() > MSG_MAX_SIZE)
                return b.fail("%s%s: message size to big");
            const uint64_t room = MSG_MAX_SIZE - b.end();
            uint64_t count = *x[0].size;
            const bool cut = count * it->entry_size > room;
            if (cut)
                count = room / it->entry_size;
            Group g;
            read_group(*it, x, g);
            put16(msg + it->offset, b.off);
            put16(msg + it->offset + 2, count);
            unsigned char* base = msg + b.end();
            std::memset(base, 0, count * it->entry_size);
            if (!b.fill(g, base, count, it->entry_size))
                return false;
            b.off += count * it->entry_size;
            if (cut)
                *x[0].size = static_cast<uint32_t>(count);
        } else if (it->kind == ItemKind::bytes) {
            const uint64_t room = b.end() >= MSG_MAX_SIZE ? 0 : MSG_MAX_SIZE - b.end();
            uint64_t n = *x[0].size;
            const bool cut = n > room;
            if (cut)
                n = room;
            put16(msg + it->offset, b.off);
            put16(msg + it->len_slot, n);
            const auto* src = static_cast<const unsigned char*>(x[1].p);
            const uint64_t stride = static_cast<uint64_t>(x[2].i);
            unsigned char* dst = msg + b.end();
            // A length of 0 may come with a null data pointer: nothing is read then.
            if (stride == 1 && n != 0)
                std::memcpy(dst, src, n);
            else
                for (uint64_t i = 0; i < n; ++i)
                    dst[i] = src[i * stride];
            b.off += n;
            if (cut)
                *x[0].size = static_cast<uint32_t>(n);
        } else {
            if (b.end() >= MSG_MAX_SIZE)
                return b.fail("%s%s: message size to big");
            const uint64_t room = MSG_MAX_SIZE - b.end();
            const uint64_t wanted = static_cast<uint64_t>(*x[0].size) + 1;
            uint32_t cap = static_cast<uint32_t>(wanted < room ? wanted : room);
            put16(msg + it->offset, b.off);
            char* dst = reinterpret_cast<char*>(msg + b.end());
            const char* text = static_cast<const char*>(x[1].p);
            if (b.pflags & kWindowsCp)
                NWindowsToZorvaString(dst, text, nullptr, &cap);
            else
                ZorvaStringNCopy(dst, text, nullptr, &cap);
            b.off += static_cast<uint64_t>(cap) + 1;
            *x[0].size = cap;
        }
    }
    // Step 8: the size word.
    put16(msg + 2, b.end());
    return true;
}

} // namespace

void set_build_hooks(AllocHook alloc, ConvertHook convert) noexcept {
    g_alloc.store(alloc);
    g_convert.store(convert);
    fast::g_engine_only.store(alloc != nullptr || convert != nullptr);
}

void* build_message(const Variant& v, int32_t pflags, const Arg* args) noexcept {
    if (pflags & ~kAllowedFlags) {
        report_fault(v, "%s%s: pFlags %d invalid", pflags);
        return nullptr;
    }
    if (!test_arguments(v, args))
        return nullptr;
    auto* msg = static_cast<unsigned char*>(allocate(MSG_BUFFER_SIZE));
    if (msg == nullptr) {
        report_fault(v, "%s%s: out of memory");
        return nullptr;
    }
    // The header and the fixed part; every byte no field writes stays 0.
    std::memset(msg, 0, v.fixed_size);
    put16(msg, v.number);
    put16(msg + 2, v.fixed_size);
    const uint32_t flags = ((pflags >> 3) & 0x0400) | ((pflags >> 7) & 0x0004) |
                           ((pflags >> 4) & 0x0180) | (v.reply ? FLAG_IS_RET_TYPE : 0);
    put16(msg + 4, flags);
    Builder b{v, pflags, msg};
    if (!run(b, args)) {
        Afree(msg);
        return nullptr;
    }
    return msg;
}

} // namespace catalogue

namespace catalogue::fast {

std::atomic<bool> g_engine_only{false};

namespace {

// The bytes a copy stops at: the NUL, and for a sized text also an EX_MAZOVIA lead byte
// (0xFC-0xFF), whose character ZorvaStringNCopy settles.  x + 4 (wrapping) is at most 4
// exactly for those five bytes.
template <bool Lead> inline __m128i stops16(__m128i b) noexcept {
    if (!Lead)
        return _mm_cmpeq_epi8(b, _mm_setzero_si128());
    const __m128i four = _mm_set1_epi8(4);
    return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_add_epi8(b, four), four), _mm_setzero_si128());
}

// Whole 128-byte groups from a 128-aligned source (so that a group never reaches into a page
// the text does not reach), stored at d while no group holds a stop byte and the group lies
// within `scan` source bytes and `room` destination bytes; returns the bytes done.
template <bool Lead>
[[gnu::target("avx2"), gnu::no_sanitize_address]] uint64_t
groups_avx2(const unsigned char* q, unsigned char* d, uint64_t scan, uint64_t room) noexcept {
    uint64_t i = 0;
    const __m256i four = _mm256_set1_epi8(4);
    while (i + 128 <= scan && i + 128 <= room) {
        const auto* v = reinterpret_cast<const __m256i*>(q + i);
        const __m256i a = _mm256_load_si256(v), b = _mm256_load_si256(v + 1),
                      c = _mm256_load_si256(v + 2), e = _mm256_load_si256(v + 3);
        __m256i low;
        if (Lead)
            low = _mm256_min_epu8(
                _mm256_min_epu8(_mm256_add_epi8(a, four), _mm256_add_epi8(b, four)),
                _mm256_min_epu8(_mm256_add_epi8(c, four), _mm256_add_epi8(e, four)));
        else
            low = _mm256_min_epu8(_mm256_min_epu8(a, b), _mm256_min_epu8(c, e));
        const __m256i hit = Lead ? _mm256_subs_epu8(low, four) : low;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(hit, _mm256_setzero_si256())) != 0)
            break;
        auto* w = reinterpret_cast<__m256i*>(d + i);
        _mm256_storeu_si256(w, a);
        _mm256_storeu_si256(w + 1, b);
        _mm256_storeu_si256(w + 2, c);
        _mm256_storeu_si256(w + 3, e);
        i += 128;
    }
    return i;
}

// The same in 256-byte groups of 64-byte vectors, from a 256-aligned source.
template <bool Lead>
[[gnu::target("avx512f,avx512bw"), gnu::no_sanitize_address]] uint64_t
groups_avx512(const unsigned char* q, unsigned char* d, uint64_t scan, uint64_t room) noexcept {
    uint64_t i = 0;
    const __m512i four = _mm512_set1_epi8(4);
    while (i + 256 <= scan && i + 256 <= room) {
        const auto* v = reinterpret_cast<const __m512i*>(q + i);
        const __m512i a = _mm512_load_si512(v), b = _mm512_load_si512(v + 1),
                      c = _mm512_load_si512(v + 2), e = _mm512_load_si512(v + 3);
        __mmask64 hit;
        if (Lead)
            hit = _mm512_cmple_epu8_mask(
                _mm512_min_epu8(
                    _mm512_min_epu8(_mm512_add_epi8(a, four), _mm512_add_epi8(b, four)),
                    _mm512_min_epu8(_mm512_add_epi8(c, four), _mm512_add_epi8(e, four))),
                four);
        else
            hit = _mm512_testn_epi8_mask(
                _mm512_min_epu8(_mm512_min_epu8(a, b), _mm512_min_epu8(c, e)),
                _mm512_set1_epi8(-1));
        if (hit != 0)
            break;
        auto* w = reinterpret_cast<__m512i*>(d + i);
        _mm512_storeu_si512(w, a);
        _mm512_storeu_si512(w + 1, b);
        _mm512_storeu_si512(w + 2, c);
        _mm512_storeu_si512(w + 3, e);
        i += 256;
    }
    return i;
}

// The widest groups the processor has: their size (0: none) and their walk.
struct Groups {
    uint64_t size;
    uint64_t (*nul)(const unsigned char*, unsigned char*, uint64_t, uint64_t) noexcept;
    uint64_t (*lead)(const unsigned char*, unsigned char*, uint64_t, uint64_t) noexcept;
};

// The groups of a width (0: the widest the processor has); false when it lacks them.
bool pick_groups(unsigned width, Groups& g) noexcept {
    if ((width == 0 || width == 256) && __builtin_cpu_supports("avx512bw")) {
        g = {256, groups_avx512<false>, groups_avx512<true>};
        return true;
    }
    if ((width == 0 || width == 128) && __builtin_cpu_supports("avx2")) {
        g = {128, groups_avx2<false>, groups_avx2<true>};
        return true;
    }
    if (width == 0 || width == 16) {
        g = {0, nullptr, nullptr};
        return true;
    }
    return false;
}

Groups widest() noexcept {
    __builtin_cpu_init(); // run at load time, perhaps before the library's own constructor
    Groups g{};
    pick_groups(0, g);
    return g;
}

Groups kGroups = widest();

} // namespace

// The walk on from the 16-aligned source block q, whose first byte goes to message offset o,
// all bytes before it being no stop byte: blocks stored whole (cut at the buffer's end) until
// a stop byte; returns the message offset of the first stop byte below `last`, or `last`.
bool select_text_groups(unsigned width) noexcept {
    Groups g{};
    if (!pick_groups(width, g))
        return false;
    kGroups = g;
    return true;
}

template <bool Lead>
[[gnu::no_sanitize_address]] static uint64_t walk(unsigned char* m, const unsigned char* q,
                                                  uint64_t o, uint64_t last) noexcept {
    // Most texts end within a few blocks: the groups are for the long ones.
    unsigned blocks = 0;
    while (o < last) {
        if (++blocks > 4 && kGroups.size != 0 &&
            (reinterpret_cast<uintptr_t>(q) & (kGroups.size - 1)) == 0 &&
            o + kGroups.size <= last) {
            const uint64_t done =
                (Lead ? kGroups.lead : kGroups.nul)(q, m + o, last - o, MSG_BUFFER_SIZE - o);
            q += done;
            o += done;
            if (o >= last)
                break;
        }
        const __m128i blk = _mm_load_si128(reinterpret_cast<const __m128i*>(q));
        const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(stops16<Lead>(blk)));
        if (o + 16 <= MSG_BUFFER_SIZE) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m + o), blk);
        } else {
            unsigned char bytes[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), blk);
            std::memcpy(m + o, bytes, MSG_BUFFER_SIZE - o);
        }
        if (hit != 0) {
            const uint64_t z = o + static_cast<unsigned>(__builtin_ctz(hit));
            return z < last ? z : last;
        }
        q += 16;
        o += 16;
    }
    return last;
}

[[gnu::no_sanitize_address]] uint64_t text_rest(unsigned char* m, uint64_t end,
                                                const char* s) noexcept {
    const uintptr_t p = reinterpret_cast<uintptr_t>(s);
    // A few more blocks as the first: each read where it stays in the page of its first byte,
    // which the text reaches, no byte before it being the NUL.
    uint64_t k = 16;
    for (; k <= 64; k += 16) {
        if (((p + k) & 4095) > 4096 - 16 || end + k + 16 > MSG_BUFFER_SIZE)
            break;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m + end + k), v);
        const unsigned nul =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
        if (nul != 0) {
            const uint64_t z = end + k + static_cast<unsigned>(__builtin_ctz(nul));
            return z < MSG_MAX_SIZE ? z : MSG_MAX_SIZE;
        }
    }
    // On in aligned blocks from the one holding the first byte not yet looked at.
    const uintptr_t q = (p + k) & ~uintptr_t{15};
    return walk<false>(m, reinterpret_cast<const unsigned char*>(q), end + (q - p), MSG_MAX_SIZE);
}

[[gnu::no_sanitize_address]] uint64_t text_edge(unsigned char* m, uint64_t end,
                                                const char* s) noexcept {
    if (end + 16 > MSG_BUFFER_SIZE) {
        for (uint64_t o = end; o < MSG_MAX_SIZE; ++o) {
            const unsigned char ch = static_cast<unsigned char>(s[o - end]);
            m[o] = ch;
            if (ch == 0)
                return o;
        }
        return MSG_MAX_SIZE;
    }
    // The aligned block of s, its bytes from s on stored whole.
    const uintptr_t p = reinterpret_cast<uintptr_t>(s);
    const unsigned off = p & 15;
    const auto* a = reinterpret_cast<const unsigned char*>(p - off);
    const __m128i blk = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
    const unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(stops16<false>(blk))) >> off;
    uint64_t lo, hi;
    std::memcpy(&lo, a, 8);
    std::memcpy(&hi, a + 8, 8);
    const u128 from = ((u128{hi} << 64) | lo) >> (8 * off);
    std::memcpy(m + end, &from, 16);
    if (nul != 0)
        return end + static_cast<unsigned>(__builtin_ctz(nul));
    return walk<false>(m, a + 16, end + 16 - off, MSG_MAX_SIZE);
}

void windows_to_zorva(unsigned char* text, uint64_t n) noexcept {
    for (uint64_t i = 0; i < n; ++i)
        text[i] = FromWindowsToMazowia[text[i]];
}

[[gnu::no_sanitize_address]] uint64_t sized_text(unsigned char* m, uint64_t end, uint32_t* size,
                                                 const char* s, bool windows) noexcept {
    const uint64_t room = MSG_MAX_SIZE - end;
    const uint64_t wanted = uint64_t{*size} + 1;
    const uint64_t cap = wanted < room ? wanted : room;
    if (windows) {
        uint32_t c = static_cast<uint32_t>(cap);
        NWindowsToZorvaString(reinterpret_cast<char*>(m + end), s, nullptr, &c);
        *size = c;
        return end + c + 1;
    }
    const uint64_t last = end + cap; // the bytes [0, cap) of the text are looked at
    // The first block as in Msg::text: aligned, its bytes from s on stored as far as they fit.
    const uintptr_t p = reinterpret_cast<uintptr_t>(s);
    const unsigned off = p & 15;
    const __m128i blk = _mm_load_si128(reinterpret_cast<const __m128i*>(p - off));
    const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(stops16<true>(blk))) >> off;
    unsigned char head[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(head), blk);
    const uint64_t fit = MSG_BUFFER_SIZE - end;
    std::memcpy(m + end, head + off, 16 - off < fit ? 16 - off : fit);
    uint64_t z;
    if (hit != 0) {
        z = end + static_cast<unsigned>(__builtin_ctz(hit));
        if (z > last)
            z = last;
    } else {
        z = walk<true>(m, reinterpret_cast<const unsigned char*>(p - off + 16), end + 16 - off,
                       last);
    }
    uint64_t n;
    if (z < last && s[z - end] != 0) {
        // A lead byte: the EX_MAZOVIA copy keeps whole characters and reports a broken one.
        uint32_t c = static_cast<uint32_t>(cap);
        ZorvaStringNCopy(reinterpret_cast<char*>(m + end), s, nullptr, &c);
        n = c;
    } else {
        n = z < last ? z - end : cap - 1;
        m[end + n] = 0;
    }
    *size = static_cast<uint32_t>(n);
    return end + n + 1;
}

} // namespace catalogue::fast
