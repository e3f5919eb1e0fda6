#include "schemakit/def_map.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap_check.h"
#include "schemakit/def_map_testing.h"
#include "schemakit/schemakit_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using defmap_test::describe;
using defmap_test::MemDefinition;
using defmap_test::utf8;
using schemakit_test::RecordingSink;

const std::map<std::string, std::string> kPatterns = {
    {"FILE_12_701", "td"},     {"FILE_13b_701", "td"},    {"FILE_31_701", "td"},
    {"FILE_14c_701", "tdd"},   {"FILE_32_701", "tdtt"},   {"FILE_33_701", "tdttt"},
    {"FILE_33a_701", "tdttt"}, {"FILE_33p_701", "tdttt"}, {"FILE_34_701", "tdttt"},
    {"FILE_35_701", "tdtt"},   {"FILE_36_701", "tdt"},    {"FILE_37_701", "tdt"},
    {"FILE_38_701", "tdtt"},   {"FILE_40_701", "tdtt"},   {"ADM_NOMEM", ""},
};

// The old and the new definition of the tests.
void old_tables(MemDefinition& d) {
    d.table("KONTR", "ko??????", {"NAZWA", "NIP", "ADRES"}, "ID_A", "ID_P")
        .table("TOWAR", "tw??????", {"KOD", "CENA"})
        .table("ŻÓŁW", "zw??????", {"PŁEĆ", "WIEK"});
}
void new_tables(MemDefinition& d) {
    d.table("KLIENT", "kl??????", {"NAZWA", "NIP2", "ADRES"}, "ID_A2")
        .table("KONTR", "ko??????", {"NAZWA", "NIP", "ADRES"}, "ID_A")
        .table("TOWAR", "tw??????", {"KOD", "CENA"})
        .table("ŻÓŁWIK", "zk??????", {"PŁEĆ", "WIEK"});
}

class DefMapFile : public zt::TempDirTest {
  protected:
    DefMapFile() {
        old_tables(old_def);
        new_tables(new_def);
    }

    // A map file as people write them: a byte-order mark, CR LF line ends.
    std::string write_map(const std::vector<std::string>& lines,
                          const std::string& name = "m.map") {
        std::string text = "\xEF\xBB\xBF";
        for (const std::string& l : lines)
            text += l + "\r\n";
        return tmp.write(name, text);
    }

    struct Run {
        int result = 0;
        std::vector<std::string> reports; // "ACR(line,params...)", the file name checked apart
        std::string map;
        int error = 0;
    };

    std::vector<std::string> reports(const RecordingSink& sink, const std::string& path) {
        std::vector<std::string> out;
        for (const auto& r : sink.reports()) {
            std::string s = r.acr + "[";
            for (std::size_t i = 0; i < r.params.size(); ++i) {
                if (i == 0) {
                    EXPECT_EQ(r.params[0], path) << r.acr;
                    continue;
                }
                s += (i > 1 ? "," : "") + utf8(r.params[i]);
            }
            out.push_back(s + "]");
        }
        return out;
    }

    Run load(const std::vector<std::string>& lines) {
        const std::string path = write_map(lines);
        RecordingSink sink(kPatterns);
        strDefMap* map = strDefMap_Alloc();
        EXPECT_NE(map, nullptr);
        strDefMapLoad load{};
        strDefMap_BegLoad(map, &load, old_def.source(), new_def.source());
        Run run;
        run.result = ProcessDefMapNewFileUtf8(path.c_str(), sink.sink(), &load);
        strDefMap_EndLoad(map, &load);
        EXPECT_EQ(old_def.open_accessors() + new_def.open_accessors(), 0);
        run.reports = reports(sink, path);
        run.map = describe(map);
        run.error = map->error;
        strDefMap_Down(&map);
        return run;
    }

    MemDefinition old_def, new_def;
};

struct LineCase {
    std::vector<std::string> lines;
    int result;
    std::vector<std::string> reports;
    std::string map;
};

