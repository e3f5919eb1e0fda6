// The piece table and the layouts (generated from tools/data/def_layouts.txt) and the hooks
// that do what their entries cannot say.
#include "schemakit/def_layouts.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "schemakit/def_records.h"
#include "schemakit/sk_alloc.h"
#include "schemakit/sysdb_masks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

namespace schemakit::def {

namespace {

constexpr const char* kSource = "d/defread";

// Side values of piece 2: S1 to S8, T1 to T8, U, the range start and count.
constexpr std::uint16_t kS = 0, kT = 8, kU = 16, kRangeStart = 17, kRangeCount = 18;
constexpr int kExtras = 19;

std::int32_t read_field(const std::uint8_t* p, Width w) {
    switch (w) {
    case Width::b1:
        return p[0];
    case Width::u2:
        return static_cast<std::int32_t>(p[0] | p[1] << 8);
    case Width::s2:
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    case Width::w4:
        break;
    }
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

void put32(std::uint8_t* p, std::int32_t v) { std::memcpy(p, &v, 4); }
std::int32_t get32(const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A text reference: a 4-byte number doubles in 32 bits and widens with its sign (stored
// definitions rely on it), a 2-byte one doubles in 64 bits.
DefOP ref_of(std::int32_t n, Width w) {
    if (w == Width::w4)
        return static_cast<DefOP>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(n) * 2u + 1u));
    return static_cast<DefOP>(n) * 2 + 1;
}

} // namespace

void apply_entries(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem,
                   std::int32_t* extras) {
    for (int i = 0; i < layout.entry_count; ++i) {
        const Entry& e = layout.entries[i];
        const std::uint8_t* f = file + e.file;
        switch (e.rule) {
        case Rule::num:
            put32(elem + e.elem, read_field(f, e.width));
            break;
        case Rule::byte:
            elem[e.elem] = f[0];
            break;
        case Rule::byte_nobit2:
            elem[e.elem] = static_cast<std::uint8_t>(f[0] & ~4u);
            break;
        case Rule::ref: {
            const DefOP op = ref_of(read_field(f, e.width), e.width);
            std::memcpy(elem + e.elem, &op, 8);
            break;
        }
        case Rule::name:
        case Rule::lname:
            std::memcpy(elem + e.elem, f, 8);
            elem[e.elem + 8] = 0;
            if (e.rule == Rule::lname)
                AsciiStrLwr(reinterpret_cast<char*>(elem + e.elem));
            break;
        case Rule::text31: {
            // Never past the file element.
            const int room = layout.file_size - e.file;
            int n = 0;
            while (n < 31 && n < room && f[n])
                ++n;
            std::memcpy(elem + e.elem, f, static_cast<std::size_t>(n));
            break;
        }
        case Rule::short16: {
            const auto v = static_cast<std::uint16_t>(read_field(f, e.width));
            std::memcpy(elem + e.elem, &v, 2);
            break;
        }
        case Rule::extra:
            extras[e.elem] = read_field(f, e.width);
            break;
        case Rule::const_num:
            put32(elem + e.elem, e.value);
            break;
        case Rule::const_byte:
            elem[e.elem] = static_cast<std::uint8_t>(e.value);
            break;
        case Rule::const_short: {
            const auto v = static_cast<std::uint16_t>(e.value);
            std::memcpy(elem + e.elem, &v, 2);
            break;
        }
        }
    }
}

namespace {

// ---- piece 2, tDataBase ------------------------------------------------------------------

// Element offsets.
enum : std::uint16_t {
    A = 32,
    B = 36,
    C = 40,
    D = 44,
    E = 48,
    F = 52,
    G = 56,
    H = 60,
    I = 64,
    RangeFirst = 68,
    RangeLast = 72,
    J = 76,
    K = 80,
    L = 84,
    M = 88,
    N = 92,
    O = 96,
    P = 196,
    Flags = 204,
    Mask = 208,
    First = 24,
    Last = 28,
    Six = 104,
    Ext = 248
};

// The table's mask decides bits of its flags.
std::int32_t mask_type_bits(const std::uint8_t* elem) {
    const int type = GetDbType_Mask(reinterpret_cast<const char*>(elem + Mask));
    switch (type) {
    case 18:
        return 0x440000;
    case 1:
    case 31:
    case 32:
        return 0;
    case 29:
        SaveToLogF(4, kSource, 246);
        return 0;
    default:
        return 0x400000;
    }
}

// The extension, when any of its file numbers is not 0; attached to the element as soon as
// it exists, so that DefReadDone_tDataBase frees it also after a failure here.
int build_extension(const std::int32_t* x, std::uint8_t* elem) {
    bool any = false;
    for (int i = 0; i <= kU; ++i)
        any = any || x[i] != 0;
    if (!any)
        return 0;
    auto* ext = static_cast<DefTableExtension*>(mem_calloc(1, sizeof(DefTableExtension)));
    if (!ext)
        return -1;
    std::memcpy(elem + Ext, &ext, sizeof ext);
    for (int i = 0; i < 8; ++i)
        ext->t[i] = x[kT + i];
    ext->u = x[kU];
    for (int i = 0; i < 8; ++i) {
        if (x[kS + i] == 0)
            continue;
        auto* node = static_cast<DefFormulaNode*>(mem_calloc(1, sizeof(DefFormulaNode)));
        if (!node)
            return -1;
        node->text = ref_of(x[kS + i], Width::w4);
        ext->lists[i] = node;
    }
    return 0;
}

template <Apply run>
int convert_table(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    for (std::uint16_t off :
         {0, 60, 64, 68, 72, 92, 96, 100, 104, 108, 112, 116, 120, 124, 152, 188, 200})
        put32(elem + off, -1);
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    if (get32(elem + C) == -1)
        put32(elem + B, -1);
    if (get32(elem + E) == -1)
        put32(elem + D, -1);
    put32(elem + 128, get32(elem + J));
    put32(elem + 136, get32(elem + K));
    put32(elem + 140, get32(elem + K));
    put32(elem + 156, get32(elem + L));
    put32(elem + 160, get32(elem + L));
    put32(elem + 132, get32(elem + N));
    put32(elem + 144, get32(elem + O));
    put32(elem + 148, get32(elem + O));
    if (layout.has_range && x[kRangeCount] != 0) {
        put32(elem + RangeFirst, x[kRangeStart]);
        put32(elem + RangeLast,
              static_cast<std::int32_t>(static_cast<std::uint32_t>(x[kRangeStart]) +
                                        static_cast<std::uint32_t>(x[kRangeCount]) - 1u));
    }
    put32(elem + Flags, get32(elem + Flags) | mask_type_bits(elem));
    return build_extension(x, elem);
}

void release_tables(void* elements, std::int32_t count) { DefReadDone_tDataBase(elements, count); }

// ---- piece 3, field records --------------------------------------------------------------

constexpr std::uint16_t kFieldFlags = 137; // copied to 138

template <Apply run>
int convert_field(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    run(file, elem, nullptr);
    elem[kFieldFlags + 1] = elem[kFieldFlags];
    return 0;
}

// ---- pieces 4 to 14 -------------------------------------------------------------------------

// Entries only.
template <Apply run>
int convert_plain(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    return 0;
}

// The hooks of one piece tell its layouts apart by the letter that ends their names; within a
// piece later letters are later versions, and most rules hold from one layout on.
char letter(const Layout& layout) { return layout.name[std::strlen(layout.name) - 1]; }

std::uint32_t getu32(const std::uint8_t* p) { return static_cast<std::uint32_t>(get32(p)); }
void putu32(std::uint8_t* p, std::uint32_t v) { put32(p, static_cast<std::int32_t>(v)); }
void or16(std::uint8_t* p, std::uint16_t bits) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    v = static_cast<std::uint16_t>(v | bits);
    std::memcpy(p, &v, 2);
}
std::uint8_t yes_no(bool b) { return b ? 'T' : 'N'; }
// Two bits of a word as one of three flag bits (1: 0x20, 2: 0x40, 3: 0x80).
std::uint16_t level_bits(std::uint32_t two) {
    return two ? static_cast<std::uint16_t>(0x10u << two) : std::uint16_t{0};
}

// Piece 6: from 6f on the letters, bytes and bits come from the word W (side value 0) and the
// byte after it (side value 1).
template <Apply run>
int convert_6(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    const char l = letter(layout);
    if (l == 'd' || l == 'e') {
        elem[101] = elem[100] != 'N' ? static_cast<std::uint8_t>(x[2]) : std::uint8_t{'N'};
        return 0;
    }
    if (l < 'f')
        return 0;
    const auto w = static_cast<std::uint32_t>(x[0]) & 0xFFFF;
    const auto after = static_cast<std::uint32_t>(x[1]);
    elem[89] = yes_no(w & 1);
    const std::uint32_t b45 = w >> 4 & 3, b67 = w >> 6 & 3, b89 = w >> 8 & 3;
    elem[99] = b45 == 1 ? 'T' : b45 == 2 ? 'P' : 'N';
    elem[100] = b67 == 1 ? 'P' : b67 == 2 ? 'U' : 'N';
    if (b89 == 0)
        elem[101] = elem[100] == 'N' ? 'N' : 'T';
    else if (b89 == 1)
        elem[101] = elem[100] == 'N' ? 'N' : 'U';
    else
        elem[101] = 'N';
    elem[102] = yes_no(w & 4);
    elem[103] = yes_no(w & 2);
    elem[372] = static_cast<std::uint8_t>(w >> 3 & 1);
    std::uint32_t bits = 0; // 364: the bits the layouts clear are still 0 here
    if (l >= 'h') {
        or16(elem + 146, level_bits(w >> 10 & 3));
        if (w & 0x1000)
            elem[369] = 0;
    }
    if (l >= 'j' && (w & 0x2000))
        or16(elem + 146, 0x100);
    if (l >= 'k' && (w & 0x4000))
        elem[373] = 1;
    if (l >= 'l' && (w & 0x8000))
        bits |= 1;
    if (l >= 'm' && (after & 1))
        bits |= 2;
    if (l >= 'n' && (after & 2))
        bits |= 4;
    if (l >= 'o') {
        if (after & 4)
            bits |= 8;
        else if (after & 8)
            bits |= 0x10;
    }
    putu32(elem + 364, bits);
    return 0;
}

// Piece 7: N's high half (side value 0) in 7d and 7e; the flags byte Z (side value 1) from 7f.
template <Apply run>
int convert_7(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    const char l = letter(layout);
    if (l == 'd' || l == 'e')
        putu32(elem + 96, getu32(elem + 96) + (static_cast<std::uint32_t>(x[0]) << 16));
    if (l < 'f')
        return 0;
    const auto z = static_cast<std::uint32_t>(x[1]);
    elem[108] = yes_no(z & 1);
    elem[109] = yes_no(z & 2);
    std::uint32_t bits = z & 4 ? 2u : 0u;
    if (l >= 'h') {
        bits |= z & 0x10 ? 4u : 0u;
        bits |= z & 8 ? 8u : 0u;
    }
    if (l >= 'i' && (z & 0x20))
        bits |= 0x10;
    putu32(elem + 100, bits);
    return 0;
}

// Piece 9: flags and bits from K's source byte (122) and the flags byte Z (side value 0).
template <Apply run>
int convert_9(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    const char l = letter(layout);
    const std::uint32_t k = elem[122];
    if (l == 'a')
        elem[122] = static_cast<std::uint8_t>(k & ~0x30u);
    std::uint32_t bits = k & 4 ? 2u : 0u;
    if (l >= 'c') {
        or16(elem + 192, level_bits(k >> 4 & 3));
        elem[214] = static_cast<std::uint8_t>(k >> 3 & 1);
    }
    const auto z = static_cast<std::uint32_t>(x[0]);
    if (l >= 'e' && (z & 1))
        or16(elem + 192, 0x100);
    if (l >= 'f') {
        if (z & 2)
            elem[211] = 1;
        bits |= z >> 2 & 1;
        if (z & 8)
            bits |= 2;
    }
    if (l >= 'h' && (z & 0x10))
        bits |= 4;
    putu32(elem + 196, bits);
    return 0;
}

// Piece 10: the bits word at 124 (its high half in side value 0), the bits at 168 and the
// letter from the flags V (side value 1).
template <Apply run>
int convert_10(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    const char l = letter(layout);
    std::uint32_t w = getu32(elem + 124);
    if (l != 'b' && l != 'n')
        w &= ~0xC00u;
    if (l >= 'e' && l <= 'h')
        w |= (static_cast<std::uint32_t>(x[0]) & 0xFFFF) << 16;
    putu32(elem + 124, w);
    if (l < 'b')
        return 0;
    std::uint32_t bits = 0x1800;
    const auto v = static_cast<std::uint32_t>(x[1]);
    if (l == 'h')
        bits |= (v & 1) << 1;
    if (l >= 'i') {
        bits |= (v & 1) << 1 | (v & 2) << 2;
        elem[172] = yes_no(v & 4);
    }
    if (l >= 'l')
        bits |= (v >> 3 & 0x1F) << 4 | (v & 0x100) << 1;
    putu32(elem + 168, bits);
    return 0;
}

// Piece 11: the bits at 80 and the byte Z from the byte or word U (side value 0) and, in the
// oldest layouts, the byte of Z (side value 1).
template <Apply run>
int convert_11(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    const char l = letter(layout);
    const auto u = static_cast<std::uint32_t>(x[0]);
    std::uint32_t bits = 4;
    if (u & 1)
        bits |= 0x18;
    if (l == 'f' && (u & 0x200))
        bits |= 0x40;
    elem[78] = static_cast<std::uint8_t>(l <= 'b' ? x[1] & 1 : u >> 8 & 1);
    putu32(elem + 80, bits);
    return 0;
}

// Piece 12, layout 12c: bit 0 of a byte into bit 0 of the bits.
template <Apply run> int convert_12(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    elem[24] = static_cast<std::uint8_t>(elem[24] | (x[0] & 1));
    return 0;
}

// Piece 13, layout 13d: bit 0 of a byte sets byte 39.
template <Apply run> int convert_13(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    if (x[0] & 1)
        elem[39] = 1;
    return 0;
}

// ---- pieces 15 to 44 ------------------------------------------------------------------------

void put_ref(std::uint8_t* p, std::int32_t n) {
    const DefOP op = ref_of(n, Width::w4);
    std::memcpy(p, &op, 8);
}

// A range from a start and a 16-bit count: count 0 gives the defaults.
void put_range(std::uint8_t* p, std::int32_t start, std::int32_t count, std::int32_t empty_first,
               std::int32_t empty_last) {
    if (count == 0) {
        put32(p, empty_first);
        put32(p + 4, empty_last);
        return;
    }
    put32(p, start);
    put32(p + 4, static_cast<std::int32_t>(static_cast<std::uint32_t>(start) +
                                           static_cast<std::uint32_t>(count) - 1u));
}

// Piece 20, tFORMName: the name texts of 20a to 20d become owned text values (a failure fails
// the piece); an empty range reads -1, -2.
template <Apply run>
int convert_20(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    const char l = letter(layout);
    if (l == 'd' || l == 'e')
        if (get32(elem + 8) == -1)
            put32(elem + 12, -2);
    if (l == 'f') {
        put_range(elem + 8, x[0], x[1], -1, -2);
        put32(elem + 40, x[2] & 1);
    }
    if (l >= 'e')
        return 0;
    const int at = l == 'a' ? 4 : l == 'd' ? 16 : 8;
    char name[40];
    int n = 0;
    while (at + n < layout.file_size && file[at + n] && n < static_cast<int>(sizeof name) - 1) {
        name[n] = static_cast<char>(file[at + n]);
        ++n;
    }
    name[n] = 0;
    DefOP op = 0;
    if (!DefOPSetString(&op, name))
        return -1;
    std::memcpy(elem + 24, &op, 8);
    return 0;
}

void release_formnames(void* elements, std::int32_t count) {
    DefReadDone_tFORMName(elements, count);
}

void release_languages(void* elements, std::int32_t count) {
    DefReadDone_tDefLang(elements, count);
}

// Piece 22, layout 22e: the flags byte Z.
template <Apply run> int convert_22(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    if (x[0] & 1)
        elem[155] = 1;
    put32(elem + 148, x[0] >> 1 & 1);
    return 0;
}

// Piece 23: the kind at 0 and the bytes S, T, U from the flags F (side value 0).
template <Apply run>
int convert_23(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    const char l = letter(layout);
    const auto f = static_cast<std::uint32_t>(x[0]);
    if (l == 'd')
        elem[148] = static_cast<std::uint8_t>(f & 1);
    if (l >= 'e') {
        elem[148] = static_cast<std::uint8_t>(f & 1);
        elem[146] = static_cast<std::uint8_t>(f >> 1 & 1);
        elem[147] = f & 4 ? 0 : 1;
    }
    if ((l == 'g' || l == 'h') && (f & 8))
        put32(elem, 101);
    if (l == 'i') {
        const auto flags = static_cast<std::uint32_t>(x[1]);
        if (flags & 8)
            put32(elem, 101);
        else if (flags & 0x10)
            put32(elem, 99);
    }
    return 0;
}

// Piece 26: G is -2 when F is -1.
template <Apply run> int convert_26(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    if (get32(elem + 64) == -1)
        put32(elem + 68, -2);
    return 0;
}

// Two bits as one of four values.
std::uint8_t pick(std::uint32_t two, std::uint8_t v0, std::uint8_t v1, std::uint8_t v2,
                  std::uint8_t v3) {
    const std::uint8_t v[4] = {v0, v1, v2, v3};
    return v[two & 3];
}

// Piece 31: the flags byte Z (side value 0) chooses between a byte at 88 and the ref E.
template <Apply run>
int convert_31(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    const auto z = static_cast<std::uint32_t>(x[0]);
    if (z & 8)
        elem[88] = static_cast<std::uint8_t>(x[1]);
    else
        put_ref(elem + 40, x[1]);
    elem[87] = static_cast<std::uint8_t>(z & 1);
    elem[84] = pick(z >> 1, 0, 1, 3, 2);
    elem[85] = z & 0x40 ? 1 : 2;
    elem[86] = pick(z >> 4, 3, 1, 2, 0);
    if (letter(layout) == 'c') {
        std::uint32_t flags = getu32(elem + 76);
        flags = z & 0x80 ? flags | 4u : flags & ~4u;
        if (x[2] & 1)
            flags |= 8;
        putu32(elem + 76, flags);
    }
    return 0;
}

// Piece 32: the word W (side value 0) says what the numbers at 16 to 28 of the base hold.
template <Apply run> int convert_32(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    const auto w = static_cast<std::uint32_t>(x[0]);
    switch (w & 0x8C0) {
    case 0:
        for (int i = 0; i < 4; ++i)
            put_ref(elem + 40 + 8 * i, x[1 + i]);
        break;
    case 0x40:
        put32(elem + 125, x[1]);
        elem[129] = static_cast<std::uint8_t>(x[2]);
        break;
    case 0x80:
        elem[124] = static_cast<std::uint8_t>(x[1]);
        break;
    case 0x800:
        put32(elem + 108, x[1]);
        put32(elem + 112, x[2]);
        break;
    default:
        SaveToLogFFrm(0, kSource, 6277, "0x%x", w);
        break;
    }
    const std::uint32_t b23 = w >> 2 & 3;
    put32(elem + 88, b23 == 1 ? 3 : b23 == 2 ? 2 : 1);
    if (b23 == 0)
        SaveToLogF(0, kSource, 6292);
    elem[131] = static_cast<std::uint8_t>(w & 1);
    elem[132] = static_cast<std::uint8_t>(w >> 1 & 1);
    elem[120] = pick(w >> 4, 0, 1, 3, 2);
    elem[122] = w & 0x400 ? 2 : 1;
    elem[123] = pick(w >> 8, 1, 3, 2, 0);
    return 0;
}

// Piece 35: bits 0 and 1 of a byte into 64.
template <Apply run> int convert_35(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    elem[64] = static_cast<std::uint8_t>(x[0] & 3);
    return 0;
}

// Piece 36: the flags at 48 from the flags byte Z.
template <Apply run>
int convert_36(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    std::int32_t flags = (x[0] & 2 ? 2 : 0) + (x[0] & 1);
    if (letter(layout) == 'b' && (x[0] & 4))
        flags += 8;
    put32(elem + 48, flags);
    return 0;
}

// Piece 37: bit 0 of a byte into 48.
template <Apply run> int convert_37(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    elem[48] = static_cast<std::uint8_t>(x[0] & 1);
    return 0;
}

// Piece 41: a short text of at most 5 characters, up to its first zero byte.
template <Apply run> int convert_41(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    for (int i = 0; i < 5 && file[i]; ++i)
        elem[i] = file[i];
    elem[16] = static_cast<std::uint8_t>(x[0] & 1);
    return 0;
}

// Piece 43: the range and the bits.
template <Apply run> int convert_43(const Layout&, const std::uint8_t* file, std::uint8_t* elem) {
    std::int32_t x[kExtras] = {};
    run(file, elem, x);
    put_range(elem + 40, x[0], x[1], -1, -1);
    put32(elem + 68, x[2] & 3);
    return 0;
}

// ---- the steps of the compiled layouts ---------------------------------------------------
// Not every helper is used by the present description.  Plain copies of numbers and the word
// steps below take the file's little-endian bytes as the host's own.
static_assert(std::endian::native == std::endian::little);

[[maybe_unused]] void num8(std::uint8_t* e, const std::uint8_t* f) {
    put32(e, read_field(f, Width::b1));
}
[[maybe_unused]] void num16u(std::uint8_t* e, const std::uint8_t* f) {
    put32(e, read_field(f, Width::u2));
}
[[maybe_unused]] void num16s(std::uint8_t* e, const std::uint8_t* f) {
    put32(e, read_field(f, Width::s2));
}
[[maybe_unused]] void nobit2(std::uint8_t* e, const std::uint8_t* f) {
    e[0] = static_cast<std::uint8_t>(f[0] & ~4u);
}
[[maybe_unused]] void short8(std::uint8_t* e, const std::uint8_t* f) {
    const std::uint16_t v = f[0];
    std::memcpy(e, &v, 2);
}
void ref_at(std::uint8_t* e, const std::uint8_t* f, Width w) {
    const DefOP op = ref_of(read_field(f, w), w);
    std::memcpy(e, &op, 8);
}
[[maybe_unused]] void ref32(std::uint8_t* e, const std::uint8_t* f) { ref_at(e, f, Width::w4); }
[[maybe_unused]] void ref16u(std::uint8_t* e, const std::uint8_t* f) { ref_at(e, f, Width::u2); }
[[maybe_unused]] void ref16s(std::uint8_t* e, const std::uint8_t* f) { ref_at(e, f, Width::s2); }
[[maybe_unused]] void name(std::uint8_t* e, const std::uint8_t* f) {
    std::memcpy(e, f, 8);
    e[8] = 0;
}
[[maybe_unused]] void lname(std::uint8_t* e, const std::uint8_t* f) {
    name(e, f);
    AsciiStrLwr(reinterpret_cast<char*>(e));
}
// At most 31 characters up to the first zero byte, never past the `room` bytes left in the
// file element; the element bytes behind them stay as they are.
[[maybe_unused]] void text31(std::uint8_t* e, const std::uint8_t* f, int room) {
    if (room >= 32) {
        // 8-byte words at once: the text's bytes replace the element's, the bytes from its end
        // on are written back as they were (the element field is 32 bytes).  Each word goes
        // back on its own; a word array copied out whole stalls on its part stores.
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
        int n = 31;
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w;
            std::memcpy(&w, f + 8 * k, 8);
            // The lowest flagged byte is the word's first zero byte, if any.
            const std::uint64_t zeros = (w - kOnes) & ~w & kHighs;
            if (zeros) {
                n = std::min(n, 8 * k + __builtin_ctzll(zeros) / 8);
                break;
            }
        }
        for (int k = 0; k < 4; ++k) {
            const int take = std::clamp(n - 8 * k, 0, 8);
            if (take == 0)
                break;
            std::uint64_t fw, ew;
            std::memcpy(&fw, f + 8 * k, 8);
            if (take < 8) {
                std::memcpy(&ew, e + 8 * k, 8);
                const std::uint64_t mask = (std::uint64_t{1} << 8 * take) - 1;
                fw = (fw & mask) | (ew & ~mask);
            }
            std::memcpy(e + 8 * k, &fw, 8);
        }
        return;
    }
    const auto most = static_cast<std::size_t>(room < 31 ? room : 31);
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(f, 0, most));
    std::memcpy(e, f, end ? static_cast<std::size_t>(end - f) : most);
}
[[maybe_unused]] std::int32_t extra8(const std::uint8_t* f) { return read_field(f, Width::b1); }
[[maybe_unused]] std::int32_t extra16u(const std::uint8_t* f) { return read_field(f, Width::u2); }
[[maybe_unused]] std::int32_t extra16s(const std::uint8_t* f) { return read_field(f, Width::s2); }
[[maybe_unused]] std::int32_t extra32(const std::uint8_t* f) { return read_field(f, Width::w4); }

#include "schemakit/def_layouts.inc"

} // namespace

const Piece& piece(int index) { return kPieces[index]; }

LayoutList all_layouts() {
    return {kLayouts, static_cast<int>(sizeof kLayouts / sizeof kLayouts[0])};
}

} // namespace schemakit::def
