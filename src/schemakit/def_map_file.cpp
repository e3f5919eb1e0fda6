// The map-file reader.  Lines come from the UTF-8 line reader; each is parsed into one mapping
// and, with a load context, applied to the map at once.  A refused line is reported and the
// reading goes on, so one run shows every fault of the file; what was accepted stays.
#include "schemakit/def_map.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/unicode.h"
#include "schemakit/def_map_internal.h"
#include "schemakit/text_stream.h"

#include <cerrno>
#include <cstring>

using namespace schemakit::defmap;

namespace {

constexpr int kLineBuffer = 4096;
constexpr int kOpenFailed = -6;
constexpr int kLinesFailed = -1;

constexpr const char* kAcrSyntax = "FILE_14c_701";
constexpr const char* kAcrTable = "FILE_32_701";
constexpr const char* kAcrField = "FILE_33_701";
constexpr const char* kAcrIdAdd = "FILE_33a_701";
constexpr const char* kAcrIdPut = "FILE_33p_701";
constexpr const char* kAcrMask = "FILE_34_701";
constexpr const char* kAcrWildcards = "FILE_35_701";
constexpr const char* kAcrNoOldTable = "FILE_36_701";
constexpr const char* kAcrNoNewTable = "FILE_37_701";
constexpr const char* kAcrNoField = "FILE_38_701";
constexpr const char* kAcrMaskDisagrees = "FILE_40_701";
constexpr const char* kAcrNoMemory = "ADM_NOMEM";

constexpr uint8_t kMaskClass = 0x8A; // lower-case letter, digit, underscore

bool blank(char c) { return c == ' ' || c == '\t'; }

// ---- parsing --------------------------------------------------------------------------------

enum class Kind { table, field, mask };

struct Parsed {
    Kind kind = Kind::table;
    bool deleted = false;
    TabAcr table{};
    FldAcr field{};
    ZdbFileNameNoZero mask{};
    TabAcr new_table{};
    FldAcr new_field{};
    ZdbFileNameNoZero new_mask{};
};

// An acronym given in UTF-8: its EX_MAZOVIA form must fill no more than 8 bytes and pass the
// acronym check.
template <class Acr>
bool to_acronym(const char* s, std::size_t n, Acr& out, int (*check)(const Acr*)) {
    std::memset(&out, 0, sizeof out);
    int32_t consumed = 0;
    AD_UTF8_To_EX_MAZOVIA(out.b, 8, s, static_cast<int32_t>(n), &consumed);
    return static_cast<std::size_t>(consumed) == n && check(&out) == 1;
}

// A mask is taken byte for byte: 1 to 8 of "?" and the ASCII mask characters.
bool to_mask(const char* s, std::size_t n, ZdbFileNameNoZero& out) {
    std::memset(&out, 0, sizeof out);
    if (n < 1 || n > 8)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c != '?' && (c >= 0x80 || !(CharTypeTab[c] & kMaskClass)))
            return false;
        out.b[i] = static_cast<char>(c);
    }
    return true;
}

// Parses one line.  Returns 1 for a mapping, 0 for a comment, or minus one minus the byte
// offset at which the syntax fails.
class LineParser {
  public:
    explicit LineParser(const char* line) : s_(line) {}

    int run(Parsed& p) {
        skip_blanks();
        const char c = s_[i_];
        if (c == '\0' || c == '#' || c == ';' || c == ':')
            return 0;
        if (std::strncmp(s_ + i_, "TAB", 3) == 0)
            p.kind = Kind::table;
        else if (std::strncmp(s_ + i_, "FLD", 3) == 0)
            p.kind = Kind::field;
        else if (std::strncmp(s_ + i_, "MSK", 3) == 0)
            p.kind = Kind::mask;
        else
            return fault();
        i_ += 3;
        skip_blanks();
        if (s_[i_] != ':')
            return fault();
        ++i_;
        skip_blanks();

        if (p.kind == Kind::table) {
            if (!acronym(until_blank_or('='), p.table, TabAcr_Check))
                return fault();
        } else if (!qualified(p.table, p.field, p.mask, p.kind, true)) {
            return fault();
        }

        skip_blanks();
        if (s_[i_] != '=' || s_[i_ + 1] != '>')
            return s_[i_] == '=' ? (++i_, fault()) : fault();
        i_ += 2;
        skip_blanks();
        if (s_[i_] == '\0')
            return fault();
        if (s_[i_] == '-' && (s_[i_ + 1] == '\0' || blank(s_[i_ + 1]))) {
            p.deleted = true;
            ++i_;
        } else if (p.kind == Kind::table) {
            if (!acronym(until_blank_or('\0'), p.new_table, TabAcr_Check))
                return fault();
        } else if (!qualified(p.new_table, p.new_field, p.new_mask, p.kind, false)) {
            return fault();
        }
        skip_blanks();
        return s_[i_] == '\0' ? 1 : fault();
    }