TEST_F(DefMapFile, LinesAppliedWithTheirReports) {
    const std::string K = "KONTR=>KONTR [ko??????,ko??????]";
    const std::string KK = "KONTR=>KLIENT [ko??????,kl??????]";
    const std::vector<LineCase> cases = {
        // Comments and blank lines, then a plain table mapping.
        {{"# komentarz", "", "; inny", "   : też", "\t", "TAB: KONTR => KLIENT"}, 0, {}, KK},
        {{"TAB:KONTR=>KLIENT"}, 0, {}, KK},
        {{"TAB: ŻÓŁW => ŻÓŁWIK"}, 0, {}, "ŻÓŁW=>ŻÓŁWIK [zw??????,zk??????]"},
        // Syntax: the column is counted in characters, just past the arrow here.
        {{"TAB:KONTR=>"}, -1, {"FILE_14c_701[1,12]"}, ""},
        {{"TAB:KONTR=>   "}, -1, {"FILE_14c_701[1,12]"}, ""},
        {{"  XYZ: KONTR => -"}, -1, {"FILE_14c_701[1,3]"}, ""},
        {{"tab: KONTR => -"}, -1, {"FILE_14c_701[1,1]"}, ""},
        {{"TAB - KONTR"}, -1, {"FILE_14c_701[1,5]"}, ""},
        {{"TAB:KONTR =x KLIENT"}, -1, {"FILE_14c_701[1,12]"}, ""},
        {{"TAB:KONTR => KLIENT zbędne"}, -1, {"FILE_14c_701[1,21]"}, ""},
        {{"TAB:KONTR => - x"}, -1, {"FILE_14c_701[1,16]"}, ""},
        {{"TAB:KONTRAHENT => KLIENT"}, -1, {"FILE_14c_701[1,15]"}, ""},
        {{"TAB:kontr => KLIENT"}, -1, {"FILE_14c_701[1,10]"}, ""},
        {{"TAB:ŻÓŁW => ŻÓŁWIK x"}, -1, {"FILE_14c_701[1,20]"}, ""},
        {{"TAB:ABCDEFG€ => X"}, -1, {"FILE_14c_701[1,13]"}, ""},
        {{"FLD:KONTR => -"}, -1, {"FILE_14c_701[1,15]"}, ""},
        {{"FLD:KONTR.NAZWA => KLIENT"}, -1, {"FILE_14c_701[1,26]"}, ""},
        {{"MSK:KONTR.KO?????? => -"}, -1, {"FILE_14c_701[1,19]"}, ""},
        {{"MSK:KONTR.ko??????? => -"}, -1, {"FILE_14c_701[1,20]"}, ""},
        // Tables.
        {{"TAB: KONTR => -", "TAB: KONTR => -"}, 0, {}, "KONTR=> [ko??????,] deleted"},
        {{"TAB: KONTR => KLIENT", "TAB: KONTR => KLIENT"}, 0, {}, KK},
        {{"TAB: KONTR => KLIENT", "TAB: KONTR => TOWAR"}, -1, {"FILE_32_701[2,KONTR,KLIENT]"}, KK},
        {{"TAB: KONTR => KLIENT", "TAB: TOWAR => KLIENT"}, -1, {"FILE_32_701[2,KONTR,KLIENT]"}, KK},
        {{"TAB: KONTR => KLIENT", "TAB: KONTR => -"}, -1, {"FILE_32_701[2,KONTR,KLIENT]"}, KK},
        {{"TAB: KONTR => -", "TAB: KONTR => KLIENT"},
         -1,
         {"FILE_32_701[2,KONTR,-]"},
         "KONTR=> [ko??????,] deleted"},
        {{"TAB: BRAK => KLIENT"}, -1, {"FILE_36_701[1,BRAK]"}, ""},
        {{"TAB: KONTR => BRAK"}, -1, {"FILE_37_701[1,BRAK]"}, ""},
        {{"TAB: BRAK => -"}, -1, {"FILE_36_701[1,BRAK]"}, ""},
        // A field line before its table's TAB line maps the table onto itself.
        {{"FLD:KONTR.NAZWA => -", "TAB:KONTR => KLIENT"},
         -1,
         {"FILE_32_701[2,KONTR,KONTR]"},
         K + " fields{NAZWA=>-}"},
        // Fields.
        {{"TAB: KONTR => KLIENT", "FLD: KONTR.NIP => KLIENT.NIP2", "FLD: KONTR.NIP => KLIENT.NIP2",
          "FLD: KONTR.ADRES => -"},
         0,
         {},
         KK + " fields{ADRES=>-,NIP=>NIP2}"},
        {{"TAB: KONTR => KLIENT", "FLD: KONTR.NIP => KLIENT.NIP2", "FLD: KONTR.NIP => KLIENT.NAZWA",
          "FLD: KONTR.ADRES => KLIENT.NIP2"},
         -1,
         {"FILE_33_701[3,KONTR,NIP,NIP2]", "FILE_33_701[4,KONTR,NIP,NIP2]"},
         KK + " fields{NIP=>NIP2}"},
        {{"FLD: KONTR.NAZWA => -", "FLD: KONTR.NAZWA => -", "FLD: KONTR.BRAK => -"},
         -1,
         {"FILE_38_701[3,KONTR,BRAK]"},
         K + " fields{NAZWA=>-}"},
        {{"FLD: KONTR.NAZWA => KLIENT.NAZWA", "FLD: KONTR.NAZWA => -"},
         -1,
         {"FILE_33_701[2,KONTR,NAZWA,NAZWA]"},
         KK},
        {{"FLD: KONTR.BRAK => KLIENT.NAZWA", "FLD: KONTR.ADRES => KLIENT.BRAK"},
         -1,
         {"FILE_38_701[1,KONTR,BRAK]", "FILE_38_701[2,KLIENT,BRAK]"},
         KK},
        {{"FLD: ŻÓŁW.PŁEĆ => ŻÓŁWIK.WIEK"},
         0,
         {},
         "ŻÓŁW=>ŻÓŁWIK [zw??????,zk??????] fields{PŁEĆ=>WIEK}"},
        {{"TAB: KONTR => -", "FLD: KONTR.NAZWA => -"}, 0, {}, "KONTR=> [ko??????,] deleted"},
        // The special fields.
        {{"FLD: KONTR.ID_A => KLIENT.ID_A2", "FLD: KONTR.ID_A => KLIENT.NAZWA",
          "FLD: KONTR.ID_P => KLIENT.NAZWA"},
         -1,
         {"FILE_33a_701[2,KONTR,ID_A,ID_A2]", "FILE_33p_701[3,KONTR,ID_P,-]"},
         KK},
        {{"FLD: KONTR.ID_P => -", "FLD: KONTR.ID_A => -"},
         -1,
         {"FILE_33a_701[2,KONTR,ID_A,ID_A]"},
         K + " fields{ID_P=>-} -idput"},
        {{"TAB: KONTR => KLIENT", "FLD: KONTR.ID_A => -", "FLD: KONTR.ID_P => -"},
         -1,
         {"FILE_33a_701[2,KONTR,ID_A,ID_A2]"},
         KK + " fields{ID_P=>-} -idput"},
        // Masks.
        {{"MSK: KONTR.kn??abcd => KONTR.kn??abxy"}, -1, {"FILE_40_701[1,KONTR,ko??????]"}, K},
        {{"MSK: KONTR.k? => KONTR.k??"}, -1, {"FILE_35_701[1,k?,k??]"}, ""},
        {{"MSK: KONTR.ko12???? => -", "MSK: KONTR.ko12???? => -"},
         0,
         {},
         K + " masks{ko12???? => -}"},
        {{"MSK: KONTR.kn?????? => -"}, -1, {"FILE_40_701[1,KONTR,ko??????]"}, ""},
        {{"TAB: KONTR => KLIENT", "MSK: KONTR.ko12???? => KLIENT.kl34????",
          "MSK: KONTR.ko12???? => KLIENT.kl34????", "MSK: KONTR.ko12???? => KLIENT.kl56????",
          "MSK: KONTR.ko99???? => KLIENT.kl34????", "MSK: KONTR.ko12???? => KLIENT.kx34????",
          "MSK: KONTR.ko12???? => -"},
         -1,
         {"FILE_34_701[4,KONTR,ko12????,kl34????]", "FILE_34_701[5,KONTR,ko12????,kl34????]",
          "FILE_40_701[6,KLIENT,kl??????]", "FILE_34_701[7,KONTR,ko12????,kl34????]"},
         KK + " masks{ko12???? => kl34????}"},
        {{"TAB: KONTR => -", "MSK: KONTR.ko1????? => KONTR.ko2?????"},
         -1,
         {"FILE_32_701[2,KONTR,-]"},
         "KONTR=> [ko??????,] deleted"},
        // A field mapped onto itself is dropped at the end of loading.
        {{"FLD: KONTR.NAZWA => KONTR.NAZWA", "FLD: TOWAR.KOD => TOWAR.CENA"},
         0,
         {},
         "TOWAR=>TOWAR [tw??????,tw??????] fields{KOD=>CENA}; " + K},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.lines.back());
        const Run run = load(c.lines);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.reports, c.reports);
        EXPECT_EQ(run.map, c.map);
        // Syntax errors leave the map alone; refused mappings mark it.
        bool refused = false;
        for (const std::string& r : c.reports)
            refused = refused || r.rfind("FILE_14c_701", 0) != 0;
        EXPECT_EQ(run.error, refused ? DEFMAP_ERR_MAPPING : 0u);
    }
}

