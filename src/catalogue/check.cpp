// The generic check: the fields of a variant in offset order, then the size test.
#include "catalogue/check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <vector>

#include "termproto/msg_header.h"

namespace catalogue {
namespace {

// The offset of the first NUL at or after o (o < len) in area[0, len), or -1.  Most texts are
// short: up to 128 bytes are looked at 16 at a time, the last block ending at len, never past
// it; memchr takes the rest of a longer text.
inline int find_nul(const unsigned char* area, int o, int len) noexcept {
    for (int blocks = 0; blocks < 8 && len - o >= 16; ++blocks, o += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + o));
        const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128()));
        if (zero != 0)
            return o + __builtin_ctz(static_cast<unsigned>(zero));
    }
    if (len - o < 16) {
        if (len < 16) {
            for (; o < len; ++o)
                if (area[o] == 0)
                    return o;
            return -1;
        }
        // The last 16 bytes of the area, of which those before o are not looked at.
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(area + len - 16));
        const unsigned zero =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128()))) >>
            (o - (len - 16));
        return zero != 0 ? o + __builtin_ctz(zero) : -1;
    }
    const void* nul = std::memchr(area + o, 0, static_cast<size_t>(len - o));
    return nul == nullptr ? -1 : static_cast<int>(static_cast<const unsigned char*>(nul) - area);
}

// The highest of `count` u16 values packed at p, -1 when count is 0: 8 values a load, the
// rest one by one.
int packed_max(const unsigned char* p, int count) noexcept {
    int m = -1;
    int i = 0;
    if (count >= 8) {
        // Signed 16-bit maxima of the values with their top bit flipped order them unsigned.
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        __m128i v = flip; // 0, flipped
        for (; i + 8 <= count; i += 8)
            v = _mm_max_epi16(
                v,
                _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i)), flip));
        v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
        v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
        m = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_xor_si128(v, flip)));
    }
    for (; i < count; ++i)
        m = std::max(m, u16_at(p + 2 * i));
    return m;
}

// The walk over one message: msg is its first byte, var the first byte of its variable area.
struct Walk {
    const Variant& v;
    const unsigned char* msg;
    const unsigned char* var;
    int len;
    int high = -1; // the highest variable-area byte used so far
    bool ok = true;

    void raise(int h) noexcept {
        if (h > high)
            high = h;
    }

    // Scans the text at offset o of the variable area for its NUL; every byte looked at counts
    // into the highest byte used.  False when there is no NUL before the end of the area.
    bool scan(int o) noexcept {
        if (o >= len)
            return false;
        const int nul = find_nul(var, o, len);
        if (nul < 0) {
            raise(len - 1);
            return false;
        }
        raise(nul);
        return true;
    }

    // A value against its rule, or a Bool against 0 and 1; name is the whole log name.
    void value(const unsigned char* p, ValType t, uint16_t rule_ix, const char* name) noexcept {
        const int64_t x = load_value(p, t);
        if (t == ValType::kBool) {
            if (x > 1) {
                ok = false;
                report_fault(v, "%s%s: %s invalid Bool value %d", name, static_cast<int>(x));
            }
        } else if (rule_ix != 0 && !rule_accepts(rule(rule_ix), x, value_width(t))) {
            ok = false;
            report_fault(v, "%s%s: %s invalid value %d", name, static_cast<int32_t>(x));
        }
    }

    void element_value(const Item& it, const Column& c, int i, const unsigned char* p) noexcept {
        const int64_t x = load_value(p, c.type);
        if (c.type == ValType::kBool) {
            if (x > 1) {
                ok = false;
                report_fault(v, "%s%s: %s[%d]%s invalid Bool value %d", it.check_name, i,
                             c.check_suffix, static_cast<int>(x));
            }
        } else if (c.rule != 0 && !rule_accepts(rule(c.rule), x, value_width(c.type))) {
            ok = false;
            report_fault(v, "%s%s: %s[%d]%s invalid value %d", it.check_name, i, c.check_suffix,
                         static_cast<int32_t>(x));
        }
    }

    // An area of `size` bytes at offset o of the variable area (a table, a str[] or bytes).
    bool area(const Item& it, int o, int size) noexcept {
        bool inside = o + size <= len;
        if (!inside) {
            ok = false;
            report_fault(v, "%s%s: %s - incorrect size", it.check_name);
        }
        raise(o + size - 1); // an empty area still raises the highest byte to its offset - 1
        return inside;
    }

