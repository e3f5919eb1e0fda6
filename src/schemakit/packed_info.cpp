// Packed field and table descriptions, and a whole definition packed from memory or from a
// definition file.
//
// The encoders write only what fits and always answer the full size, so one call without a
// buffer measures and a second one fills.  Everything they read from definition records
// (field ranges, related tables, text lengths) came from a file, and is checked before use.
#include "schemakit/packed_info.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "schemakit/def_reader.h"
#include "schemakit/def_records.h"
#include "schemakit/packed_info_internal.h"
#include "schemakit/sysdb_masks.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr const char* kFieldSource = "a/accdefs";
constexpr const char* kDefSource = "d/adefread";
constexpr uint32_t kLevel5 = 5;
constexpr uint32_t kLevel1 = 1;

constexpr int32_t kMaxTextLength = 16382; // the longest the two length bytes carry
constexpr int32_t kMaxFieldCount = 8191;
constexpr int32_t kReferenceChars = 8;

// The parts of the 264-byte table and 208-byte field records this module reads.
constexpr std::size_t kTableFirstField = 24;
constexpr std::size_t kTableLastField = 28;
constexpr uint32_t kTableNoFields = 0x01;
constexpr uint32_t kTableFlagBit = 0x10;
constexpr std::size_t kFieldAcronym = 16;
constexpr std::size_t kFieldAcronymSize = 32;
constexpr std::size_t kFieldTextLength = 96;
constexpr std::size_t kFieldRelated = 128;
constexpr std::size_t kFieldType = 136;
constexpr std::size_t kFieldFlags = 137;
constexpr uint8_t kFieldSecondBlobForm = 0x02;

constexpr std::size_t kAcronymText = 9;

// Result of packing one field: its size, or that it cannot be packed at all (a text length
// the description cannot carry), which a whole definition must not silently leave out.
struct Packed {
    int32_t size;
    bool unpackable;
};

int32_t read_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes byte `v` at `at` when it lies below `size`.
void put(uint8_t* buffer, int32_t size, int32_t at, uint8_t v) {
    if (buffer && at < size)
        buffer[at] = v;
}

uint8_t type26_code(uint8_t flag, bool with_reference) {
    if (with_reference) {
        switch (flag) {
        case '%':
            return 252;
        case '!':
            return 253;
        case '$':
            return 254;
        default:
            return 251;
        }
    }
    return flag == 30 ? 255 : 26;
}

// The types whose packed code is the type itself, with nothing after it but the acronym.
bool packed_as_itself(uint8_t t) {
    switch (t) {
    case 20:
    case 21:
    case 22:
    case 23:
    case 25:
    case 29:
    case 32:
    case 33:
    case 36:
    case 38:
    case 39:
    case 40:
        return true;
    default:
        return false;
    }
}
// The switch key of those types: no byte value.
constexpr int kItself = -1;

Packed encode_field(void* out, int32_t size, uint8_t type, uint8_t flag, const char* reference,
                    const char* acronym, int32_t text_length) {
    auto* b = static_cast<uint8_t*>(out);
    if (size < 0)
        size = 0;
    uint8_t code = type;
    switch (packed_as_itself(type) ? kItself : type) {
    case kItself:
        break;
    case 26:
        code = type26_code(flag, reference != nullptr);
        break;
    case 27:
        if (text_length < 0 || text_length > kMaxTextLength) {
            SaveToLogFFrm(kLevel5, kFieldSource, __LINE__, "%d", text_length);
            return {0, true};
        }
        break;
    case 24:
    case 34:
    case 35:
    case 37:
    case 41:
        return {0, false};
    default:
        SaveToLogF(kLevel5, kFieldSource, __LINE__);
        return {0, false};
    }
    int32_t at = 0;
    put(b, size, at++, code);
    if (code == 27) {
        if (text_length < 128) {
            put(b, size, at++, static_cast<uint8_t>(text_length));
        } else {
            put(b, size, at++, static_cast<uint8_t>((text_length & 0x7F) | 0x80));
            put(b, size, at++, static_cast<uint8_t>(text_length >> 7));
        }
    }
    if (code >= 251 && code <= 254) {
        // A longer reference could not be unpacked: the decoder takes 8 characters and a NUL.
        const auto n = static_cast<int32_t>(strnlen(reference, kReferenceChars));
        if (b && at + n < size) {
            std::memcpy(b + at, reference, static_cast<std::size_t>(n));
            b[at + n] = 0;
        }
        at += n + 1;
    }
    const char* acr = acronym ? acronym : "";
    const auto n = static_cast<int32_t>(std::strlen(acr));
    for (int32_t i = 0; i <= n; ++i)
        put(b, size, at + i, static_cast<uint8_t>(acr[i]));
    return {at + n + 1, false};
}

