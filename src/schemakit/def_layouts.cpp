// The layouts of pieces 0 to 3 and the count rules of all 45 pieces.
#include "schemakit/def_layouts.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "schemakit/def_records.h"
#include "schemakit/sk_alloc.h"
#include "schemakit/sysdb_masks.h"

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

bool oldest(Version v) {
    static const Version kOldest[] = {code("700"), code("710"), code("720"), code("D10"),
                                      code("E10"), code("F10"), code("F11")};
    for (Version c : kOldest)
        if (v == c)
            return true;
    return false;
}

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
        case Rule::extra:
            extras[e.elem] = read_field(f, e.width);
            break;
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

#define NUM(f, w, e)                                                                               \
    { f, Width::w, Rule::num, e }
#define X(f, w, i)                                                                                 \
    { f, Width::w, Rule::extra, i }

constexpr Entry k2a[] = {
    NUM(14, u2, P),    NUM(16, u2, Flags), NUM(18, s2, A), NUM(20, s2, B),
    NUM(22, s2, C),    NUM(24, s2, D),     NUM(26, s2, E), NUM(28, s2, First),
    NUM(30, s2, Last), NUM(32, s2, F),     NUM(34, s2, G), NUM(36, s2, J),
    NUM(38, s2, K),    NUM(40, s2, L),     NUM(42, s2, M), {44, Width::b1, Rule::lname, Mask}};
constexpr Entry k2b[] = {
    NUM(14, w4, P),    NUM(18, u2, Flags), NUM(20, w4, A), NUM(24, w4, B),
    NUM(28, w4, C),    NUM(32, w4, D),     NUM(36, w4, E), NUM(40, w4, First),
    NUM(44, w4, Last), NUM(48, w4, F),     NUM(52, w4, G), NUM(56, w4, J),
    NUM(60, w4, K),    NUM(64, w4, L),     NUM(68, w4, M), {72, Width::b1, Rule::lname, Mask}};
#define K2C                                                                                        \
    NUM(14, w4, P), NUM(18, u2, Flags), NUM(20, w4, A), NUM(24, w4, B), NUM(28, w4, C),            \
        NUM(32, w4, D), NUM(36, w4, E), NUM(40, w4, H), NUM(44, w4, I), NUM(48, w4, First),        \
        NUM(52, w4, Last), NUM(56, w4, F), NUM(60, w4, G), NUM(64, w4, J), NUM(68, w4, K),         \
        NUM(72, w4, L), NUM(76, w4, M), NUM(80, w4, N), NUM(84, w4, O), {                          \
        88, Width::b1, Rule::lname, Mask                                                           \
    }
constexpr Entry k2c[] = {K2C};
constexpr Entry k2d[] = {K2C,
                         X(100, w4, kS + 0),
                         X(104, w4, kS + 1),
                         X(108, w4, kS + 2),
                         X(112, w4, kS + 3),
                         X(116, w4, kS + 4),
                         X(120, w4, kS + 5),
                         X(128, w4, kT + 0),
                         X(132, w4, kT + 1),
                         X(136, w4, kT + 2),
                         X(140, w4, kT + 3),
                         X(144, w4, kT + 4),
                         X(148, w4, kT + 5),
                         X(152, w4, kU)};
#define K2E                                                                                        \
    NUM(2, u2, Flags), NUM(4, w4, P), NUM(8, w4, A), NUM(12, w4, B), NUM(16, w4, C),               \
        NUM(20, w4, D), NUM(24, w4, E), NUM(28, w4, H), NUM(32, w4, I), NUM(36, w4, First),        \
        NUM(40, w4, Last), NUM(44, w4, F), NUM(48, w4, G), NUM(52, w4, J), NUM(56, w4, K),         \
        NUM(60, w4, L), NUM(64, w4, M), NUM(68, w4, N), NUM(72, w4, O),                            \
        {76, Width::b1, Rule::lname, Mask}, X(88, w4, kS + 0), X(92, w4, kS + 1),                  \
        X(96, w4, kS + 2), X(100, w4, kS + 3), X(104, w4, kS + 4), X(108, w4, kS + 5),             \
        X(112, w4, kS + 6), X(116, w4, kS + 7), X(120, w4, kT + 0), X(124, w4, kT + 1),            \
        X(128, w4, kT + 2), X(132, w4, kT + 3), X(136, w4, kT + 4), X(140, w4, kT + 5),            \
        X(144, w4, kT + 6), X(148, w4, kT + 7), X(152, w4, kU)
constexpr Entry k2e[] = {K2E};
#define K2F K2E, X(156, w4, kRangeStart), X(160, u2, kRangeCount)
constexpr Entry k2f[] = {K2F};
constexpr Entry k2g[] = {K2F,
                         NUM(162, w4, Six + 0),
                         NUM(166, w4, Six + 4),
                         NUM(170, w4, Six + 8),
                         NUM(174, w4, Six + 12),
                         NUM(178, w4, Six + 16),
                         NUM(182, w4, Six + 20)};