  private:
    void skip_blanks() {
        while (blank(s_[i_]))
            ++i_;
    }
    // Moves to the next blank, `stop` or the end; the start of the text passed.
    std::size_t until_blank_or(char stop) {
        const std::size_t start = i_;
        while (s_[i_] && !blank(s_[i_]) && s_[i_] != stop)
            ++i_;
        return start;
    }
    template <class Acr> bool acronym(std::size_t start, Acr& out, int (*check)(const Acr*)) {
        return to_acronym(s_ + start, i_ - start, out, check);
    }
    // "table.field" or "table.mask"; on the left side the second part also ends at "=".
    bool qualified(TabAcr& table, FldAcr& field, ZdbFileNameNoZero& mask, Kind kind, bool left) {
        const std::size_t start = i_;
        while (s_[i_] && s_[i_] != '.')
            ++i_;
        if (!s_[i_] || !acronym(start, table, TabAcr_Check))
            return false;
        ++i_;
        const std::size_t second = until_blank_or(left ? '=' : '\0');
        if (kind == Kind::field)
            return acronym(second, field, FldAcr_Check);
        return to_mask(s_ + second, i_ - second, mask);
    }
    int fault() const { return -1 - static_cast<int>(i_); }

    const char* s_;
    std::size_t i_ = 0;
};

// Characters before byte `offset`, plus one.
int column(const char* line, std::size_t offset) {
    int chars = 1;
    for (std::size_t i = 0; i < offset; ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80)
            ++chars;
    return chars;
}

// ---- applying -------------------------------------------------------------------------------

// A table as a definition describes it.
struct DefTable {
    ZdbFileNameNoZero mask{};
    FldAcr idadd{};
    FldAcr idput{};
};

// The texts of report parameters: acronyms and masks NUL-terminated, "-" for an empty one.
struct Text {
    char b[9];
    template <class T> explicit Text(const T& v) {
        std::memcpy(b, &v, 8);
        b[8] = '\0';
        if (!b[0])
            std::memcpy(b, "-", 2);
    }
    operator const char*() const { return b; }
};

class Applier {
  public:
    Applier(strDefMapLoad* load, Err0Sink* sink, const char* file, int line)
        : map_(load->map), load_(load), sink_(sink), file_(file), line_(line) {}

    bool apply(const Parsed& p) {
        switch (p.kind) {
        case Kind::table:
            return p.deleted ? delete_table(p.table) : table_mapping(p.table, p.new_table);
        case Kind::field:
            return p.deleted ? delete_field(p.table, p.field)
                             : map_field(p.table, p.field, p.new_table, p.new_field);
        case Kind::mask:
            return p.deleted ? delete_mask(p.table, p.mask)
                             : map_mask(p.table, p.mask, p.new_table, p.new_mask);
        }
        return false;
    }

  private:
    template <class... Params> bool refuse(const char* acr, Params... params) {
        map_->error |= DEFMAP_ERR_MAPPING;
        Err0TxtCall(sink_, acr, file_, static_cast<int64_t>(line_),
                    static_cast<const char*>(params)...);
        return false;
    }
    template <class... Params> strDefMapTabMap* refuse_table(const char* acr, Params... params) {
        refuse(acr, params...);
        return nullptr;
    }
    // The arena has already logged the failure and marked the map.
    bool no_memory() {
        Err0TxtCall(sink_, kAcrNoMemory);
        return false;
    }