// Type, flag and reference of a field record as AccEncodeFieldInfo2 derives them.
Packed encode_field_record(void* out, int32_t size, const uint8_t* rec, const char* mask) {
    uint8_t type = rec[kFieldType];
    uint8_t flag = type;
    if (type == 30) {
        type = 26;
        flag = 30;
    } else if (type == 26) {
        if (mask && TestDbMask_SYSMEMO(mask))
            flag = '$';
        else if (mask && TestDbMask_SYSBLOB(mask))
            flag = (rec[kFieldFlags] & kFieldSecondBlobForm) ? '%' : '!';
    }
    char acronym[kFieldAcronymSize + 1];
    std::memcpy(acronym, rec + kFieldAcronym, kFieldAcronymSize);
    acronym[kFieldAcronymSize] = 0;
    return encode_field(out, size, type, flag, type == 26 ? mask : nullptr, acronym,
                        read_i32(rec + kFieldTextLength));
}

int32_t encode_table(void* out, int32_t size, const char* acronym, const char* mask, int32_t count,
                     uint8_t flag) {
    if (count < 0 || count > kMaxFieldCount) {
        SaveToLogFFrm(kLevel5, kFieldSource, __LINE__, "%d", count);
        return -1;
    }
    const char* acr = acronym ? acronym : "";
    const char* msk = mask ? mask : "";
    const std::size_t a = std::strlen(acr) + 1, m = std::strlen(msk) + 1;
    const std::size_t total = a + m + (count < 64 ? 1 : 2);
    if (total > INT32_MAX)
        return -1;
    const uint8_t f = flag ? 0x40 : 0;
    if (out && static_cast<std::size_t>(size < 0 ? 0 : size) >= total) {
        auto* b = static_cast<uint8_t*>(out);
        std::memcpy(b, acr, a);
        std::memcpy(b + a, msk, m);
        if (count < 64) {
            b[a + m] = static_cast<uint8_t>(count | f);
        } else {
            b[a + m] = static_cast<uint8_t>((count & 0x3F) | f | 0x80);
            b[a + m + 1] = static_cast<uint8_t>(count >> 6);
        }
    }
    return static_cast<int32_t>(total);
}

// A text of at most `avail` bytes ending in NUL: its length with the NUL, or 0.
std::size_t text_span(const uint8_t* p, std::size_t avail) {
    for (std::size_t i = 0; i < avail; ++i)
        if (p[i] == 0)
            return i + 1;
    return 0;
}

// The packer of a whole definition: writes what fits of each description after the last.
class DefPacker {
  public:
    DefPacker(uint8_t* out, int32_t size) : out_(out), size_(size < 0 ? 0 : size) {}

    // Room and place for the next description.
    uint8_t* at() const { return out_ && used_ < size_ ? out_ + used_ : nullptr; }
    int32_t room() const { return used_ < size_ ? static_cast<int32_t>(size_ - used_) : 0; }
    bool add(int32_t n) {
        used_ += n;
        return used_ <= INT32_MAX;
    }
    int32_t used() const { return static_cast<int32_t>(used_); }

  private:
    uint8_t* out_;
    int64_t size_;
    int64_t used_ = 0;
};

