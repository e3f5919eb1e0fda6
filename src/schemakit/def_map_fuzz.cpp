// The map-file reader over any bytes, against two small definitions held in memory; then the
// same bytes as an existing edit-map file, which one appended line must follow unchanged.
#include "schemakit/def_map.h"
#include "schemakit/def_map_testing.h"
#include "schemakit/edit_map.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Definitions {
    defmap_test::MemDefinition old_def, new_def;
    Definitions() {
        old_def.table("KONTR", "ko??????", {"NAZWA", "NIP"}, "ID_A", "ID_P")
            .table("TOWAR", "tw??????", {"KOD"})
            .table("ŻÓŁW", "zw??????", {"PŁEĆ"});
        new_def.table("KLIENT", "kl??????", {"NAZWA", "NIP2"}, "ID_A")
            .table("KONTR", "ko??????", {"NAZWA", "NIP"})
            .table("ŻÓŁWIK", "zk??????", {"PŁEĆ"});
    }
};

std::string read_all(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Definitions defs;
    const std::string path = zf::write_scratch("in.map", data, size);
    ZF_CHECK(!path.empty());

    strDefMap* map = strDefMap_Alloc();
    ZF_CHECK(map != nullptr);
    strDefMapLoad load{};
    strDefMap_BegLoad(map, &load, defs.old_def.source(), defs.new_def.source());
    const int r = ProcessDefMapNewFileUtf8(path.c_str(), nullptr, &load);
    strDefMap_EndLoad(map, &load);
    ZF_CHECK(r == 0 || r == -1 || r > 0);
    ZF_CHECK(defs.old_def.open_accessors() == 0 && defs.new_def.open_accessors() == 0);
    for (const strDefMapTabMap* t = map->tables; t; t = t->next) {
        ZF_CHECK(t->old_key.kind == DEFMAP_KEY_OLD && t->new_key.kind == DEFMAP_KEY_NEW);
        ZF_CHECK(t->flags & DEFMAP_TAB_IN_USE);
    }
    ZF_CHECK((strDefMap_ErrStatus(map) == 0) == (map->error == 0));
    strDefMap_Down(&map);
    // The syntax alone: the same structural faults, and no refusal where all lines applied.
    const int syntax = ProcessDefMapNewFileUtf8(path.c_str(), nullptr, nullptr);
    ZF_CHECK(r > 0 ? syntax == r : (syntax == 0 || (syntax == -1 && r == -1)));

    const std::string dir_text = zf::scratch_dir() + "/";
    std::string dir(4, '\0');
    const auto n = static_cast<uint32_t>(dir_text.size());
    std::memcpy(dir.data(), &n, 4);
    dir += dir_text;
    char** h = strEditMapNewFile_Alloc(dir.data(), "in", ".map");
    ZF_CHECK(h != nullptr);
    const TabAcr t = defmap_test::tab("KONTR");
    strEditMapNewFile_DelTab(h, &t);
    strEditMapNewFile_Flush(h);
    ZF_CHECK(strEditMapNewFile_GetStatus(h, nullptr, nullptr) == 0);
    strEditMapNewFile_Free(&h);
    const std::string after = read_all(path);
    const std::string before(reinterpret_cast<const char*>(data), size);
    ZF_CHECK(after.compare(0, size, before) == 0);
    const std::string added = after.substr(size);
    ZF_CHECK(added == "TAB:KONTR=>\r\n" || added == "TAB:KONTR=>\n" ||
             added == "\r\nTAB:KONTR=>\r\n" || added == "\nTAB:KONTR=>\n");
    return 0;
}