TEST_F(DefMapFile, SyntaxOnlyWithoutLoadContext) {
    const std::string path =
        write_map({"TAB: BRAK => NIEMA", "FLD: X.Y => Z.W", "MSK: A.b? => C.d??", "TAB:KONTR=>"});
    RecordingSink sink(kPatterns);
    EXPECT_EQ(ProcessDefMapNewFileUtf8(path.c_str(), sink.sink(), nullptr), -1);
    EXPECT_EQ(reports(sink, path), std::vector<std::string>{"FILE_14c_701[4,12]"});
    const std::string good = write_map({"TAB: BRAK => NIEMA"}, "good.map");
    EXPECT_EQ(ProcessDefMapNewFileUtf8(good.c_str(), nullptr, nullptr), 0);
}

TEST_F(DefMapFile, StructuralFaultsEndTheReadingAtTheirLine) {
    struct Case {
        std::string text;
        int result;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"TAB: KONTR => KLIENT\r\n# ok\r\nTAB: TOWAR => \xC3\x28\r\n", 3, "FILE_12_701[3]"},
        {std::string("# a\r\nTAB: KONTR\0 => KLIENT\r\n", 28), 2, "FILE_13b_701[2]"},
        {"# a\r\n" + std::string(5000, '#') + "\r\nTAB: KONTR => KLIENT\r\n", 2, "FILE_31_701[2]"},
    };
    for (const Case& c : cases) {
        const std::string path = tmp.write("bad.map", c.text);
        RecordingSink sink(kPatterns);
        strDefMap* map = strDefMap_Alloc();
        strDefMapLoad load{};
        strDefMap_BegLoad(map, &load, old_def.source(), new_def.source());
        EXPECT_EQ(ProcessDefMapNewFileUtf8(path.c_str(), sink.sink(), &load), c.result);
        strDefMap_EndLoad(map, &load);
        EXPECT_EQ(reports(sink, path), std::vector<std::string>{c.report});
        // Lines before the fault were applied.
        if (c.result == 3) {
            EXPECT_EQ(describe(map), "KONTR=>KLIENT [ko??????,kl??????]");
        }
        strDefMap_Down(&map);
    }
}