int32_t encode_definition(void* out, int32_t size, const char* acronyms, const uint8_t* tables,
                          int32_t table_count, const uint8_t* fields, int32_t field_count) {
    if (table_count < 0 || field_count < 0 || (table_count && (!acronyms || !tables)) ||
        (field_count && !fields))
        return -1;
    DefPacker p(static_cast<uint8_t*>(out), size);
    auto mask_of = [&](int32_t t) {
        return reinterpret_cast<const char*>(tables + static_cast<std::size_t>(t) * TDATABASE_SIZE +
                                             TDATABASE_MASK);
    };
    auto field_at = [&](int32_t f) { return fields + static_cast<std::size_t>(f) * DEFFIELD_SIZE; };
    // The related table's mask of a field (NULL for none); false for an index off the table.
    auto related = [&](const uint8_t* rec, const char** mask) {
        const int32_t r = read_i32(rec + kFieldRelated);
        *mask = nullptr;
        if (r == -1)
            return true;
        if (r < 0 || r >= table_count)
            return false;
        *mask = mask_of(r);
        return true;
    };
    for (int32_t i = 0; i < table_count; ++i) {
        const uint8_t* t = tables + static_cast<std::size_t>(i) * TDATABASE_SIZE;
        const uint32_t flags = static_cast<uint32_t>(read_i32(t + TDATABASE_FLAGS));
        const uint8_t flag = (flags & kTableFlagBit) ? 1 : 0;
        char acronym[kAcronymText + 1];
        std::memcpy(acronym, acronyms + static_cast<std::size_t>(i) * kAcronymText, kAcronymText);
        acronym[kAcronymText] = 0;
        if (flags & kTableNoFields) {
            const int32_t n = encode_table(p.at(), p.room(), acronym, "", 0, flag);
            if (n < 0 || !p.add(n))
                return -1;
            continue;
        }
        const int32_t first = read_i32(t + kTableFirstField), last = read_i32(t + kTableLastField);
        if (first < 0 || first >= field_count || last >= field_count) {
            SaveToLogFFrm(kLevel5, kDefSource, __LINE__, "%d %d %d", first, field_count, i);
            return -1;
        }
        int32_t count = 0;
        for (int32_t f = first; f <= last; ++f) {
            const char* mask;
            if (!related(field_at(f), &mask)) {
                SaveToLogFFrm(kLevel5, kDefSource, __LINE__, "%d %d %d",
                              read_i32(field_at(f) + kFieldRelated), table_count, f);
                return -1;
            }
            const Packed m = encode_field_record(nullptr, 0, field_at(f), mask);
            if (m.unpackable) {
                SaveToLogFFrm(kLevel5, kDefSource, __LINE__, "%d %d", i, f);
                return -1;
            }
            count += m.size != 0;
        }
        char table_mask[kAcronymText + 1];
        std::memcpy(table_mask, mask_of(i), kAcronymText);
        table_mask[kAcronymText] = 0;
        const int32_t n = encode_table(p.at(), p.room(), acronym, table_mask, count, flag);
        if (n < 0 || !p.add(n))
            return -1;
        for (int32_t f = first; f <= last; ++f) {
            const char* mask;
            related(field_at(f), &mask);
            const Packed m = encode_field_record(p.at(), p.room(), field_at(f), mask);
            if (!p.add(m.size))
                return -1;
        }
    }
    return p.used();
}

// The reader state of a definition file with what the library's own callbacks need.
struct FileReading {
    DefReadState st; // first: the callbacks get its address
    Err0Sink* sink;
    const char* name;
};

FileReading* reading_of(DefReadState* st) { return reinterpret_cast<FileReading*>(st); }

void on_read_error(DefReadState* st) {
    SaveToLogFFrm(0, kDefSource, __LINE__, "%s", reading_of(st)->name);
}

uint8_t on_version(DefReadState* st, const uint8_t*, int32_t kind, int32_t) {
    FileReading* r = reading_of(st);
    if (kind == DEF_KIND_ONE || kind == DEF_KIND_TWO)
        return 1;
    if (kind == DEF_KIND_BAD_CHECKSUM)
        Err0TxtCall(r->sink, "DIAL_1109", r->name);
    else
        SaveToLogFFrm(kLevel1, kDefSource, __LINE__, "%s", r->name);
    return 0;
}