    static bool lookup(strDefMapAccessor* a, const TabAcr& t, DefTable& d) {
        return a && a->table && a->table(a, &t, &d.mask, &d.idadd, &d.idput) == 1;
    }
    static bool has_field(strDefMapAccessor* a, const TabAcr& t, const ZdbFileNameNoZero& mask,
                          const FldAcr& f) {
        return a && a->field && a->field(a, &t, &mask, &f) == 1;
    }

    strDefMapTabMap* create(const TabAcr& old_table, const DefTable& o, const TabAcr* new_table,
                            const DefTable* n) {
        strDefMapTabMap* t = new_table_mapping(map_);
        if (!t) {
            no_memory();
            return nullptr;
        }
        t->old_table = old_table;
        set_key(t->old_key, o.mask, DEFMAP_KEY_OLD);
        t->old_idadd = o.idadd;
        t->old_idput = o.idput;
        if (new_table) {
            t->new_table = *new_table;
            set_key(t->new_key, n->mask, DEFMAP_KEY_NEW);
            t->new_idadd = n->idadd;
            t->new_idput = n->idput;
        } else {
            t->fields = DEFMAP_TABLE_DELETED;
        }
        t->flags |= DEFMAP_TAB_IN_USE;
        t->next = map_->tables;
        map_->tables = t;
        return t;
    }

    // The mapping of `o` onto `n`, found or created.
    strDefMapTabMap* find_or_create(const TabAcr& o, const TabAcr& n) {
        for (strDefMapTabMap* t = map_->tables; t; t = t->next) {
            check_table(t, true, __LINE__);
            if (same8(t->old_table, o)) {
                if (t->fields == DEFMAP_TABLE_DELETED)
                    return refuse_table(kAcrTable, Text(o), "-");
                if (empty8(t->new_table))
                    t->new_table = n;
                else if (!same8(t->new_table, n))
                    return refuse_table(kAcrTable, Text(o), Text(t->new_table));
                return t;
            }
            if (same8(t->new_table, n)) {
                if (!empty8(t->old_table))
                    return refuse_table(kAcrTable, Text(t->old_table), Text(n));
                t->old_table = o;
                return t;
            }
        }
        DefTable od, nd;
        if (!lookup(load_->old_def, o, od))
            return refuse_table(kAcrNoOldTable, Text(o));
        if (!lookup(load_->new_def, n, nd))
            return refuse_table(kAcrNoNewTable, Text(n));
        return create(o, od, &n, &nd);
    }

    // The mapping that a deletion of a field or mask of `t` works on: the table's own, or one
    // onto itself.  With `mask`, the mask must agree with the table's old mask.
    strDefMapTabMap* own_mapping(const TabAcr& t, const ZdbFileNameNoZero* mask) {
        for (strDefMapTabMap* m = map_->tables; m; m = m->next) {
            check_table(m, true, __LINE__);
            if (same8(m->old_table, t)) {
                if (mask && !masks_match(*mask, m->old_key.mask))
                    return refuse_table(kAcrMaskDisagrees, Text(t), Text(m->old_key.mask));
                return m;
            }
        }
        for (strDefMapTabMap* m = map_->tables; m; m = m->next)
            if (same8(m->new_table, t))
                return refuse_table(kAcrTable, Text(m->old_table), Text(t));
        DefTable od, nd;
        if (!lookup(load_->old_def, t, od) || !lookup(load_->new_def, t, nd))
            return refuse_table(kAcrNoOldTable, Text(t));
        if (mask && !masks_match(*mask, od.mask))
            return refuse_table(kAcrMaskDisagrees, Text(t), Text(od.mask));
        return create(t, od, &t, &nd);
    }

    bool table_mapping(const TabAcr& o, const TabAcr& n) { return find_or_create(o, n) != nullptr; }