    void table(const Item& it) noexcept {
        const int o = u16_at(msg + it.offset);
        const int count = u16_at(msg + it.offset + 2);
        if (!area(it, o, count * it.entry_size))
            return;
        for (const Column& c : columns(it)) {
            if (c.type != ValType::kText && c.type != ValType::kBool && c.rule == 0)
                continue;
            for (int i = count - 1; i >= 0; --i) {
                const unsigned char* e = var + o + i * it.entry_size + c.offset;
                if (c.type == ValType::kText) {
                    if (!scan(u16_at(e))) {
                        ok = false;
                        report_fault(v, "%s%s: %s[%d]%s invalid string", it.check_name, i,
                                     c.check_suffix);
                    }
                } else {
                    element_value(it, c, i, e);
                }
            }
        }
    }

    void text(const char* name, int o) noexcept {
        if (!scan(o)) {
            ok = false;
            report_fault(v, "%s%s: %s invalid string value", name);
        }
    }

    // Fixed arrays in the fixed part: each element a field of its own, in offset order.
    void fixed_array(const Item& it) noexcept {
        char name[96];
        if (it.kind == ItemKind::kArray) {
            if (it.check_type != ValType::kBool && it.rule == 0)
                return;
            for (int i = 0; i < it.count; ++i) {
                std::snprintf(name, sizeof name, "%s[%d]", it.check_name, i);
                value(msg + it.offset + i * it.entry_size, it.check_type, it.rule, name);
            }
            return;
        }
        for (int i = 0; i < it.count; ++i) {
            const unsigned char* e = msg + it.offset + i * it.entry_size;
            for (const Column& c : columns(it)) {
                if (c.type != ValType::kText && c.type != ValType::kBool && c.rule == 0)
                    continue;
                std::snprintf(name, sizeof name, "%s[%d]%s", it.check_name, i, c.check_suffix);
                if (c.type == ValType::kText)
                    text(name, u16_at(e + c.offset));
                else
                    value(e + c.offset, c.type, c.rule, name);
            }
        }
    }

    void run() noexcept {
        for (const Item& it : items(v)) {
            switch (it.kind) {
            case ItemKind::kScalar:
                if (it.check_type == ValType::kBool || it.rule != 0)
                    value(msg + it.offset, it.check_type, it.rule, it.check_name);
                break;
            case ItemKind::kArray:
            case ItemKind::kRecords:
                fixed_array(it);
                break;
            case ItemKind::kStr:
            case ItemKind::kText:
                text(it.check_name, u16_at(msg + it.offset));
                break;
            case ItemKind::kBytes:
                area(it, u16_at(msg + it.offset), u16_at(msg + it.len_slot));
                break;
            case ItemKind::kTable:
                table(it);
                break;
            case ItemKind::kReserved:
                break;
            }
        }
    }
};

// What the quick pass does for one variant, worked out once from its description: the
// fixed-part offsets of its text slots, of its Bool bytes and of its other tested values
// (fixed arrays and records spread out element by element), and the items it reads in the
// variable area (tables and sized byte arrays).
struct QuickPlan {
    uint32_t first_text, text_count;
    uint32_t first_bool, bool_count;
    uint32_t first_value, value_count;
    uint32_t first_area, area_count;
};

struct TestedValue {
    uint16_t offset;
    ValType type;
    uint16_t rule;
};

struct QuickPlans {
    std::vector<QuickPlan> plans; // by variant index
    std::vector<uint16_t> texts;
    std::vector<uint16_t> bools;
    std::vector<TestedValue> values;
    std::vector<const Item*> areas;

    QuickPlans() {
        const auto all = variants();
        plans.reserve(all.size());
        for (const Variant& v : all) {
            QuickPlan p{};
            p.first_text = static_cast<uint32_t>(texts.size());
            p.first_bool = static_cast<uint32_t>(bools.size());
            p.first_value = static_cast<uint32_t>(values.size());
            p.first_area = static_cast<uint32_t>(areas.size());
            for (const Item& it : items(v))
                add(it);
            p.text_count = static_cast<uint32_t>(texts.size()) - p.first_text;
            p.bool_count = static_cast<uint32_t>(bools.size()) - p.first_bool;
            p.value_count = static_cast<uint32_t>(values.size()) - p.first_value;
            p.area_count = static_cast<uint32_t>(areas.size()) - p.first_area;
            plans.push_back(p);
        }
    }