int32_t on_read(DefReadState* st, void* dst, int32_t count, int32_t position) {
    const int fd = st->user_number;
    if (position != -1 && _LSeek(fd, position, 0) < 0) {
        SaveToLogFFrm(0, kDefSource, __LINE__, "%d", errno);
        return 0;
    }
    int32_t got = 0;
    while (got < count) {
        const int n = _Read(fd, static_cast<char*>(dst) + got, count - got);
        if (n < 0) {
            SaveToLogFFrm(0, kDefSource, __LINE__, "%d", errno);
            return 0;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got < count)
        SaveToLogFFrm(0, kDefSource, __LINE__, "%d", got);
    return got;
}

void release(AccDefInfoFile* c, int32_t tables) {
    Afree(c->fields);
    DefReadDone_tDataBase(c->tables, tables);
    Afree(c->tables);
    Afree(c->acronyms);
    std::memset(c, 0, sizeof *c);
}

int32_t read_definition(AccDefInfoFile* c, Err0Sink* sink, int fd, const char* name) {
    FileReading r{};
    r.sink = sink;
    r.name = name;
    InitReadDef(&r.st, fd, const_cast<char*>(name), nullptr, on_read_error, on_version, on_read,
                nullptr);
    int32_t ignored = 0, n_acr = 0, n_tab = 0, n_fld = 0;
    void *acr = nullptr, *tab = nullptr, *fld = nullptr;
    GetDefPiece(&ignored, 0, nullptr, &r.st);
    GetDefPiece(&n_acr, kAcronymText, &acr, &r.st);
    GetDefPiece(&n_tab, TDATABASE_SIZE, &tab, &r.st);
    GetDefPiece(&n_fld, DEFFIELD_SIZE, &fld, &r.st);
    c->acronyms = static_cast<char(*)[9]>(acr);
    c->tables = tab;
    c->fields = fld;
    bool sound = true;
    if (n_acr != n_tab) {
        SaveToLogFFrm(0, kDefSource, __LINE__, "%d %d %s", n_acr, n_tab, name);
        sound = false;
    } else if (GetStatusReadDef(&r.st) != 0) {
        sound = false;
    }
    if (!sound) {
        Err0TxtCall(sink, "FILE_1_701", name);
        release(c, tab ? n_tab : 0);
        return -8;
    }
    c->table_count = static_cast<uint32_t>(n_tab);
    c->field_count = static_cast<uint32_t>(n_fld);
    return encode_definition(nullptr, 0, static_cast<const char*>(acr),
                             static_cast<const uint8_t*>(tab), n_tab,
                             static_cast<const uint8_t*>(fld), n_fld);
}

} // namespace

namespace schemakit {

int32_t physical_length(uint8_t type, int32_t chars) {
    switch (type) {
    case 20:
    case 26:
    case 30:
    case 33:
    case 36:
    case 38:
    case 39:
    case 40:
        return 12;
    case 21:
    case 22:
    case 29:
    case 32:
        return 4;
    case 23:
        return 8;
    case 27:
        return static_cast<int32_t>(3u * static_cast<uint32_t>(chars) + 1u);
    case 28:
        return 2;
    default:
        return 0;
    }
}

int32_t decode_field_info(const uint8_t* p, std::size_t avail, AccFieldInfo* info) {
    std::memset(info->reference, 0, sizeof info->reference);
    if (avail < 1)
        return 0;
    const uint8_t code = p[0];
    std::size_t at = 1;
    info->type = info->subtype = code;
    switch (packed_as_itself(code) || code == 26 || code == 30 ? kItself : code) {
    case kItself:
        info->size = static_cast<uint32_t>(schemakit::physical_length(code, 0));
        break;
    case 27: {
        if (avail < 2)
            return 0;
        uint32_t n = p[1];
        at = 2;
        if (n & 0x80) {
            if (avail < 3)
                return 0;
            if (p[2] & 0x80) {
                SaveToLogFFrm(kLevel5, kFieldSource, __LINE__, "%d", p[2]);
                return 0;
            }
            n = (n & 0x7F) | static_cast<uint32_t>(p[2]) << 7;
            at = 3;
        }
        info->size = static_cast<uint32_t>(schemakit::physical_length(27, static_cast<int32_t>(n)));
        break;
    }
    case 251:
    case 252:
    case 253:
    case 254:
    case 255: {
        static constexpr uint8_t kSubtype[] = {26, 37, 33, 36, 30};
        info->type = 26;
        info->subtype = kSubtype[code - 251];
        info->size = 12;
        if (code != 255) {
            std::size_t n = 0;
            while (n < kReferenceChars && at + n < avail && p[at + n])
                ++n;
            std::memcpy(info->reference, p + at, n);
            at += n + 1; // the NUL, or the byte after the eighth character
        }
        break;
    }
    default:
        SaveToLogFFrm(kLevel5, kFieldSource, __LINE__, "%d", code);
        return 0;
    }
    std::memset(info->acronym.b, 0, sizeof info->acronym.b);
    if (at >= avail)
        return 0;
    const std::size_t span = text_span(p + at, avail - at);
    if (span == 0 || at + span > INT32_MAX)
        return 0;
    std::memcpy(info->acronym.b, p + at, span - 1 < 8 ? span - 1 : 8);
    return static_cast<int32_t>(at + span);
}

} // namespace schemakit