    bool delete_table(const TabAcr& o) {
        for (strDefMapTabMap* t = map_->tables; t; t = t->next) {
            check_table(t, true, __LINE__);
            if (!same8(t->old_table, o))
                continue;
            if (t->fields == DEFMAP_TABLE_DELETED)
                return true;
            if (!empty8(t->new_table))
                return refuse(kAcrTable, Text(o), Text(t->new_table));
            release_fields(t);
            t->fields = DEFMAP_TABLE_DELETED;
            return true;
        }
        DefTable od;
        if (!lookup(load_->old_def, o, od))
            return refuse(kAcrNoOldTable, Text(o));
        return create(o, od, nullptr, nullptr) != nullptr;
    }

    void release_fields(strDefMapTabMap* t) {
        while (strDefMapFldMap* f = t->fields) {
            t->fields = f->next;
            f->next = map_->free_fields;
            map_->free_fields = f;
        }
    }

    bool add_field(strDefMapTabMap* t, const FldAcr& old_field, const FldAcr& new_field) {
        strDefMapFldMap* f = new_field_mapping(map_);
        if (!f)
            return no_memory();
        f->old_field = old_field;
        f->new_field = new_field;
        f->next = t->fields;
        t->fields = f;
        return true;
    }

    bool add_mask(strDefMapTabMap* t, const ZdbFileNameNoZero& old_mask,
                  const ZdbFileNameNoZero& new_mask) {
        strDefMapMskMap* m = new_mask_mapping(map_);
        if (!m)
            return no_memory();
        m->old_mask = old_mask;
        m->new_mask = new_mask;
        m->next = t->masks;
        t->masks = m;
        return true;
    }

    bool delete_field(const TabAcr& table, const FldAcr& field) {
        strDefMapTabMap* t = own_mapping(table, nullptr);
        if (!t)
            return false;
        if (t->fields == DEFMAP_TABLE_DELETED)
            return true;
        if (same8(field, t->old_idadd)) {
            if (!empty8(t->new_idadd))
                return refuse(kAcrIdAdd, Text(table), Text(field), Text(t->new_idadd));
            t->flags |= DEFMAP_TAB_IDADD_DELETED;
            return true;
        }
        if (same8(field, t->old_idput)) {
            if (!empty8(t->new_idput))
                return refuse(kAcrIdPut, Text(table), Text(field), Text(t->new_idput));
            t->flags |= DEFMAP_TAB_IDPUT_DELETED;
        }
        for (const strDefMapFldMap* f = t->fields; f; f = f->next) {
            if (!same8(f->old_field, field))
                continue;
            if (empty8(f->new_field))
                return true;
            return refuse(kAcrField, Text(table), Text(field), Text(f->new_field));
        }
        if (!has_field(load_->old_def, t->old_table, t->old_key.mask, field))
            return refuse(kAcrNoField, Text(table), Text(field));
        return add_field(t, field, FldAcr{});
    }

    bool map_field(const TabAcr& table, const FldAcr& field, const TabAcr& new_table,
                   const FldAcr& new_field) {
        strDefMapTabMap* t = find_or_create(table, new_table);
        if (!t)
            return false;
        if (t->fields == DEFMAP_TABLE_DELETED)
            return refuse(kAcrField, Text(table), Text(field), "-");
        if (same8(field, t->old_idadd)) {
            if (same8(new_field, t->new_idadd))
                return true;
            return refuse(kAcrIdAdd, Text(table), Text(field), Text(t->new_idadd));
        }
        if (same8(field, t->old_idput)) {
            if (same8(new_field, t->new_idput))
                return true;
            return refuse(kAcrIdPut, Text(table), Text(field), Text(t->new_idput));
        }
        for (const strDefMapFldMap* f = t->fields; f; f = f->next) {
            if (same8(f->old_field, field)) {
                if (same8(f->new_field, new_field))
                    return true;
                return refuse(kAcrField, Text(table), Text(field), Text(f->new_field));
            }
            if (same8(f->new_field, new_field))
                return refuse(kAcrField, Text(table), Text(f->old_field), Text(f->new_field));
        }
        if (!has_field(load_->old_def, t->old_table, t->old_key.mask, field))
            return refuse(kAcrNoField, Text(table), Text(field));
        if (!has_field(load_->new_def, t->new_table, t->new_key.mask, new_field))
            return refuse(kAcrNoField, Text(new_table), Text(new_field));
        return add_field(t, field, new_field);
    }

