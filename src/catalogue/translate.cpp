// Code-page translation of a received message: every text the variant's check scans goes, in
// place and byte by byte, through the Mazovia to Windows table, which maps only 0 to 0 and so
// keeps every length, offset and size.  The bounds come from the message's own size field and
// are held whatever the offsets say; nothing is allocated and nothing is logged.
#include <cstring>

#include "basekit/winbytes.h"
#include "catalogue/descriptor.h"
#include "catalogue/msgcat.h"

namespace {

using catalogue::u16_at;

// The entry arrays of a message's tables: their offsets, counts and value columns are never
// touched, also where a lying message puts a text across them.
struct Areas {
    int begin[8];
    int end[8];
    int n = 0;

    bool inside(int i) const noexcept {
        for (int k = 0; k < n; ++k)
            if (i >= begin[k] && i < end[k])
                return true;
        return false;
    }
};

// The text at offset o of a variable area of len bytes, up to its NUL or the area's end.
void convert(unsigned char* var, int len, int o, const Areas& tables) noexcept {
    for (int i = o; i < len && var[i] != 0; ++i)
        if (tables.n == 0 || !tables.inside(i))
            var[i] = _FromMazowiaToWindows[var[i]];
}

} // namespace

void MsgTransToTerminalCodePage(void* message) ZORVA_NOEXCEPT {
    if (message == nullptr)
        return;
    auto* msg = static_cast<unsigned char*>(message);
    const catalogue::Variant* v = catalogue::find_variant(static_cast<uint32_t>(u16_at(msg)),
                                                          static_cast<uint32_t>(u16_at(msg + 4)));
    if (v == nullptr || !v->has_texts)
        return;
    const int size = u16_at(msg + 2);
    if (size < v->fixed_size || size > MSG_MAX_SIZE)
        return;
    unsigned char* var = msg + v->fixed_size;
    const int len = size - v->fixed_size;
    using catalogue::ItemKind;
    using catalogue::ValType;
    Areas tables;
    for (const catalogue::Item& it : catalogue::items(*v)) {
        if (it.kind != ItemKind::table || tables.n == 8)
            continue;
        const int o = u16_at(msg + it.offset);
        const int count = u16_at(msg + it.offset + 2);
        if (count > 0 && o + count * it.entry_size <= len) {
            tables.begin[tables.n] = o;
            tables.end[tables.n++] = o + count * it.entry_size;
        }
    }
    for (const catalogue::Item& it : catalogue::items(*v)) {
        switch (it.kind) {
        case ItemKind::str:
        case ItemKind::text:
            convert(var, len, u16_at(msg + it.offset), tables);
            break;
        case ItemKind::table: {
            const int o = u16_at(msg + it.offset);
            const int count = u16_at(msg + it.offset + 2);
            if (o + count * it.entry_size > len)
                break; // a table is used only when it lies wholly inside the area
            for (const catalogue::Column& c : catalogue::columns(it)) {
                if (c.type != ValType::text)
                    continue;
                for (int i = count - 1; i >= 0; --i)
                    convert(var, len, u16_at(var + o + i * it.entry_size + c.offset), tables);
            }
            break;
        }
        case ItemKind::records:
            for (int i = 0; i < it.count; ++i)
                for (const catalogue::Column& c : catalogue::columns(it))
                    if (c.type == ValType::text)
                        convert(var, len, u16_at(msg + it.offset + i * it.entry_size + c.offset), tables);
            break;
        default:
            break;
        }
    }
}