int32_t AccEncodeFieldInfo(void* buffer, int32_t size, uint8_t type, uint8_t flag,
                           const char* reference, const char* acronym,
                           int32_t text_length) ZORVA_NOEXCEPT {
    return encode_field(buffer, size, type, flag, reference, acronym, text_length).size;
}

int32_t AccEncodeFieldInfo2(void* buffer, int32_t size, const void* field_record,
                            const char* related_mask) ZORVA_NOEXCEPT {
    if (!field_record)
        return 0;
    return encode_field_record(buffer, size, static_cast<const uint8_t*>(field_record),
                               related_mask)
        .size;
}

int32_t AccDecodeFieldInfo(const void* packed, AccFieldInfo* info) ZORVA_NOEXCEPT {
    if (!packed || !info)
        return 0;
    return schemakit::decode_field_info(static_cast<const uint8_t*>(packed), SIZE_MAX, info);
}

int32_t AccEncodeTableInfo(void* buffer, int32_t size, const char* acronym, const char* mask,
                           int32_t count, uint8_t flag) ZORVA_NOEXCEPT {
    return encode_table(buffer, size, acronym, mask, count, flag);
}

int32_t AccDecodeTableInfo(const void* packed, int32_t* acronym_offset, int32_t* mask_offset,
                           uint16_t* count, uint8_t* flag) ZORVA_NOEXCEPT {
    if (!packed)
        return 0;
    const auto* p = static_cast<const uint8_t*>(packed);
    const std::size_t a = std::strlen(reinterpret_cast<const char*>(p)) + 1;
    const std::size_t m = std::strlen(reinterpret_cast<const char*>(p + a)) + 1;
    const uint8_t c0 = p[a + m];
    uint16_t n = c0 & 0x3F;
    std::size_t total = a + m + 1;
    if (c0 & 0x80) {
        const uint8_t c1 = p[a + m + 1];
        if (c1 & 0x80)
            SaveToLogFFrm(kLevel5, kFieldSource, __LINE__, "%d", c1);
        n = static_cast<uint16_t>(n | c1 << 6);
        ++total;
    }
    if (acronym_offset)
        *acronym_offset = 0;
    if (mask_offset)
        *mask_offset = static_cast<int32_t>(a);
    if (count)
        *count = n;
    if (flag)
        *flag = (c0 >> 6) & 1;
    return static_cast<int32_t>(total);
}

int32_t AccEncodeDefInfoMem(void* buffer, int32_t size, const void* acronyms, const void* tables,
                            int32_t table_count, const void* fields,
                            int32_t field_count) ZORVA_NOEXCEPT {
    return encode_definition(buffer, size, static_cast<const char*>(acronyms),
                             static_cast<const uint8_t*>(tables), table_count,
                             static_cast<const uint8_t*>(fields), field_count);
}

int32_t AccEncodeDefInfoFileBegin(AccDefInfoFile* context, Err0Sink* sink, int32_t descriptor,
                                  const char* name) ZORVA_NOEXCEPT {
    if (!context)
        return -1;
    std::memset(context, 0, sizeof *context);
    const char* shown = name ? name : "";
    int fd = descriptor;
    if (descriptor == -1) {
        fd = name ? _Open(name, _O_BINARY) : -1;
        if (fd < 0) {
            const int e = name ? errno : ENOENT;
            if (!sink || (e != ENOENT && e != EACCES))
                SaveToLogFFrm(0, kDefSource, __LINE__, "%d %s", e, shown);
            if (sink && e == EACCES)
                Err0TxtCall(sink, "FILE_5_707", shown);
            else if (sink && e != ENOENT)
                Err0TxtCall(sink, "FILE_1_707", shown);
            return -6;
        }
    }
    const int32_t r = read_definition(context, sink, fd, shown);
    if (descriptor == -1)
        _Close(fd);
    return r;
}

int32_t AccEncodeDefInfoFile(AccDefInfoFile* context, void* buffer, int32_t size) ZORVA_NOEXCEPT {
    if (!context || context->table_count > INT32_MAX || context->field_count > INT32_MAX)
        return -1;
    return encode_definition(
        buffer, size, reinterpret_cast<const char*>(context->acronyms),
        static_cast<const uint8_t*>(context->tables), static_cast<int32_t>(context->table_count),
        static_cast<const uint8_t*>(context->fields), static_cast<int32_t>(context->field_count));
}

void AccEncodeDefInfoFileDone(AccDefInfoFile* context) ZORVA_NOEXCEPT {
    if (context)
        release(context, static_cast<int32_t>(context->table_count));
}