int convert_table(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem);

#define LAYOUT(nm, size, entries, range)                                                           \
    Layout {                                                                                       \
        nm, size, convert_table, entries, static_cast<int>(sizeof entries / sizeof(Entry)), range  \
    }
const Layout kTable[] = {LAYOUT("2a", 56, k2a, false),  LAYOUT("2b", 84, k2b, false),
                         LAYOUT("2c", 100, k2c, false), LAYOUT("2d", 156, k2d, false),
                         LAYOUT("2e", 156, k2e, false), LAYOUT("2f", 162, k2f, true),
                         LAYOUT("2g", 186, k2g, true)};
#undef LAYOUT

const Layout* table_layout(Version v) {
    if (oldest(v))
        return &kTable[0];
    if (v == code("G10"))
        return &kTable[1];
    if (v < code("J10"))
        return &kTable[2];
    if (v <= code("L12"))
        return &kTable[3];
    if (v <= code("O28"))
        return &kTable[4];
    if (v <= code("O30"))
        return &kTable[5];
    return &kTable[6];
}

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

int convert_table(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    for (std::uint16_t off :
         {0, 60, 64, 68, 72, 92, 96, 100, 104, 108, 112, 116, 120, 124, 152, 188, 200})
        put32(elem + off, -1);
    std::int32_t x[kExtras] = {};
    apply_entries(layout, file, elem, x);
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

enum : std::uint16_t {
    FAcr = 16,
    FRef = 48,
    FA = 80,
    FLen = 96,
    FB = 100,
    FC = 104,
    FD = 108,
    FE = 112,
    FF = 116,
    FG = 120,
    FH = 124,
    FRel = 128,
    FI = 132,
    FType = 136,
    FFlags = 137
};

constexpr Entry k3a[] = {{8, Width::b1, Rule::text31, FAcr},
                         NUM(20, u2, FA),
                         NUM(24, u2, FLen),
                         NUM(26, u2, FB),
                         NUM(28, u2, FC),
                         NUM(30, u2, FD),
                         NUM(32, u2, FE),
                         {34, Width::u2, Rule::ref, FRef},
                         NUM(36, u2, FF),
                         NUM(38, s2, FRel),
                         {40, Width::b1, Rule::byte, FType},
                         {41, Width::b1, Rule::byte_nobit2, FFlags},
                         NUM(42, u2, FI)};
constexpr Entry k3b[] = {{8, Width::b1, Rule::text31, FAcr},
                         NUM(20, w4, FA),
                         NUM(26, w4, FLen),
                         NUM(30, w4, FB),
                         NUM(34, w4, FC),
                         NUM(38, w4, FD),
                         NUM(42, w4, FE),
                         {46, Width::w4, Rule::ref, FRef},
                         NUM(50, w4, FF),
                         NUM(54, w4, FRel),
                         {58, Width::b1, Rule::byte, FType},
                         {59, Width::b1, Rule::byte_nobit2, FFlags},
                         NUM(60, w4, FI)};
constexpr Entry k3c[] = {{8, Width::b1, Rule::text31, FAcr},
                         {18, Width::b1, Rule::byte, FType},
                         {19, Width::b1, Rule::byte, FFlags},
                         NUM(20, w4, FA),
                         NUM(26, w4, FLen),
                         NUM(30, w4, FB),
                         NUM(34, w4, FC),
                         NUM(38, w4, FD),
                         NUM(42, w4, FE),
                         {46, Width::w4, Rule::ref, FRef},
                         NUM(50, w4, FF),
                         NUM(54, w4, FRel),
                         NUM(58, w4, FI),
                         NUM(62, w4, FH),
                         NUM(66, w4, FG)};
#undef NUM
#undef X

int convert_field(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    apply_entries(layout, file, elem, nullptr);
    elem[138] = elem[FFlags];
    return 0;
}

#define LAYOUT(nm, size, entries)                                                                  \
    Layout {                                                                                       \
        nm, size, convert_field, entries, static_cast<int>(sizeof entries / sizeof(Entry)), false  \
    }
const Layout kField[] = {LAYOUT("3a", 44, k3a), LAYOUT("3b", 64, k3b), LAYOUT("3c", 70, k3c)};
#undef LAYOUT

const Layout* field_layout(Version v) {
    if (oldest(v))
        return &kField[0];
    return v < code("K12") ? &kField[1] : &kField[2];
}

// ---- piece 1 and the piece table ---------------------------------------------------------

const Layout kAcronyms{"1", 9, nullptr, nullptr, 0, false};
const Layout* acronym_layout(Version) { return &kAcronyms; }

int width_default(Version v) { return oldest(v) ? 2 : 4; }
int width_15(Version v) { return oldest(v) && v != code("F11") ? 2 : 4; }
int width_19(Version v) {
    return v == code("700") || v == code("710") || v == code("720") || v == code("D10") ? 2 : 4;
}
int width_21(Version v) { return v == code("700") || v == code("710") || v == code("720") ? 2 : 4; }
int width_22(Version v) { return oldest(v) || v == code("G10") ? 0 : 4; }
template <Version From> int absent_below(Version v) { return v < From ? 0 : 4; }

bool above_j11(Version v) { return v > code("J11"); }

constexpr PieceKind R = PieceKind::records, T = PieceKind::text_table, CO = PieceKind::count_only;

const Piece kPieces[45] = {
    /* 0 */ {0, CO, width_default, nullptr, nullptr, nullptr},
    /* 1 */ {9, R, width_default, acronym_layout, above_j11, nullptr},
    /* 2 */ {264, R, width_default, table_layout, above_j11, release_tables},
    /* 3 */ {208, R, width_default, field_layout, above_j11, nullptr},
    /* 4 */ {72, R, width_default, nullptr, above_j11, nullptr},
    /* 5 */ {12, R, width_default, nullptr, above_j11, nullptr},
    /* 6 */ {376, R, width_default, nullptr, nullptr, nullptr},
    /* 7 */ {112, R, width_default, nullptr, nullptr, nullptr},
    /* 8 */ {20, R, width_default, nullptr, nullptr, nullptr},
    /* 9 */ {216, R, width_default, nullptr, nullptr, nullptr},
    /* 10 */ {176, R, width_default, nullptr, nullptr, nullptr},
    /* 11 */ {88, R, width_default, nullptr, nullptr, nullptr},
    /* 12 */ {32, R, width_default, nullptr, nullptr, nullptr},
    /* 13 */ {40, R, width_default, nullptr, nullptr, nullptr},
    /* 14 */ {32, R, width_default, nullptr, nullptr, nullptr},
    /* 15 */ {16, T, width_15, nullptr, nullptr, nullptr},
    /* 16 */ {16, T, width_default, nullptr, nullptr, nullptr},
    /* 17 */ {8, R, width_default, nullptr, nullptr, nullptr},
    /* 18 */ {12, R, width_default, nullptr, nullptr, nullptr},
    /* 19 */ {16, T, width_19, nullptr, nullptr, nullptr},
    /* 20 */ {48, R, width_default, nullptr, nullptr, nullptr},
    /* 21 */ {16, T, width_21, nullptr, nullptr, nullptr},
    /* 22 */ {160, R, width_22, nullptr, nullptr, nullptr},
    /* 23 */ {152, R, width_22, nullptr, nullptr, nullptr},
    /* 24 */ {2, R, absent_below<code("O23")>, nullptr, nullptr, nullptr},
    /* 25 */ {8, R, absent_below<code("J11")>, nullptr, nullptr, nullptr},
    /* 26 */ {72, R, absent_below<code("J12")>, nullptr, nullptr, nullptr},
    /* 27 */ {1, R, absent_below<code("J12")>, nullptr, nullptr, nullptr},
    /* 28 */ {2, R, absent_below<code("J12")>, nullptr, nullptr, nullptr},
    /* 29 */ {0, CO, absent_below<code("J12")>, nullptr, above_j11, nullptr},
    /* 30 */ {1, R, absent_below<code("J12")>, nullptr, nullptr, nullptr},
    /* 31 */ {96, R, absent_below<code("L11")>, nullptr, nullptr, nullptr},
    /* 32 */ {136, R, absent_below<code("L11")>, nullptr, nullptr, nullptr},
    /* 33 */ {64, R, absent_below<code("L11")>, nullptr, nullptr, nullptr},
    /* 34 */ {48, R, absent_below<code("O14")>, nullptr, nullptr, nullptr},
    /* 35 */ {72, R, absent_below<code("O15")>, nullptr, nullptr, nullptr},
    /* 36 */ {64, R, absent_below<code("O15")>, nullptr, nullptr, nullptr},
    /* 37 */ {56, R, absent_below<code("O15")>, nullptr, nullptr, nullptr},
    /* 38 */ {4, R, absent_below<code("O15")>, nullptr, nullptr, nullptr},
    /* 39 */ {32, R, absent_below<code("O15")>, nullptr, nullptr, nullptr},
    /* 40 */ {8, R, absent_below<code("O15")>, nullptr, nullptr, nullptr},
    /* 41 */ {24, R, absent_below<code("O24")>, nullptr, nullptr, nullptr},
    /* 42 */ {24, R, absent_below<code("O25")>, nullptr, nullptr, nullptr},
    /* 43 */ {168, R, absent_below<code("O29")>, nullptr, nullptr, nullptr},
    /* 44 */ {0, CO, absent_below<code("O30")>, nullptr, nullptr, nullptr},
};

} // namespace

const Piece& piece(int index) { return kPieces[index]; }

} // namespace schemakit::def
