#include "inifiles/inifiles.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What Python reads from a UTF-8 file with its mark, line ends kept, as UTF-8 bytes.
std::string python_reads(const std::string& dir, const std::string& path) {
    std::string out;
    zt::shell(dir,
              "python3 -c \"import sys; sys.stdout.buffer.write(open(sys.argv[1], "
              "encoding='utf-8-sig', newline='').read().encode('utf-8'))\" '" +
                  path + "'",
              &out);
    return out;
}

IniData* load(const std::string& path, int cp, int overlay = 0) {
    IniReader* r = IniOpen(path.c_str(), _O_RDONLY);
    if (!r)
        return nullptr;
    IniData* d = IniLoad(r, cp, overlay);
    IniClose(r);
    return d;
}

bool save(const std::string& path, IniData* d) {
    BHandle h = BOpen3(path.c_str(), _O_RDWR | _O_CREAT, _S_IREAD | _S_IWRITE);
    if (h < 0)
        return false;
    BClose(h);
    IniReader* r = IniOpen(path.c_str(), _O_RDWR | _O_TRUNC);
    if (!r)
        return false;
    int ok = IniWrite(r, d);
    IniClose(r);
    return ok == 1;
}

std::string value(IniData* d, const char* section, const char* key) {
    char buf[200];
    IniGetValue(d, section, key, buf, sizeof buf);
    return buf;
}

// The log pointed at a file of the test's own while the watch lives.
struct LogWatch {
    std::string path;
    char saved[400];
    explicit LogWatch(const std::string& file) : path(file) {
        GetErrorLogName(saved);
        SetErrorLogName(path.c_str());
    }
    ~LogWatch() { SetErrorLogName(saved); }
    std::string text() const { return zt::read_whole(path); }
};

} // namespace

TEST(IniFile, ExampleLoadsAndSavesAsPythonReadsIt) {
    zt::TempDir dir;
    std::string in = dir.file("a.ini"), out = dir.file("b.ini");
    write_file(in, "[A]\nx=1\n; note\n[B]\ny = 2 \n");
    IniData* d = load(in, INI_CP_UTF8);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->error, 0);
    EXPECT_EQ(d->count, 3);
    EXPECT_STREQ(d->sections[1], "A");
    EXPECT_STREQ(d->sections[2], "B");
    EXPECT_EQ(value(d, "A", "x"), "1");
    EXPECT_EQ(value(d, "B", "y"), "2 ");
    ASSERT_TRUE(save(out, d));
    const std::string expected = "\r\n[A]\r\nx = 1\r\n; note\r\n\r\n[B]\r\ny = 2 \r\n";
    EXPECT_EQ(zt::read_whole(out), "\xEF\xBB\xBF" + expected);
    EXPECT_EQ(python_reads(dir.path(), out), expected);
    // Saved and loaded again, it saves to the same bytes.
    IniData* again = load(out, INI_CP_UTF8);
    ASSERT_TRUE(save(dir.file("c.ini"), again));
    EXPECT_EQ(zt::read_whole(dir.file("c.ini")), zt::read_whole(out));
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    IniFree(&d);
    IniFree(&again);
    EXPECT_EQ(d, nullptr);
}

