// The generic check: the fields of a variant in offset order, then the size test.
#include "catalogue/check.h"

#include <cstdio>

#include "catalogue/check_quick.h"
#include "termproto/msg_header.h"

namespace catalogue {
namespace {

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
        const int nul = quick::find_nul(var, o, len);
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
        if (t == ValType::boolean) {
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
        if (c.type == ValType::boolean) {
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
            if (c.type != ValType::text && c.type != ValType::boolean && c.rule == 0)
                continue;
            for (int i = count - 1; i >= 0; --i) {
                const unsigned char* e = var + o + i * it.entry_size + c.offset;
                if (c.type == ValType::text) {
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
        if (it.kind == ItemKind::array) {
            if (it.check_type != ValType::boolean && it.rule == 0)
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
                if (c.type != ValType::text && c.type != ValType::boolean && c.rule == 0)
                    continue;
                std::snprintf(name, sizeof name, "%s[%d]%s", it.check_name, i, c.check_suffix);
                if (c.type == ValType::text)
                    text(name, u16_at(e + c.offset));
                else
                    value(e + c.offset, c.type, c.rule, name);
            }
        }
    }

    void run() noexcept {
        for (const Item& it : items(v)) {
            switch (it.kind) {
            case ItemKind::scalar:
                if (it.check_type == ValType::boolean || it.rule != 0)
                    value(msg + it.offset, it.check_type, it.rule, it.check_name);
                break;
            case ItemKind::array:
            case ItemKind::records:
                fixed_array(it);
                break;
            case ItemKind::str:
            case ItemKind::text:
                text(it.check_name, u16_at(msg + it.offset));
                break;
            case ItemKind::bytes:
                area(it, u16_at(msg + it.offset), u16_at(msg + it.len_slot));
                break;
            case ItemKind::table:
                table(it);
                break;
            case ItemKind::reserved:
                break;
            }
        }
    }
};

} // namespace

bool check_variant_quick(const Variant& v, const void* message, int32_t len) noexcept {
    return quick::kQuickChecks[&v - variants().data()](static_cast<const unsigned char*>(message),
                                                       len);
}

bool check_variant(const Variant& v, const void* message, int32_t len) noexcept {
    return check_variant_quick(v, message, len) || check_variant_exact(v, message, len);
}

bool check_variant_exact(const Variant& v, const void* message, int32_t len) noexcept {
    const auto* msg = static_cast<const unsigned char*>(message);
    Walk w{v, msg, msg + v.fixed_size, len};
    const bool reply_flag = (load_value(msg + 4, ValType::u16) & FLAG_IS_RET_TYPE) != 0;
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
    const Variant* v = find_variant(static_cast<uint32_t>(load_value(msg, ValType::u16)),
                                    static_cast<uint32_t>(load_value(msg + 4, ValType::u16)));
    if (v == nullptr)
        return false;
    const int64_t size = load_value(msg + 2, ValType::u16);
    if (size < v->fixed_size || size > MSG_MAX_SIZE || static_cast<uint64_t>(size) > capacity) {
        report_fault(*v, "%s%s: - incorrect message size");
        return false;
    }
    return check_variant(*v, msg, static_cast<int32_t>(size - v->fixed_size));
}

} // namespace catalogue