TEST_F(DefMapFile, MissingFileQuietUnopenableLogged) {
    logtest::LogCapture log(tmp);
    RecordingSink sink(kPatterns);
    EXPECT_EQ(ProcessDefMapNewFileUtf8(tmp.file("none.map").c_str(), sink.sink(), nullptr), -6);
    EXPECT_TRUE(log.records().empty());
    // A directory exists but cannot be opened as a file.
    const std::string dir = tmp.file("dir.map");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(ProcessDefMapNewFileUtf8(dir.c_str(), sink.sink(), nullptr), -6);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("dir.map"), std::string::npos);
    EXPECT_TRUE(sink.reports().empty());
}

TEST_F(DefMapFile, ArenaGrowsAndItsMemoryFailureIsReported) {
    // 250 tables need more than the area inside the map: the first added block fails.
    std::vector<std::string> lines;
    for (int i = 0; i < 250; ++i) {
        const std::string name = "T" + std::to_string(1000 + i);
        old_def.table(name, "t" + std::to_string(1000 + i));
        new_def.table(name, "n" + std::to_string(1000 + i));
        lines.push_back("TAB: " + name + " => " + name);
    }
    const std::string path = write_map(lines);
    logtest::LogCapture log(tmp);
    RecordingSink sink(kPatterns);
    strDefMap* map = strDefMap_Alloc();
    strDefMapLoad load{};
    strDefMap_BegLoad(map, &load, old_def.source(), new_def.source());
    {
        schemakit_test::FailAllocationAfter fail(1); // the line buffer, then the block
        EXPECT_EQ(ProcessDefMapNewFileUtf8(path.c_str(), sink.sink(), &load), -1);
    }
    strDefMap_EndLoad(map, &load);
    EXPECT_EQ(reports(sink, path), std::vector<std::string>{"ADM_NOMEM[]"});
    EXPECT_EQ(map->error, DEFMAP_ERR_MAPPING | DEFMAP_ERR_NO_MEMORY);
    EXPECT_EQ(strDefMap_ErrStatus(map), -1);
    int count = 0;
    for (const strDefMapTabMap* t = map->tables; t; t = t->next)
        ++count;
    EXPECT_EQ(count, 249); // the line after the failure found memory again
    EXPECT_NE(map->blocks, nullptr);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("41600"), std::string::npos);
    strDefMap_Down(&map);
}