    bool delete_mask(const TabAcr& table, const ZdbFileNameNoZero& mask) {
        strDefMapTabMap* t = own_mapping(table, &mask);
        if (!t)
            return false;
        for (const strDefMapMskMap* m = t->masks; m; m = m->next) {
            if (!same8(m->old_mask, mask))
                continue;
            if (empty8(m->new_mask))
                return true;
            return refuse(kAcrMask, Text(table), Text(mask), Text(m->new_mask));
        }
        return add_mask(t, mask, ZdbFileNameNoZero{});
    }

    static int wildcards(const ZdbFileNameNoZero& m) {
        int n = 0;
        for (char c : m.b)
            n += c == '?';
        return n;
    }

    bool map_mask(const TabAcr& table, const ZdbFileNameNoZero& mask, const TabAcr& new_table,
                  const ZdbFileNameNoZero& new_mask) {
        if (wildcards(mask) != wildcards(new_mask))
            return refuse(kAcrWildcards, Text(mask), Text(new_mask));
        strDefMapTabMap* t = find_or_create(table, new_table);
        if (!t)
            return false;
        if (!masks_match(mask, t->old_key.mask))
            return refuse(kAcrMaskDisagrees, Text(table), Text(t->old_key.mask));
        if (!masks_match(new_mask, t->new_key.mask))
            return refuse(kAcrMaskDisagrees, Text(new_table), Text(t->new_key.mask));
        for (const strDefMapMskMap* m = t->masks; m; m = m->next) {
            if (same8(m->old_mask, mask)) {
                if (same8(m->new_mask, new_mask))
                    return true;
                return refuse(kAcrMask, Text(table), Text(mask), Text(m->new_mask));
            }
            if (same8(m->new_mask, new_mask))
                return refuse(kAcrMask, Text(table), Text(m->old_mask), Text(m->new_mask));
        }
        return add_mask(t, mask, new_mask);
    }

    strDefMap* map_;
    strDefMapLoad* load_;
    Err0Sink* sink_;
    const char* file_;
    int line_;
};

// ---- the file -------------------------------------------------------------------------------

struct MapFile {
    TxtStream ts; // first: the reader's callbacks get its address
    int fd;
    strDefMapLoad* load;
    bool failed;
};

int read_map_file(TxtStream* ts, char* buffer, int capacity) {
    auto* f = reinterpret_cast<MapFile*>(ts);
    const int n = _Read(f->fd, buffer, capacity);
    if (n < 0)
        SaveToLogFFrm(0, kSource, __LINE__, "%d %d %s", errno, capacity, ts->name);
    return n;
}

int map_file_line(TxtStream* ts, char* line) {
    auto* f = reinterpret_cast<MapFile*>(ts);
    Parsed p;
    const int r = LineParser(line).run(p);
    if (r < 0) {
        const auto offset = static_cast<std::size_t>(-1 - r);
        Err0TxtCall(ts->sink, kAcrSyntax, ts->name, static_cast<int64_t>(ts->line),
                    static_cast<int64_t>(column(line, offset)));
        f->failed = true;
    } else if (r > 0 && f->load && f->load->map) {
        if (!Applier(f->load, ts->sink, ts->name, ts->line).apply(p))
            f->failed = true;
    }
    return 0;
}

} // namespace

int ProcessDefMapNewFileUtf8(const char* file_name, Err0Sink* sink, strDefMapLoad* load) noexcept {
    if (!file_name)
        return kOpenFailed;
    MapFile f{};
    f.fd = _Open(file_name, _O_RDONLY);
    if (f.fd < 0) {
        if (errno != ENOENT)
            SaveToLogFFrm(0, kSource, __LINE__, "%d %s", errno, file_name);
        return kOpenFailed;
    }
    f.ts.read = read_map_file;
    f.ts.line_func = map_file_line;
    f.ts.sink = sink;
    f.ts.name = file_name;
    f.load = load;
    const int r = TxtStreamReadLines(&f.ts, kLineBuffer);
    _Close(f.fd);
    if (r != 0)
        return r;
    return f.failed ? kLinesFailed : 0;
}
