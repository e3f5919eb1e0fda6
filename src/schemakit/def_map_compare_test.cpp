#include "schemakit/def_map_compare.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap_check.h"
#include "basekit/sort.h"
#include "schemakit/def_map_internal.h"
#include "schemakit/def_map_testing.h"
#include "schemakit/schemakit_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using defmap_test::fld;
using defmap_test::mask;
using defmap_test::MemDefinition;
using defmap_test::tab;
using defmap_test::text8;

void old_tables(MemDefinition& d) {
    d.table("KONTR", "ko??????", {"NAZWA", "NIP", "ADRES"}, "ID_A", "ID_P")
        .table("TOWAR", "tw??????", {"KOD", "CENA"})
        .table("STARA", "st??????")
        .table("ABC", "ab??cd??", {"X"})
        .table("DWA", "dw??????", {"X"})
        .table("WSP", "wp??????", {"A"})
        .table("USUN", "us??????", {"X"})
        .table("EF", "ef1?????");
}
void new_tables(MemDefinition& d) {
    d.table("KLIENT", "kl??????", {"NAZWA", "NIP2", "ADRES"}, "ID_A2")
        .table("TOWAR", "tw??????", {"KOD", "CENA"})
        .table("NOWA", "nw??????")
        .table("XYZ", "??xy??zz", {"X"})
        .table("DWA2", "dx??????", {"X"})
        .table("WSP", "wp??????", {"B"})
        .table("CD", "cd?2????");
}

// The map file of the tests, and what a comparison of the two definitions tells the map.
const std::vector<std::string> kMapFile = {
    "TAB: KONTR => KLIENT",
    "FLD: KONTR.NIP => KLIENT.NIP2",
    "FLD: KONTR.ADRES => -",
    "FLD: KONTR.ID_P => -",
    "TAB: DWA => DWA2",
    "MSK: DWA.dw1????? => DWA2.dx1?????",
    "MSK: DWA.dw?2???? => DWA2.dx?3????",
    "FLD: WSP.A => WSP.B",
    "TAB: USUN => -",
    "MSK: USUN.us1????? => -",
    "MSK: TOWAR.tw9????? => -",
};

// A new mask that begins with "?" is equal in key order to every name of its length, which
// would stand in the way of the other tables' lookups: it gets a map of its own.
const std::vector<std::string> kSubstitutionFile = {
    "TAB: ABC => XYZ",
    "MSK: ABC.ab??cd?? => XYZ.??xy??zz",
    "TAB: EF => CD",
    "MSK: EF.ef1????? => CD.cd1?????",
};

struct Both {
    const char *old_table, *old_mask, *new_table, *new_mask;
};
const std::vector<Both> kBoth = {
    {"KONTR", "ko??????", "KLIENT", "kl??????"}, {"TOWAR", "tw??????", "TOWAR", "tw??????"},
    {"DWA", "dw??????", "DWA2", "dx??????"},     {"WSP", "wp??????", "WSP", "wp??????"},
    {"PLUS", "pl??????", "PLUS", "pl??????"},    {"ABC", "ab??cd??", "XYZ", "??xy??zz"},
    {"EF", "ef1?????", "CD", "cd?2????"},
};

// Tells the map about every table; those of tables the map file did not name are new.
void compare(strDefMap* map, bool substitution = false) {
    strDefMapDoDiff diff = nullptr;
    strDefMap_BegCmp(map, &diff);
    EXPECT_EQ(diff, map);
    EXPECT_EQ(map->state, unsigned(DEFMAP_COMPARING));
    for (const Both& b : kBoth) {
        const std::string which = b.old_table;
        if ((which == "ABC" || which == "EF") != substitution)
            continue;
        const TabAcr o = tab(b.old_table), n = tab(b.new_table);
        const ZdbFileNameNoZero om = mask(b.old_mask), nm = mask(b.new_mask);
        strDefMapDoDiff_PutTab(&diff, &o, &om, nullptr, nullptr, &n, &nm, nullptr, nullptr);
    }
    for (const char* t : {"STARA", "USUN"}) {
        if (substitution)
            break;
        const TabAcr a = tab(t);
        const ZdbFileNameNoZero m = mask(std::string(t) == "STARA" ? "st??????" : "us??????");
        strDefMapDoDiff_DelTab(&diff, &a, &m);
        strDefMapDoDiff_DelTab(&diff, &a, &m); // told twice, recorded once
    }
    const TabAcr nowa = tab("NOWA");
    const ZdbFileNameNoZero nw = mask("nw??????");
    if (!substitution)
        strDefMapDoDiff_AddTab(&diff, &nowa, &nw);
    strDefMap_EndCmp(map, &diff);
    EXPECT_EQ(diff, nullptr);
    EXPECT_EQ(map->state, unsigned(DEFMAP_COMPARED));
}