TEST(IniFile, CodePagesSectionZeroAndLimits) {
    zt::TempDir dir;
    // Windows-1250 without a mark, read as code page 3 and saved as UTF-8.
    std::string w = dir.file("w.ini");
    write_file(w, "  [Sekcja]  \r\nklucz =  za\xBF\xF3\xB3\xE6\r\n");
    IniData* d = load(w, INI_CP_WINDOWS_1250);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(save(dir.file("w8.ini"), d));
    EXPECT_EQ(python_reads(dir.path(), dir.file("w8.ini")),
              "\r\n[Sekcja]\r\nklucz = za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\r\n");
    IniFree(&d);
    // Code page 1 on bytes that are not UTF-8: the error flag.
    d = load(w, INI_CP_UTF8);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->error, 1);
    IniFree(&d);
    // Lines before the first section: readable in section 0, gone after a save.
    std::string z = dir.file("z.ini");
    write_file(z, "lead=1\n; text\n[S]\nk=v\n");
    d = load(z, INI_CP_UTF8);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->keys[0]);
    EXPECT_STREQ(d->keys[0][0], "lead");
    EXPECT_STREQ(d->values[0][1], "; text");
    ASSERT_TRUE(save(dir.file("z2.ini"), d));
    EXPECT_EQ(zt::read_whole(dir.file("z2.ini")), "\xEF\xBB\xBF\r\n[S]\r\nk = v\r\n");
    IniFree(&d);
    // 501 lines in one section: the error flag, 500 kept.
    std::string many = "[M]\n";
    for (int i = 0; i < 501; ++i)
        many += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    many += "[N]\nn=1\n";
    write_file(dir.file("m.ini"), many);
    d = load(dir.file("m.ini"), INI_CP_UTF8);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->error, 1);
    EXPECT_EQ(value(d, "M", "k499"), "499");
    EXPECT_EQ(IniFindKey(d, IniFindSection(d, "M"), "k500"), -1);
    EXPECT_EQ(IniFindSection(d, "N"), -1);
    IniFree(&d);
    // A line of 4001 bytes stops the loading there; one of 3998 and its CR LF is read.
    write_file(dir.file("l.ini"), "[L]\na=" + std::string(3992, 'x') +
                                      "\r\nb=1\nc=" + std::string(3999, 'y') + "\nd=2\n");
    d = load(dir.file("l.ini"), INI_CP_UTF8);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(value(d, "L", "b"), "1");
    EXPECT_EQ(IniFindKey(d, IniFindSection(d, "L"), "c"), -1);
    EXPECT_EQ(IniFindKey(d, IniFindSection(d, "L"), "d"), -1);
    IniFree(&d);
    // Plain lines that look like sections, and a mark that switches to UTF-8.
    write_file(dir.file("p.ini"), "\xEF\xBB\xBF[ ]\n[open\n[Ok] \n=v\n");
    d = load(dir.file("p.ini"), INI_CP_MAZOVIA);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->values[0][0], "[ ]");
    EXPECT_STREQ(d->values[0][1], "[open");
    ASSERT_GT(IniFindSection(d, "Ok"), 0);
    EXPECT_STREQ(d->values[IniFindSection(d, "Ok")][0], "=v");
    IniFree(&d);
    // Code page 0 gives nothing.
    EXPECT_EQ(IniLoad(nullptr, 0, 0), nullptr);
}

// Files several windows long: every line is read whole wherever the window's edges fall, a
// line may be as long as the window, and a longer one past the first window ends the reading
// there.
TEST(IniFile, LinesAcrossTheReadWindow) {
    zt::TempDir dir;
    struct Case {
        std::size_t long_line; // bytes of the line of the long key, its end included
        bool read_on;          // the long key and the lines after it are read
    };
    const Case cases[] = {{4000, true}, {4001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.long_line);
        std::string text = "[W]\r\n";
        std::vector<std::string> values;
        for (int i = 0; text.size() < 3 * INI_LINE_MAX; ++i) {
            values.push_back(std::string(static_cast<std::size_t>(i * 37 % 300), 'a' + i % 26));
            text += "k" + std::to_string(i) + "=" + values.back() + (i % 2 ? "\r\n" : "\n");
        }
        const std::size_t before = values.size();
        // "long=" and the value, then CR LF.
        text += "long=" + std::string(c.long_line - 7, 'z') + "\r\n";
        for (std::size_t i = before; i < before + 50; ++i) {
            values.push_back(std::to_string(i));
            text += "k" + std::to_string(i) + "=" + values.back() + "\r\n";
        }
        write_file(dir.file("w.ini"), text);
        IniData* d = load(dir.file("w.ini"), INI_CP_UTF8);
        ASSERT_NE(d, nullptr);
        const int s = IniFindSection(d, "W");
        ASSERT_GT(s, 0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int k = IniFindKey(d, s, ("k" + std::to_string(i)).c_str());
            if (i < before || c.read_on) {
                ASSERT_GE(k, 0) << i;
                EXPECT_STREQ(IniValueAt(d, s, k), values[i].c_str()) << i;
            } else {
                EXPECT_EQ(k, -1) << i;
            }
        }
        const int k = IniFindKey(d, s, "long");
        if (c.read_on) {
            ASSERT_GE(k, 0);
            EXPECT_EQ(std::strlen(IniValueAt(d, s, k)), c.long_line - 7);
        } else {
            EXPECT_EQ(k, -1);
        }
        IniFree(&d);
    }
}