TEST(DefMap, AllocFailureIsLogged) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    schemakit_test::FailAllocationAfter fail(0);
    EXPECT_EQ(strDefMap_Alloc(), nullptr);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("20800"), std::string::npos);
}

TEST(DefMap, StatesFlagsAndReferences) {
    strDefMap* map = strDefMap_Alloc();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->self, map);
    EXPECT_EQ(map->state, unsigned(DEFMAP_ALLOCATED));
    EXPECT_EQ(map->flags, DEFMAP_NOT_LOADED);
    EXPECT_EQ(strDefMap_ErrStatus(map), 0);
    strDefMap_EmptyLoad(map);
    EXPECT_EQ(map->state, unsigned(DEFMAP_LOADED));
    EXPECT_EQ(map->flags, 0u);

    HeapInfo before{}, alive{}, after{};
    InfoMemFunc(&before, nullptr);
    strDefMap* second = strDefMap_Up(map);
    EXPECT_EQ(second, map);
    EXPECT_EQ(strDefMap_Up(nullptr), nullptr);
    strDefMap_Down(&map);
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(second->references, 1); // still readable: alive
    InfoMemFunc(&alive, nullptr);
    EXPECT_EQ(alive.used_bytes, before.used_bytes);
    strDefMap_Down(&second);
    EXPECT_EQ(second, nullptr);
    InfoMemFunc(&after, nullptr);
    EXPECT_GE(alive.used_bytes - after.used_bytes, sizeof(strDefMap));
    strDefMap_Down(&second); // a null pointer: nothing
    strDefMap_Down(nullptr);
}

TEST_F(DefMapFile, DamagedMappingIsLoggedAndLoadingGoesOn) {
    strDefMap* map = strDefMap_Alloc();
    strDefMapLoad load{};
    strDefMap_BegLoad(map, &load, old_def.source(), new_def.source());
    ASSERT_EQ(ProcessDefMapNewFileUtf8(write_map({"TAB: KONTR => KLIENT"}).c_str(), nullptr, &load),
              0);
    map->tables->new_key.kind = 0; // damage
    logtest::LogCapture log(tmp);
    EXPECT_EQ(ProcessDefMapNewFileUtf8(write_map({"TAB: TOWAR => TOWAR"}).c_str(), nullptr, &load),
              0);
    strDefMap_EndLoad(map, &load);
    EXPECT_EQ(describe(map), "TOWAR=>TOWAR [tw??????,tw??????]; KONTR=>KLIENT [ko??????,kl??????]");
    bool named = false;
    for (const std::string& r : log.records())
        named = named || r.find("adefmapnew(") != std::string::npos;
    EXPECT_TRUE(named) << log.text();
    strDefMap_Down(&map);
}

} // namespace