class DefMapCompare : public zt::TempDirTest {
  protected:
    DefMapCompare() {
        old_tables(old_def);
        new_tables(new_def);
    }

    strDefMap* loaded(const std::vector<std::string>& lines) {
        std::string text = "\xEF\xBB\xBF";
        for (const std::string& l : lines)
            text += l + "\r\n";
        const std::string path = tmp.write("m.map", text);
        strDefMap* map = strDefMap_Alloc();
        strDefMapLoad load{};
        strDefMap_BegLoad(map, &load, old_def.source(), new_def.source());
        EXPECT_EQ(ProcessDefMapNewFileUtf8(path.c_str(), nullptr, &load), 0);
        strDefMap_EndLoad(map, &load);
        return map;
    }

    MemDefinition old_def, new_def;
};

struct Predicate {
    const char *old_field, *new_field;
    bool answer;
};
struct LinkCase {
    bool substitution; // the map of kSubstitutionFile, else that of kMapFile
    const char* name;
    bool linked;
    int status;
    const char* mapped; // nullptr: no meaning
    std::vector<Predicate> predicates;
};

TEST_F(DefMapCompare, FilesLinkWithStatusNameAndFieldAnswers) {
    strDefMap* maps[2] = {loaded(kMapFile), loaded(kSubstitutionFile)};
    compare(maps[0]);
    compare(maps[1], true);
    const std::vector<LinkCase> cases = {
        // Only the old mask matches: not carried over.
        {false,
         "ko000001",
         true,
         DEFMAP_FILE_DROPPED,
         "",
         {{"NIP", "NIP2", true},
          {"NIP", "NIP", false},
          {"NAZWA", "NAZWA", true},
          {"NAZWA", "NIP2", false},
          {"ADRES", "ADRES", false},
          {"ID_A", "ID_A2", true},
          {"ID_A", "ID_A", false},
          {"ID_P", "ID_P", false},
          {"ID_A2", "ID_A2", false}}},
        // The new mask: the name is kept, changed by the field mappings.
        {false, "kl000001", true, DEFMAP_FILE_CHANGED, "kl000001", {{"NIP", "NIP2", true}}},
        {false, "tw000001", true, DEFMAP_FILE_UNCHANGED, "tw000001", {{"KOD", "KOD", true}}},
        {false, "tw900000", true, DEFMAP_FILE_UNCHANGED, "", {}},
        {false,
         "wp000001",
         true,
         DEFMAP_FILE_CHANGED,
         "wp000001",
         {{"A", "B", true}, {"A", "A", false}}},
        {false, "pl000001", true, DEFMAP_FILE_UNCHANGED, "pl000001", {{"Q", "Q", true}}},
        // Mask mappings.
        {true, "ab12cd34", true, DEFMAP_FILE_CHANGED, "12xy34zz", {{"X", "X", true}}},
        // The mask mapping agrees with the new mask, but this name put into it does not.
        {true, "ef1x0000", true, DEFMAP_FILE_CONTRADICTS, nullptr, {}},
        {true, "ef120000", true, DEFMAP_FILE_CHANGED, "cd120000", {}},
        {false, "dw100000", true, DEFMAP_FILE_CHANGED, "dx100000", {}},
        {false, "dw123456", true, DEFMAP_FILE_CONTRADICTS, nullptr, {}},
        // A deleted table.
        {false, "us100000", true, DEFMAP_FILE_CHANGED, "", {{"X", "X", false}}},
        {false, "us200000", true, DEFMAP_FILE_DROPPED, "", {}},
        // Tables of one definition only.
        {false, "st000001", true, DEFMAP_FILE_DROPPED, "", {{"X", "X", false}}},
        {false,
         "nw000001",
         true,
         DEFMAP_FILE_UNCHANGED,
         "nw000001",
         {{"X", "X", true}, {"X", "Y", false}}},
        // No table.
        {false, "zz000000", false, 0, nullptr, {}},
        {true, "ab12cd3", false, 0, nullptr, {}},
        {false, "ab12cd34", false, 0, nullptr, {}},
        {false, "ko00000", false, 0, nullptr, {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        strDefMap* map = maps[c.substitution ? 1 : 0];
        const ZdbFileNameNoZero name = mask(c.name);
        EXPECT_EQ(strDefMap_IsZdb(map, &name), c.linked ? 1 : 0);
        strDefMapTab r{};
        strDefMapTab__Init(&r);
        const int refs = map->references;
        strDefMapTab* got = strDefMap_LinkMapTab(map, &r, &name);
        if (!c.linked) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(map->references, refs);
            continue;
        }
        ASSERT_EQ(got, &r);
        EXPECT_EQ(map->references, refs + 1);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(text8(*r.name), c.name);
        if (c.mapped) {
            ASSERT_EQ(r.mapped, &r.mapped_name);
            EXPECT_EQ(text8(*r.mapped), c.mapped);
        } else {
            EXPECT_EQ(r.mapped, nullptr);
        }
        for (const Predicate& p : c.predicates) {
            const FldAcr o = fld(p.old_field), n = fld(p.new_field);
            EXPECT_EQ(r.field_mapped(&r, &o, &n) != 0, p.answer)
                << p.old_field << " -> " << p.new_field;
        }
        r.release(&r);
        EXPECT_EQ(map->references, refs);
        EXPECT_EQ(r.map, nullptr);
        EXPECT_EQ(r.field_mapped, nullptr);
    }
    strDefMap_Down(&maps[0]);
    strDefMap_Down(&maps[1]);
}

TEST_F(DefMapCompare, WithoutTablesNothingLinks) {
    strDefMap* map = loaded({"# nothing"});
    strDefMapDoDiff diff = nullptr;
    strDefMap_BegCmp(map, &diff);
    strDefMap_EndCmp(map, &diff);
    strDefMapTab r{};
    strDefMapTab__Init(&r);
    for (const char* n : {"ko000001", "a", "????????", ""}) {
        const ZdbFileNameNoZero name = mask(n);
        EXPECT_EQ(strDefMap_IsZdb(map, &name), 0);
        EXPECT_EQ(strDefMap_LinkMapTab(map, &r, &name), nullptr);
    }
    EXPECT_EQ(r.map, nullptr);
    EXPECT_EQ(map->references, 1);
    strDefMap_Down(&map);
}

TEST(DefMapCompareNotLoaded, OldOnlyAndUnmatchedFilesKeepTheirPlace) {
    // A map that was never loaded does not know what the old tables become: their files stay.
    strDefMap* map = strDefMap_Alloc();
    strDefMapDoDiff diff = nullptr;
    strDefMap_BegCmp(map, &diff);
    const TabAcr st = tab("STARA"), ko = tab("KONTR"), kl = tab("KLIENT");
    const ZdbFileNameNoZero stm = mask("st??????"), kom = mask("ko??????"), klm = mask("kl??????");
    strDefMapDoDiff_DelTab(&diff, &st, &stm);
    strDefMapDoDiff_PutTab(&diff, &ko, &kom, nullptr, nullptr, &kl, &klm, nullptr, nullptr);
    strDefMap_EndCmp(map, &diff);
    for (const char* n : {"st000001", "ko000001"}) {
        const ZdbFileNameNoZero name = mask(n);
        strDefMapTab r{};
        strDefMapTab__Init(&r);
        ASSERT_EQ(strDefMap_LinkMapTab(map, &r, &name), &r) << n;
        EXPECT_EQ(r.status, DEFMAP_FILE_UNCHANGED) << n;
        EXPECT_EQ(text8(r.mapped_name), "") << n;
        r.release(&r);
    }
    strDefMap_Down(&map);
}

TEST_F(DefMapCompare, LinkedRecordsHoldTheirMap) {
    strDefMap* a = loaded(kMapFile);
    compare(a);
    strDefMap* b = loaded(kMapFile);
    compare(b);
    const ZdbFileNameNoZero ko = mask("ko000001"), tw = mask("tw000001");
    strDefMapTab r{};
    strDefMapTab__Init(&r);
    r.release(&r); // not linked: nothing
    ASSERT_EQ(strDefMap_LinkMapTab(a, &r, &ko), &r);
    EXPECT_EQ(a->references, 2);
    ASSERT_EQ(strDefMap_LinkMapTab(b, &r, &tw), &r);
    EXPECT_EQ(a->references, 1);
    EXPECT_EQ(b->references, 2);
    EXPECT_EQ(b->linked, &r);
    ASSERT_EQ(strDefMap_LinkMapTab(b, &r, &tw), &r);
    EXPECT_EQ(b->references, 2);
    // A name of no table unlinks.
    const ZdbFileNameNoZero none = mask("zz000000");
    EXPECT_EQ(strDefMap_LinkMapTab(a, &r, &none), nullptr);
    EXPECT_EQ(b->references, 1);
    ASSERT_EQ(strDefMap_LinkMapTab(b, &r, &tw), &r);
    strDefMap_Down(&a);

    // The owner lets go first; the record's unlink is the last reference.
    strDefMap* const raw = b;
    strDefMap_Down(&b);
    EXPECT_EQ(raw->references, 1);
    HeapInfo before{}, after{};
    InfoMemFunc(&before, nullptr);
    r.release(&r);
    InfoMemFunc(&after, nullptr);
    EXPECT_GE(before.used_bytes - after.used_bytes, sizeof(strDefMap));
    EXPECT_EQ(r.map, nullptr);
    r.release(&r); // unlinked: the do-nothing operation again
}

TEST_F(DefMapCompare, LinkedFilesConvertedAlike) {
    strDefMap* a = loaded(kMapFile);
    compare(a);
    std::vector<std::string> fewer = kMapFile;
    fewer.erase(std::find(fewer.begin(), fewer.end(), "FLD: KONTR.ADRES => -"));
    strDefMap* b = loaded(fewer);
    compare(b);
    struct Rec {
        strDefMapTab r{};
        Rec(strDefMap* map, const char* name) {
            strDefMapTab__Init(&r);
            const ZdbFileNameNoZero n = mask(name);
            EXPECT_EQ(strDefMap_LinkMapTab(map, &r, &n), &r) << name;
        }
        ~Rec() { r.release(&r); }
    };
    Rec kl_a(a, "kl000001"), kl_a2(a, "kl000001"), kl_b(b, "kl000001"), tw_a(a, "tw000001"),
        ko_a(a, "ko000001"), tw_b(b, "tw000001");
    EXPECT_TRUE(kl_a.r.equal(&kl_a.r, &kl_a2.r));
    EXPECT_FALSE(kl_a.r.equal(&kl_a.r, &kl_b.r)); // field mappings differ
    EXPECT_FALSE(kl_a.r.equal(&kl_a.r, &tw_a.r)); // names differ
    EXPECT_TRUE(kl_a.r.equal(&kl_a.r, &ko_a.r));  // ko000001 gets no name
    EXPECT_TRUE(tw_a.r.equal(&tw_a.r, &tw_b.r));
    strDefMap_Down(&a);
    strDefMap_Down(&b);
}

TEST_F(DefMapCompare, QuestionsAboutMasksAndFields) {
    strDefMap* map = loaded(kMapFile);
    compare(map);
    auto* h = reinterpret_cast<strDefMapDoDiff*>(map); // the map serves as its own handle
    struct MaskCase {
        const char* mask;
        const char* to_new;
        const char* to_old;
    };
    const std::vector<MaskCase> masks = {
        {"ko??????", "kl??????", ""},
        {"kl??????", "", "ko??????"},
        {"tw??????", "tw??????", "tw??????"},
        {"qq??????", "qq??????", "qq??????"},
        {"us??????", "", ""},
    };
    for (const MaskCase& c : masks) {
        const ZdbFileNameNoZero m = mask(c.mask);
        ZdbFileNameNoZero out{};
        strDefMapDoDiff_MaskToNew(h, &m, &out);
        EXPECT_EQ(text8(out), c.to_new) << c.mask;
        strDefMapDoDiff_MaskToOld(h, &m, &out);
        EXPECT_EQ(text8(out), c.to_old) << c.mask;
    }
    const TabAcr kontr = tab("KONTR"), dwa = tab("DWA"), usun = tab("USUN"), none = tab("NIEMA");
    EXPECT_EQ(strDefMapDoDiff_MaskDiff(h, &dwa), 1);
    EXPECT_EQ(strDefMapDoDiff_MaskDiff(h, &kontr), 0);
    EXPECT_EQ(strDefMapDoDiff_MaskDiff(h, &none), 0);
    struct FieldCase {
        const TabAcr* table;
        const char *old_field, *new_field;
        int equal, deleted;
    };
    const std::vector<FieldCase> fields = {
        {&kontr, "NIP", "NIP2", 1, 0},    {&kontr, "NIP", "NIP", 0, 0},
        {&kontr, "ADRES", "ADRES", 0, 1}, {&kontr, "ID_A", "ID_A2", 1, 0},
        {&kontr, "ID_P", "ID_P", 0, 1},   {&kontr, "NAZWA", "NAZWA", 1, 0},
        {&usun, "X", "X", 0, 1},          {&usun, "Y", "Y", 0, 1},
        {&none, "X", "X", 1, 0},          {&none, "X", "Y", 0, 0},
    };
    for (const FieldCase& c : fields) {
        const FldAcr o = fld(c.old_field), n = fld(c.new_field);
        EXPECT_EQ(strDefMapDoDiff_FldEqual(h, c.table, &o, &n), c.equal) << c.old_field;
        EXPECT_EQ(strDefMapDoDiff_FldIsDeleted(h, c.table, &o), c.deleted) << c.old_field;
    }
    strDefMap_Down(&map);
}

TEST_F(DefMapCompare, QuestionsMoveTheMappingFoundToTheFront) {
    // This test depends on the move to the front: a mask that matches every old mask finds
    // whichever mapping the last question found.
    strDefMap* map = loaded(kMapFile);
    compare(map);
    strDefMapDoDiff diff = map;
    const ZdbFileNameNoZero any = mask("????????");
    ZdbFileNameNoZero out{};
    const TabAcr towar = tab("TOWAR"), wsp = tab("WSP");
    const FldAcr kod = fld("KOD");
    strDefMapDoDiff_FldIsDeleted(&diff, &towar, &kod);
    EXPECT_EQ(text8(map->tables->old_table), "TOWAR");
    strDefMapDoDiff_MaskToNew(&diff, &any, &out);
    EXPECT_EQ(text8(out), "tw??????");
    strDefMapDoDiff_MaskDiff(&diff, &wsp);
    strDefMapDoDiff_MaskToNew(&diff, &any, &out);
    EXPECT_EQ(text8(out), "wp??????");
    strDefMap_Down(&map);
}

TEST(DefMapKeys, QSortStaysInsideAnArrayOfWildcardKeys) {
    // The key order is no strict weak order once "?" is in play; the sort must still stay
    // inside the array (AddressSanitizer watches the vector's exact allocation) and end.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const std::size_t count = 1 + rng() % 600;
        std::vector<strDefMapMaskKey> keys(count);
        for (strDefMapMaskKey& k : keys) {
            const int len = 1 + static_cast<int>(rng() % 8);
            ZdbFileNameNoZero m{};
            for (int i = 0; i < len; ++i)
                m.b[i] = rng() % 3 ? '?' : static_cast<char>('a' + rng() % 3);
            schemakit::defmap::set_key(k, m, DEFMAP_KEY_OLD);
        }
        std::vector<strDefMapMaskKey*> ptrs;
        for (strDefMapMaskKey& k : keys)
            ptrs.push_back(&k);
        std::vector<strDefMapMaskKey*> sorted = ptrs;
        SortCntx order{[](SortCntx*, const void* a, const void* b) {
                           const auto* x = *static_cast<strDefMapMaskKey* const*>(a);
                           const auto* y = *static_cast<strDefMapMaskKey* const*>(b);
                           return schemakit::defmap::key_order(x->mask.b, x->length, y->mask.b,
                                                               y->length);
                       },
                       sizeof(strDefMapMaskKey*)};
        QSort(&order, sorted.data(), static_cast<uint32_t>(sorted.size()));
        // A permutation of what went in, shorter keys first.
        std::vector<strDefMapMaskKey*> a = ptrs, b = sorted;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
        for (std::size_t i = 1; i < sorted.size(); ++i)
            EXPECT_LE(sorted[i - 1]->length, sorted[i]->length);
    }
}