    void value(int offset, ValType t, uint16_t rule_ix) {
        if (t == ValType::kBool)
            bools.push_back(static_cast<uint16_t>(offset));
        else if (t == ValType::kText)
            texts.push_back(static_cast<uint16_t>(offset));
        else if (rule_ix != 0)
            values.push_back({static_cast<uint16_t>(offset), t, rule_ix});
    }

    void add(const Item& it) {
        switch (it.kind) {
        case ItemKind::kScalar:
            value(it.offset, it.check_type, it.rule);
            break;
        case ItemKind::kArray:
            for (int i = 0; i < it.count; ++i)
                value(it.offset + i * it.entry_size, it.check_type, it.rule);
            break;
        case ItemKind::kRecords:
            for (int i = 0; i < it.count; ++i)
                for (const Column& c : columns(it))
                    value(it.offset + i * it.entry_size + c.offset, c.type, c.rule);
            break;
        case ItemKind::kStr:
        case ItemKind::kText:
            texts.push_back(it.offset);
            break;
        case ItemKind::kBytes:
        case ItemKind::kTable:
            areas.push_back(&it);
            break;
        case ItemKind::kReserved:
            break;
        }
    }
};

const QuickPlans& quick_plans() noexcept {
    // Built on the first check of the process; a few thousand small entries.
    static const QuickPlans plans;
    return plans;
}

// The same decision as the exact walk below for a message that passes, made without
// reporting and without scanning each text on its own: a text at offset o ends inside the
// variable area exactly when a NUL lies at or after o, so every text of a message ends there
// when the one with the highest offset does, and the highest byte that the texts use is the
// NUL ending that one.  The order of the tests does not matter, as none of them reports.
// True only when the message passes; false when it may not, and the exact walk then decides
// and reports the faults in their order.
bool passes_quickly(const Variant& v, const unsigned char* msg, int32_t len) noexcept {
    const bool reply_flag = (load_value(msg + 4, ValType::kU16) & FLAG_IS_RET_TYPE) != 0;
    if (reply_flag != v.reply)
        return false;
    const QuickPlans& all = quick_plans();
    const QuickPlan& p = all.plans[static_cast<size_t>(&v - variants().data())];

    unsigned bool_bits = 0;
    for (uint32_t i = 0; i < p.bool_count; ++i)
        bool_bits |= msg[all.bools[p.first_bool + i]];
    if (bool_bits > 1)
        return false;
    for (uint32_t i = 0; i < p.value_count; ++i) {
        const TestedValue& t = all.values[p.first_value + i];
        if (!rule_accepts(rule(t.rule), load_value(msg + t.offset, t.type), value_width(t.type)))
            return false;
    }
    int last_text = -1; // the highest text offset
    for (uint32_t i = 0; i < p.text_count; ++i)
        last_text = std::max(last_text, u16_at(msg + all.texts[p.first_text + i]));

    const unsigned char* var = msg + v.fixed_size;
    int high = -1;
    for (uint32_t a = 0; a < p.area_count; ++a) {
        const Item& it = *all.areas[p.first_area + a];
        const int o = u16_at(msg + it.offset);
        if (it.kind == ItemKind::kBytes) {
            const int end = o + u16_at(msg + it.len_slot);
            if (end > len)
                return false;
            high = std::max(high, end - 1);
            continue;
        }
        const int count = u16_at(msg + it.offset + 2);
        const int end = o + count * it.entry_size;
        if (end > len)
            return false;
        high = std::max(high, end - 1);
        const unsigned char* rows = var + o;
        const int stride = it.entry_size;
        // The text columns in one pass over the rows, with several running maxima, so that
        // the loads of the rows do not wait on each other.
        int text_cols[2] = {0, 0};
        int n_text = 0;
        for (const Column& c : columns(it))
            if (c.type == ValType::kText) {
                if (n_text < 2)
                    text_cols[n_text] = c.offset;
                ++n_text;
            }
        if (n_text > 0) {
            int m0 = -1, m1 = -1, m2 = -1, m3 = -1;
            if (n_text == 1 && stride == 2) {
                m0 = packed_max(rows + text_cols[0], count);
            } else if (n_text == 1) {
                const unsigned char* e = rows + text_cols[0];
                int i = 0;
                for (; i + 2 <= count; i += 2, e += 2 * stride) {
                    m0 = std::max(m0, u16_at(e));
                    m1 = std::max(m1, u16_at(e + stride));
                }
                if (i < count)
                    m0 = std::max(m0, u16_at(e));
            } else if (n_text == 2) {
                const unsigned char* e0 = rows + text_cols[0];
                const unsigned char* e1 = rows + text_cols[1];
                int i = 0;
                for (; i + 2 <= count; i += 2, e0 += 2 * stride, e1 += 2 * stride) {
                    m0 = std::max(m0, u16_at(e0));
                    m1 = std::max(m1, u16_at(e1));
                    m2 = std::max(m2, u16_at(e0 + stride));
                    m3 = std::max(m3, u16_at(e1 + stride));
                }
                if (i < count) {
                    m0 = std::max(m0, u16_at(e0));
                    m1 = std::max(m1, u16_at(e1));
                }
            } else {
                const unsigned char* e = rows;
                for (int i = 0; i < count; ++i, e += stride)
                    for (const Column& c : columns(it))
                        if (c.type == ValType::kText)
                            m0 = std::max(m0, u16_at(e + c.offset));
            }
            last_text = std::max({last_text, m0, m1, m2, m3});
        }
        for (const Column& c : columns(it)) {
            if (c.type == ValType::kBool) {
                unsigned bits = 0;
                for (int i = 0; i < count; ++i)
                    bits |= rows[i * stride + c.offset];
                if (bits > 1)
                    return false;
            } else if (c.rule != 0) {
                const Rule& r = rule(c.rule);
                for (int i = 0; i < count; ++i)
                    if (!rule_accepts(r, load_value(rows + i * stride + c.offset, c.type),
                                      value_width(c.type)))
                        return false;
            }
        }
    }
    if (last_text >= 0) {
        if (last_text >= len)
            return false;
        const int nul = find_nul(var, last_text, len);
        if (nul < 0)
            return false;
        high = std::max(high, nul);
    }
    return len == high + 1;
}

} // namespace

