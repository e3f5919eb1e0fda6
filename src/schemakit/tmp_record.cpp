// Temporary-table strings: the walk that hands their fields and values to callbacks, and the
// two callbacks that pack them.
#include "schemakit/tmp_record.h"

#include "schemakit/acronyms.h"
#include "schemakit/packed_info_internal.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kMaxValue = 8191;

RdStrTmpPacker* packer_of(RdStrTmpUnpacker* iface) {
    return reinterpret_cast<RdStrTmpPacker*>(reinterpret_cast<char*>(iface) -
                                             offsetof(RdStrTmpPacker, iface));
}

void pack_field(RdStrTmpUnpacker* iface, int32_t, const AccFieldInfo* info, uint8_t type,
                int32_t chars, const char* name) {
    RdStrTmpPacker* s = packer_of(iface);
    char acr[9];
    FldAcr_Get(acr, &info->acronym);
    ++s->fields;
    if (s->overflow)
        return;
    const int32_t room = s->capacity - s->used;
    uint8_t* at = s->buffer && room > 0 ? s->buffer + s->used : nullptr;
    const int32_t written =
        AccEncodeFieldInfo(at, room > 0 ? room : 0, type, type, nullptr, acr, chars);
    // A field the description cannot carry is left out: its name alone would be read as the
    // next field's description.
    if (written == 0)
        return;
    const char* n = name ? name : "";
    const std::size_t len = std::strlen(n);
    if (static_cast<int64_t>(s->used) + written + static_cast<int64_t>(len) + 1 < s->capacity &&
        s->buffer) {
        std::memcpy(s->buffer + s->used + written, n, len + 1);
        s->used += written + static_cast<int32_t>(len) + 1;
    } else {
        s->overflow = 1;
    }
}

void pack_value(RdStrTmpUnpacker* iface, int32_t, uint16_t value, uint8_t flag) {
    RdStrTmpPacker* s = packer_of(iface);
    ++s->values;
    if (s->overflow)
        return;
    const int32_t need = value < 64 ? 1 : value <= kMaxValue ? 2 : 0;
    if (static_cast<int64_t>(s->used) + need > s->capacity || (need && !s->buffer)) {
        s->overflow = 1;
        return;
    }
    const uint8_t f = flag ? 0x40 : 0;
    if (need == 1) {
        s->buffer[s->used++] = static_cast<uint8_t>(value | f);
    } else if (need == 2) {
        s->buffer[s->used++] = static_cast<uint8_t>((value >> 6) | 0x80);
        s->buffer[s->used++] = static_cast<uint8_t>((value & 0x3F) | f);
    }
}

} // namespace

void strAccRdStrTmpBase_pack_start(RdStrTmpPacker* s, void* buffer, int32_t capacity,
                                   int32_t first_field, int32_t first_value) ZORVA_NOEXCEPT {
    if (!s)
        return;
    s->buffer = static_cast<uint8_t*>(buffer);
    s->capacity = capacity;
    s->used = 0;
    s->fields = first_field;
    s->values = first_value;
    s->overflow = 0;
    s->iface.field_count = 0;
    s->iface.value_count = 0;
    s->iface.reserved[0] = -1;
    s->iface.reserved[1] = 0;
    s->iface.reserved[2] = 0;
    s->iface.field = pack_field;
    s->iface.value = pack_value;
}

void strAccRdStrTmpBase_unpack(RdStrTmpUnpacker* iface, const void* data, int32_t length,
                               int32_t first_field, int32_t first_value) ZORVA_NOEXCEPT {
    if (!iface || !data || length <= 0)
        return;
    const auto* p = static_cast<const uint8_t*>(data);
    const auto end = static_cast<std::size_t>(length);
    std::size_t at = 0;
    for (int32_t n = first_field; n < iface->field_count && at < end; ++n) {
        AccFieldInfo info;
        const int32_t k = schemakit::decode_field_info(p + at, end - at, &info);
        if (k == 0)
            return;
        const auto* name = reinterpret_cast<const char*>(p + at + static_cast<std::size_t>(k));
        const void* nul = std::memchr(name, 0, end - at - static_cast<std::size_t>(k));
        if (!nul)
            return; // the name runs past the string
        const int32_t chars = info.type == 27 ? static_cast<int32_t>((info.size - 1) / 3) : 0;
        if (iface->field)
            iface->field(iface, n, &info, info.type, chars, name);
        at = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - p) + 1;
    }
    for (int32_t n = first_value; n < iface->value_count && at < end; ++n) {
        const uint8_t b = p[at];
        uint16_t value;
        uint8_t flag;
        if (b & 0x80) {
            if (at + 1 >= end)
                return;
            const uint8_t c = p[at + 1];
            value = static_cast<uint16_t>((b & 0x7F) << 6 | (c & 0x3F));
            flag = (c >> 6) & 1;
            at += 2;
        } else {
            value = b & 0x3F;
            flag = (b >> 6) & 1;
            at += 1;
        }
        if (iface->value)
            iface->value(iface, n, value, flag);
    }
}

int32_t _PhysicalFieldLength(uint8_t type, int32_t chars) ZORVA_NOEXCEPT {
    return schemakit::physical_length(type, chars);
}
