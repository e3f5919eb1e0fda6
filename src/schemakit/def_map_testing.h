// Test support for definition maps: a definition held in memory as a map's definition source,
// and texts of the map's records.  Used by the tests and the fuzz target; no test framework.
#pragma once

#include "basekit/unicode.h"
#include "schemakit/def_map.h"

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace defmap_test {

// An EX_MAZOVIA text from UTF-8.
inline std::string maz(const std::string& utf8) {
    std::string out(utf8.size() * 3 + 1, '\0');
    const int n = UTF8_To_EX_MAZOVIA(out.data(), utf8.data(), static_cast<int32_t>(utf8.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

template <class T> T field8(const std::string& text) {
    T v;
    std::memset(&v, 0, sizeof v);
    std::memcpy(&v, text.data(), text.size() < 8 ? text.size() : 8);
    return v;
}
template <class T> std::string text8(const T& v) {
    const char* p = reinterpret_cast<const char*>(&v);
    return std::string(p, strnlen(p, 8));
}
inline TabAcr tab(const std::string& utf8) { return field8<TabAcr>(maz(utf8)); }
inline FldAcr fld(const std::string& utf8) { return field8<FldAcr>(maz(utf8)); }
inline ZdbFileNameNoZero mask(const std::string& m) { return field8<ZdbFileNameNoZero>(m); }

// One definition: tables by their EX_MAZOVIA acronym.  The source opens accessors that count
// themselves, so a test sees that every accessor is released.
class MemDefinition {
  public:
    struct Table {
        std::string mask;
        std::string idadd, idput;
        std::set<std::string> fields;
    };

    MemDefinition() = default;
    MemDefinition(const MemDefinition&) = delete;
    MemDefinition& operator=(const MemDefinition&) = delete;

    // Acronyms in UTF-8.
    MemDefinition& table(const std::string& name, const std::string& mask,
                         std::set<std::string> fields = {}, const std::string& idadd = "",
                         const std::string& idput = "") {
        Table t{mask, maz(idadd), maz(idput), {}};
        for (const std::string& f : fields)
            t.fields.insert(maz(f));
        if (!idadd.empty())
            t.fields.insert(maz(idadd));
        if (!idput.empty())
            t.fields.insert(maz(idput));
        tables_[maz(name)] = std::move(t);
        return *this;
    }

    strDefMapSource* source() { return &source_.s; }
    int open_accessors() const { return open_; }

  private:
    struct Source {
        strDefMapSource s; // first
        MemDefinition* def;
    };
    struct Accessor {
        strDefMapAccessor a; // first
        MemDefinition* def;
    };

    static strDefMapAccessor* open(strDefMapSource* s) {
        MemDefinition* def = reinterpret_cast<Source*>(s)->def;
        auto* acc = new Accessor{{&MemDefinition::table_op, &MemDefinition::field_op, nullptr,
                                  &MemDefinition::release_op},
                                 def};
        ++def->open_;
        return &acc->a;
    }
    static int table_op(strDefMapAccessor* a, const TabAcr* t, ZdbFileNameNoZero* mask,
                        FldAcr* idadd, FldAcr* idput) {
        const MemDefinition* def = reinterpret_cast<Accessor*>(a)->def;
        auto it = def->tables_.find(text8(*t));
        if (it == def->tables_.end())
            return 0;
        *mask = field8<ZdbFileNameNoZero>(it->second.mask);
        *idadd = field8<FldAcr>(it->second.idadd);
        *idput = field8<FldAcr>(it->second.idput);
        return 1;
    }
    static int field_op(strDefMapAccessor* a, const TabAcr* t, const ZdbFileNameNoZero* mask,
                        const FldAcr* f) {
        const MemDefinition* def = reinterpret_cast<Accessor*>(a)->def;
        auto it = def->tables_.find(text8(*t));
        // The map hands over the table's mask as the definition gave it.
        if (it == def->tables_.end() || text8(*mask) != it->second.mask)
            return 0;
        return it->second.fields.count(text8(*f)) ? 1 : 0;
    }
    static void release_op(strDefMapAccessor** a) {
        auto* acc = reinterpret_cast<Accessor*>(*a);
        --acc->def->open_;
        delete acc;
        *a = nullptr;
    }

    Source source_{{nullptr, nullptr, &MemDefinition::open}, this};
    std::map<std::string, Table> tables_;
    int open_ = 0;
};

// The map's table mappings as texts, newest first, in UTF-8:
//   "OLD=>NEW [oldmask,newmask] fields{A=>B,C=>-} masks{a?? => b??} flags"
// (a "?" never stands before "=" or ")", where the pair would be read as a trigraph).
inline std::string utf8(const std::string& maz_text) {
    std::string out(maz_text.size() * 3 + 1, '\0');
    const int n =
        EX_MAZOVIA_To_UTF8(out.data(), maz_text.data(), static_cast<int32_t>(maz_text.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

inline std::string describe(const strDefMapTabMap* t) {
    std::string s = utf8(text8(t->old_table)) + "=>" + utf8(text8(t->new_table)) + " [" +
                    text8(t->old_key.mask) + "," + text8(t->new_key.mask) + "]";
    if (t->fields == DEFMAP_TABLE_DELETED) {
        s += " deleted";
    } else if (t->fields) {
        s += " fields{";
        for (const strDefMapFldMap* f = t->fields; f; f = f->next) {
            const std::string n = text8(f->new_field);
            s += utf8(text8(f->old_field)) + "=>" + (n.empty() ? "-" : utf8(n)) +
                 (f->next ? "," : "");
        }
        s += "}";
    }
    if (t->masks) {
        s += " masks{";
        for (const strDefMapMskMap* m = t->masks; m; m = m->next) {
            const std::string n = text8(m->new_mask);
            s += text8(m->old_mask) + " => " + (n.empty() ? "-" : n) + (m->next ? "," : "");
        }
        s += "}";
    }
    if (t->flags & DEFMAP_TAB_IDADD_DELETED)
        s += " -idadd";
    if (t->flags & DEFMAP_TAB_IDPUT_DELETED)
        s += " -idput";
    return s;
}

inline std::string describe(const strDefMap* map) {
    std::string s;
    for (const strDefMapTabMap* t = map->tables; t; t = t->next)
        s += (s.empty() ? "" : "; ") + describe(t);
    return s;
}

} // namespace defmap_test