bool check_variant_quick(const Variant& v, const void* message, int32_t len) noexcept {
    return passes_quickly(v, static_cast<const unsigned char*>(message), len);
}

bool check_variant(const Variant& v, const void* message, int32_t len) noexcept {
    if (passes_quickly(v, static_cast<const unsigned char*>(message), len))
        return true;
    return check_variant_exact(v, message, len);
}

bool check_variant_exact(const Variant& v, const void* message, int32_t len) noexcept {
    const auto* msg = static_cast<const unsigned char*>(message);
    Walk w{v, msg, msg + v.fixed_size, len};
    const bool reply_flag = (load_value(msg + 4, ValType::kU16) & FLAG_IS_RET_TYPE) != 0;
    if (reply_flag && !v.reply) {
        w.ok = false;
        report_fault(v, "%s%s: FLAG_IS_RET_TYPE not allowed");
    } else if (!reply_flag && v.reply) {
        w.ok = false;
        report_fault(v, "%s%s: FLAG_IS_RET_TYPE required");
    }
    w.run();
    if (len != w.high + 1) {
        report_fault(v, "%s%s: - incorrect message size");
        return false;
    }
    return w.ok;
}

bool check_message(const void* message, size_t capacity) noexcept {
    if (message == nullptr || capacity < sizeof(MsgHeader))
        return false;
    const auto* msg = static_cast<const unsigned char*>(message);
    const Variant* v = find_variant(static_cast<uint32_t>(load_value(msg, ValType::kU16)),
                                    static_cast<uint32_t>(load_value(msg + 4, ValType::kU16)));
    if (v == nullptr)
        return false;
    const int64_t size = load_value(msg + 2, ValType::kU16);
    if (size < v->fixed_size || size > MSG_MAX_SIZE || static_cast<uint64_t>(size) > capacity) {
        report_fault(*v, "%s%s: - incorrect message size");
        return false;
    }
    return check_variant(*v, msg, static_cast<int32_t>(size - v->fixed_size));
}

} // namespace catalogue
