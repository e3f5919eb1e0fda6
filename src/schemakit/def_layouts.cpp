// The piece table and the layouts (generated from tools/data/def_layouts.txt) and the hooks
// that do what their entries cannot say.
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

int convert_table(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem);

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

constexpr std::uint16_t kFieldFlags = 137; // copied to 138

int convert_field(const Layout& layout, const std::uint8_t* file, std::uint8_t* elem) {
    apply_entries(layout, file, elem, nullptr);
    elem[kFieldFlags + 1] = elem[kFieldFlags];
    return 0;
}

#include "schemakit/def_layouts.inc"

} // namespace

const Piece& piece(int index) { return kPieces[index]; }

} // namespace schemakit::def