TEST(IniData, SectionsKeysAndValues) {
    IniData* d = IniLoad(nullptr, INI_CP_UTF8, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->count, 1);
    EXPECT_EQ(IniSetValue(d, "Zeta", "k", "1", 1, 0), 1);
    EXPECT_EQ(IniSetValue(d, "Alpha", "k", "abcdef", 1, 0), 1);
    EXPECT_EQ(IniSetValue(d, "Hidden", "k", "x", 0, 0), 1);
    EXPECT_STREQ(d->sections[1], "Alpha");
    EXPECT_STREQ(d->sections[2], "Hidden");
    EXPECT_STREQ(d->sections[3], "Zeta");
    char out[4];
    EXPECT_EQ(IniGetValue(d, "Alpha", "k", out, 4), 0);
    EXPECT_STREQ(out, "abc");
    char big[10];
    EXPECT_EQ(IniGetValue(d, "Alpha", " k ", big, 10), 1);
    EXPECT_STREQ(big, "abcdef");
    EXPECT_EQ(IniGetValue(d, "None", "k", big, 10), 0);
    EXPECT_STREQ(big, "");
    // A section made with written flag 0 is not saved.
    zt::TempDir dir;
    ASSERT_TRUE(save(dir.file("s.ini"), d));
    std::string saved = zt::read_whole(dir.file("s.ini"));
    EXPECT_EQ(saved.find("Hidden"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Zeta]\r\nk = 1"), std::string::npos) << saved;
    // Inserting an existing section empties it; deleting keys and sections.
    EXPECT_EQ(IniInsertSection(d, "Zeta", 1), 3);
    EXPECT_TRUE(IniSectionEmpty(d, "Zeta"));
    EXPECT_EQ(IniDeleteKey(d, "Alpha", "k", 1), 1);
    EXPECT_EQ(d->changed[1], 1);
    EXPECT_EQ(IniDeleteKey(d, "Alpha", "k", 1), 0);
    EXPECT_EQ(IniDeleteSection(d, "Hidden"), 1);
    EXPECT_EQ(IniDeleteSection(d, "Hidden"), 0);
    EXPECT_EQ(IniDeleteSection(nullptr, "Hidden"), -1);
    EXPECT_EQ(d->count, 3);
    // 500 key slots, then no more.
    int slot = IniFindSection(d, "Zeta");
    for (int i = 0; i < INI_SECTION_SLOTS; ++i)
        ASSERT_EQ(IniAddKey(d, slot, ("k" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(IniAddKey(d, slot, "more"), -1);
    EXPECT_EQ(IniSetValueAt(d, slot, 7, "seven", 0), 1);
    EXPECT_STREQ(IniValueAt(d, slot, 7), "seven");
    // More than 500 sections: the arrays grow.
    for (int i = 0; i < 700; ++i)
        ASSERT_GT(IniInsertSection(d, ("S" + std::to_string(1000 + i)).c_str(), 1), 0);
    EXPECT_EQ(d->count, 703);
    EXPECT_GE(d->capacity, 703);
    for (int s = 2; s < d->count; ++s)
        ASSERT_LT(std::strcmp(d->sections[s - 1], d->sections[s]), 0);
    // Copying and comparing sections.
    IniData* other = IniLoad(nullptr, INI_CP_UTF8, 0);
    EXPECT_EQ(IniCopySection("Zeta", other, d, 1), 1);
    EXPECT_EQ(value(other, "Zeta", "k7"), "seven");
    EXPECT_FALSE(IniSectionsEqual("Zeta", other, d)); // the keys without values stay behind
    IniData* third = IniLoad(nullptr, INI_CP_UTF8, 0);
    EXPECT_EQ(IniCopySection("Zeta", third, other, 1), 1);
    EXPECT_TRUE(IniSectionsEqual("Zeta", third, other));
    IniFree(&other);
    IniFree(&third);
    IniFree(&d);
    // A line over 4000 bytes is not written.
    IniData* wide = IniLoad(nullptr, INI_CP_UTF8, 0);
    ASSERT_EQ(IniSetValue(wide, "W", "k", std::string(3994, 'v').c_str(), 1, 0), 1);
    ASSERT_TRUE(save(dir.file("fits.ini"), wide));
    ASSERT_EQ(IniSetValue(wide, "W", "k", std::string(3995, 'v').c_str(), 1, 0), 1);
    EXPECT_FALSE(save(dir.file("wide.ini"), wide));
    IniFree(&wide);
    // IniTrim.
    char t[] = " \tx y \t";
    EXPECT_STREQ(IniTrim(t, 2), " \tx y");
    EXPECT_STREQ(IniTrim(t, 1), "x y");
}

TEST(IniCurrentFile, OpenSavePushPruneAndFindPair) {
    zt::TempDir dir;
    std::string path = dir.file("cur.ini");
    int err = 0;
    // Code page 0 only tests the open.
    EXPECT_EQ(IniOpenCurrent(nullptr, path.c_str(), &err, 0, 0, 1), 0);
    EXPECT_EQ(err, -3);
    // A missing file is created.
    ASSERT_EQ(IniOpenCurrent(nullptr, path.c_str(), &err, INI_CP_UTF8, 0, 0), 1);
    EXPECT_TRUE(IniHasCurrent());
    EXPECT_STREQ(IniCurrentPath(), path.c_str());
    EXPECT_EQ(IniCurrentSetValue("One", "a", "1"), 1);
    EXPECT_EQ(IniCurrentSetValue("Two", "a", "1"), 1);
    EXPECT_EQ(IniCurrentSetValue("Two", "b", " x "), 1);
    EXPECT_EQ(SaveIniFile(), 1);
    EXPECT_EQ(python_reads(dir.path(), path),
              "\r\n[One]\r\na = 1\r\n\r\n[Two]\r\na = 1\r\nb =  x \r\n");
    // Pruning the only key removes its section; one of two keeps it.
    EXPECT_EQ(IniCurrentDeleteKeyPrune("One", "a"), 1);
    EXPECT_FALSE(IniCurrentFindSection("One"));
    EXPECT_EQ(IniCurrentDeleteKeyPrune("Two", "a"), 1);
    EXPECT_TRUE(IniCurrentHasSection("Two"));
    int cursor = 0;
    EXPECT_EQ(IniCurrentFindPair("b", "x", &cursor), 1);
    EXPECT_STREQ(IniCurrentSectionName(cursor), "Two");
    ++cursor;
    EXPECT_EQ(IniCurrentFindPair("b", "x", &cursor), 0);
    // Push another file, pop back.
    void* state = IniPushCurrent();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(IniHasCurrent());
    ASSERT_EQ(IniOpenCurrentSimple(dir.file("other.ini").c_str(), INI_CP_UTF8), 1);
    EXPECT_EQ(IniCurrentSetValue("Other", "o", "1"), 1);
    IniPopCurrent(state);
    EXPECT_STREQ(IniCurrentPath(), path.c_str());
    EXPECT_TRUE(IniCurrentHasSection("Two"));
    // Saved through the reader of the loading.
    IniReader* r = nullptr;
    ASSERT_EQ(IniOpenCurrent(&r, path.c_str(), &err, INI_CP_UTF8, 0, 0), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(IniCurrentSetValue("Three", "c", "3"), 1);
    EXPECT_EQ(IniSaveCurrent(&r), 1);
    EXPECT_EQ(r, nullptr);
    EXPECT_NE(zt::read_whole(path).find("[Three]\r\nc = 3\r\n"), std::string::npos);
    IniDiscardCurrent();
    EXPECT_EQ(SaveIniFile(), -1);
}

TEST(IniOverlay, CanonicalNames) {
    struct Case {
        const char* name;
        bool shaped;
        const char* canonical;
    };
    for (const Case& c :
         {Case{"QWING(80,25)", true, "QWING(80,25) clear_screen"},
          Case{"QWING(80,25) clear_screen", true, "QWING(80,25) clear_screen"},
          Case{"QWING(80,25) mono", true, "QWING(80,25) mono"}, Case{"QWING", true, "QWING"},
          Case{"QWINGX(1,2),a,b", true, "QWINGX(1,2) a,b"},
          Case{"T(1,2),x,y,z,T,QWING", true, "QWING(1,2) clear_screen"},
          Case{"T(1,2),a,b,c,d,e,T,QWING", true, "QWING(1,2) a,b"}, Case{"Colours", false, ""},
          Case{"T(1,2),x,U,QWING", false, ""}}) {
        SCOPED_TRACE(c.name);
        char n[64], a[64], t[64];
        ASSERT_EQ(IniSplitSectionName(c.name, n, a, t) != 0, c.shaped);
        if (!c.shaped)
            continue;
        char* built = IniBuildSectionName(n, a, t);
        EXPECT_STREQ(built, c.canonical);
        EXPECT_TRUE(IniSectionNameMatches(c.canonical, n, a, t));
        Afree(built);
    }
    char text[] = " a ,, b(c) ";
    char* tok[INI_MAX_TOKENS];
    ASSERT_EQ(IniSplitTokens(tok, text, ",()"), 3);
    EXPECT_STREQ(tok[0], "a");
    EXPECT_STREQ(tok[2], "c");
    EXPECT_TRUE(IniIsQwingName("QWING7"));
    EXPECT_FALSE(IniIsQwingName("qwing"));
}

TEST(IniOverlay, FetchChangeRecheckMergeBack) {
    zt::TempDir dir;
    write_file(dir.file("o.ini"),
               "[QWING(80,25)]\ncolour=1\n[Plain]\np=1\n[QWING(80,25) clear_screen]\nfont=f\n");
    IniData* file = load(dir.file("o.ini"), INI_CP_UTF8, 1);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->overlay, nullptr);
    // Both sections are one for the overlay.
    char out[32];
    EXPECT_EQ(IniOverlayGetValue(file, "QWING(80,25) clear_screen", "colour", out, 32), 1);
    EXPECT_STREQ(out, "1");
    EXPECT_EQ(IniOverlayGetValue(file, "QWING(80,25)", "font", out, 32), 1);
    EXPECT_STREQ(out, "f");
    EXPECT_TRUE(IniOverlayHas(file->overlay, "QWING(80,25)"));
    EXPECT_TRUE(IniHasSectionOrCanonical(file, "QWING(80,25) clear_screen"));
    // Unchanged values: the recheck finds nothing; a changed one stays changed.
    EXPECT_EQ(IniOverlaySetValue(file, "QWING(80,25)", "colour", "1", 1, 1), 1);
    EXPECT_FALSE(IniOverlayRecheckChanged(file, nullptr));
    EXPECT_EQ(IniOverlaySetValue(file, "QWING(80,25)", "colour", "2", 1, 1), 1);
    EXPECT_TRUE(IniOverlayRecheckChanged(file, nullptr));
    int slot = IniFindSection(file->overlay, "QWING(80,25)");
    EXPECT_TRUE(IniSectionOrMatchChanged(slot, file->overlay));
    // Merged back: the file holds the overlay's sections, the overlay is empty again.
    EXPECT_TRUE(IniOverlayMergeBack(file, nullptr));
    EXPECT_EQ(value(file, "QWING(80,25)", "colour"), "2");
    EXPECT_EQ(value(file, "QWING(80,25) clear_screen", "font"), "f");
    EXPECT_EQ(value(file, "Plain", "p"), "1");
    EXPECT_EQ(file->overlay->count, 1);
    // An exclusion test keeps a section out of the merge.
    EXPECT_EQ(IniOverlaySetValue(file, "Plain", "p", "9", 1, 1), 1);
    IniExcludeFn plain = [](const char* s) { return int(std::strcmp(s, "Plain") == 0); };
    EXPECT_FALSE(IniOverlayMergeBack(file, plain));
    EXPECT_EQ(value(file, "Plain", "p"), "1");
    EXPECT_TRUE(IniOverlayMergeBack(file, nullptr));
    EXPECT_EQ(value(file, "Plain", "p"), "9");
    // Deleting through the overlay, and matching deletion.
    EXPECT_EQ(IniOverlayDeleteSection(file, "QWING(80,25)"), 1);
    EXPECT_TRUE(IniSectionMissingOrEmpty(file, "QWING(80,25) clear_screen"));
    EXPECT_TRUE(IniOverlayMergeBack(file, nullptr));
    EXPECT_EQ(IniFindSection(file, "QWING(80,25)"), -1);
    EXPECT_EQ(IniSetValue(file, "QWING(80,25) mono", "m", "1", 1, 0), 1);
    EXPECT_EQ(IniSetValue(file, "QWING(80,25)", "m", "1", 1, 0), 1);
    EXPECT_EQ(IniDeleteMatching("QWING(80,25) clear_screen", file), 1);
    EXPECT_GT(IniFindSection(file, "QWING(80,25) mono"), 0);
    IniFree(&file);
    // Text conversion and zeroed blocks.
    char* buf = nullptr;
    int size = 0;
    EXPECT_EQ(IniConvertText(&buf, &size, "\xA7\xA2\x92w", INI_CP_MAZOVIA), 1);
    EXPECT_GE(size, 1);
    EXPECT_EQ(IniConvertText(&buf, &size, "x", INI_CP_UTF8), 0);
    Afree(buf);
    auto* z = static_cast<char*>(IniAllocZeroedIfNull(nullptr, 16));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z[15], 0);
    EXPECT_EQ(IniAllocZeroedIfNull(z, 16), z);
    Afree(z);
}

TEST(IniCurrentFile, ConvertOldMazoviaFile) {
    zt::TempDir dir;
    std::string old_path = dir.file("old.ini"), new_path = dir.file("new.ini");
    // Mazovia, except the keys that old files hold in Windows-1250.
    write_file(old_path, "[Og\xA2lne]\r\n"
                         "Dymki dost\xEApne=1\r\n"
                         "Kolor wyr\xF3\xBFniania rekord\xF3w=255\r\n"
                         "Szeroko\x9C\xE6 scrollbar'a=5\r\n"
                         "Kolor t\x92"
                         "a=\xA7\xA2\x92ty\r\n");
    int err = 0;
    EXPECT_EQ(IniConvertOldFile(nullptr, new_path.c_str(), old_path.c_str(), &err, 0), 1);
    EXPECT_EQ(python_reads(dir.path(), new_path),
              "\r\n[Og\xC3\xB3lne]\r\n"
              "Dymki dost\xC4\x99pne = 1\r\n"
              "Kolor wyr\xC3\xB3\xC5\xBCniania rekord\xC3\xB3w = 255\r\n"
              "Szeroko\xC5\x9B\xC4\x87 scrollbar'a = 5\r\n"
              "Kolor t\xC5\x82"
              "a = \xC5\xBC\xC3\xB3\xC5\x82ty\r\n");
    // An old file that cannot be opened converts nothing.
    EXPECT_EQ(IniConvertOldFile(nullptr, new_path.c_str(), dir.file("none.ini").c_str(), &err, 0),
              1);
    IniDiscardCurrent();
}

TEST(IniFile, WaitsForAnotherProcessesLock) {
    zt::TempDir dir;
    std::string path = dir.file("locked.ini");
    write_file(path, "[A]\nx=1\n");
    // A child takes the whole-file lock (an open-file-description lock on bytes 0 to
    // 0x7FFFFFFE), says so, and releases it when told.
    const char* script =
        "import fcntl, os, struct, sys, time\n"
        "fd = os.open(sys.argv[1], os.O_RDWR)\n"
        "fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_WRLCK, 0, 0, "
        "0x7FFFFFFF, 0) + b'\\0' * 4)\n"
        "open(sys.argv[2], 'w').close()\n"
        "deadline = time.time() + 30\n"
        "while not os.path.exists(sys.argv[3]) and time.time() < deadline:\n"
        "    time.sleep(0.01)\n";
    auto start_child = [&](const std::string& tag, pid_t* pid) {
        std::string ready = dir.file(tag + ".ready"), release = dir.file(tag + ".release");
        std::vector<std::string> args = {"python3", "-c", script, path, ready, release};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawnp(pid, "python3", nullptr, nullptr, argv.data(), environ), 0);
        while (access(ready.c_str(), F_OK) != 0) {
            int status = 0;
            if (waitpid(*pid, &status, WNOHANG) == *pid)
                return std::string();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return release;
    };
    pid_t pid = 0;
    std::string release = start_child("first", &pid);
    ASSERT_FALSE(release.empty());
    // Held: released while IniOpen waits for it.
    std::thread t([&] { write_file(release, ""); });
    IniReader* r = IniOpen(path.c_str(), _O_RDWR);
    t.join();
    EXPECT_NE(r, nullptr);
    IniClose(r);
    waitpid(pid, nullptr, 0);
    // Held for good: IniOpen gives up after its attempts.
    release = start_child("second", &pid);
    ASSERT_FALSE(release.empty());
    LogWatch log(dir.file("ini.log"));
    EXPECT_EQ(IniOpen(path.c_str(), _O_RDWR), nullptr);
    write_file(release, "");
    waitpid(pid, nullptr, 0);
    EXPECT_NE(log.text().find("Nie udalo sie zablokowac pliku"), std::string::npos) << log.text();
    // A reader opens it all the same, without the lock; a missing file gives nothing.
    IniReader* reader = IniOpen(path.c_str(), _O_RDONLY);
    EXPECT_NE(reader, nullptr);
    IniClose(reader);
    EXPECT_EQ(IniOpen(dir.file("missing.ini").c_str(), _O_RDONLY), nullptr);
}