TEST_F(DefMapCompare, KeyStorageInTheAreaOrInABlockOfItsOwn) {
    // 200 tables fill the area inside the map exactly; the arrays then need a block.
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        strDefMap* map = strDefMap_Alloc();
        strDefMap_EmptyLoad(map);
        strDefMapDoDiff diff = nullptr;
        strDefMap_BegCmp(map, &diff);
        for (int i = 0; i < 200; ++i) {
            const TabAcr t = tab("T" + std::to_string(1000 + i));
            const ZdbFileNameNoZero o = mask("t" + std::to_string(1000 + i) + "???"),
                                    n = mask("n" + std::to_string(1000 + i) + "???");
            strDefMapDoDiff_PutTab(&diff, &t, &o, nullptr, nullptr, &t, &n, nullptr, nullptr);
        }
        EXPECT_EQ(map->blocks, nullptr);
        logtest::LogCapture log(tmp);
        {
            schemakit_test::FailAllocationAfter countdown(fail ? 0 : -1);
            strDefMap_EndCmp(map, &diff);
        }
        const ZdbFileNameNoZero name = mask("t1150123"), other = mask("n1199000");
        if (fail) {
            EXPECT_EQ(map->error, DEFMAP_ERR_MAPPING | DEFMAP_ERR_NO_MEMORY);
            EXPECT_EQ(map->old_keys, nullptr);
            EXPECT_EQ(strDefMap_IsZdb(map, &name), 0);
            const auto records = log.records();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_NE(records[0].find("3200"), std::string::npos); // 400 pointers
        } else {
            EXPECT_EQ(map->error, 0);
            EXPECT_NE(map->blocks, nullptr);
            EXPECT_EQ(map->old_key_count, 200);
            EXPECT_EQ(map->new_key_count, 200);
            EXPECT_EQ(strDefMap_IsZdb(map, &name), 1);
            EXPECT_EQ(strDefMap_IsZdb(map, &other), 1);
            // The next record takes a new arena block: the keys' block is no area.
            const TabAcr t = tab("EXTRA");
            const ZdbFileNameNoZero o = mask("ex??????");
            strDefMapDoDiff handle = map;
            strDefMapDoDiff_PutTab(&handle, &t, &o, nullptr, nullptr, &t, &o, nullptr, nullptr);
            EXPECT_EQ(map->capacity, unsigned(DEFMAP_BLOCK_SIZE));
        }
        strDefMap_Down(&map);
    }
    // A small map keeps its arrays in the area.
    strDefMap* map = loaded(kMapFile);
    compare(map);
    EXPECT_EQ(map->blocks, nullptr);
    EXPECT_GT(map->old_key_count, 0);
    strDefMap_Down(&map);
}

TEST_F(DefMapCompare, DamagedEntryIsLoggedAndTheCallGoesOn) {
    strDefMap* map = loaded({"# none"});
    strDefMapDoDiff diff = nullptr;
    strDefMap_BegCmp(map, &diff);
    const TabAcr st = tab("STARA"), nowa = tab("NOWA");
    const ZdbFileNameNoZero stm = mask("st??????"), nwm = mask("nw??????");
    strDefMapDoDiff_DelTab(&diff, &st, &stm);
    map->old_only->key.kind = 0; // damage
    logtest::LogCapture log(tmp);
    strDefMapDoDiff_DelTab(&diff, &nowa, &nwm);
    EXPECT_FALSE(log.records().empty());
    EXPECT_NE(log.text().find("adefmapnew("), std::string::npos);
    EXPECT_EQ(text8(map->old_only->table), "NOWA");
    strDefMap_Down(&map);
}

} // namespace
