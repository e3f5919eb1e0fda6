// The logic's unpack (3811) and pack (3852) requests served by the host in the test process;
// archives made and checked with Info-ZIP's zip and unzip, 7-Zip's 7zz and Python's zipfile.
#include "evalhost/file_session_testing.h"

#include "evalhost/terminal_files.h"
#include "evalhost/work_dir.h"

#include "testing/child.h"
#include "testing/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace evalhost_testing;
namespace sim = simserver;
namespace fs = std::filesystem;

class PackRequests : public FileSession {
  protected:
    void sh(const std::string& script) {
        std::string out;
        ASSERT_EQ(zt::shell(tmp.path(), "set -e\n" + script, &out), 0)
            << zt::read_whole(tmp.file("stderr.txt"));
    }
    std::string sh_out(const std::string& script) {
        std::string out;
        EXPECT_EQ(zt::shell(tmp.path(), script, &out), 0) << zt::read_whole(tmp.file("stderr.txt"));
        return out;
    }
    std::vector<int32_t> answers(uint16_t number) const {
        std::vector<int32_t> out;
        for (const sim::Bytes& m : from_host(number))
            out.push_back(sim::reply_i32(m, 8).value_or(-999));
        return out;
    }
    static std::vector<std::string> unp_files() {
        std::string native = std::string(GetWorkDir()).substr(2);
        std::replace(native.begin(), native.end(), '\\', '/');
        std::vector<std::string> out;
        if (fs::exists(native))
            for (const auto& e : fs::directory_iterator(native))
                if (e.path().filename().string().rfind("unp", 0) == 0)
                    out.push_back(e.path().string());
        return out;
    }
};

TEST_F(PackRequests, UnpacksZipAnd7zFromTheServerAndTheWorkstation) {
    sh("mkdir -p src/sub && printf one > src/a.txt && printf two > src/sub/b.txt\n"
       "(cd src && zip -q -r ../a.zip . && 7zz a -bd ../a.7z . > /dev/null)");
    sim::FileTalkScript fs_script;
    fs_script.server_files["srv\\a.zip"] = bytes_of(zt::TempDir::read(tmp.file("a.zip")));
    fs_script.server_files["srv\\a.7z"] = bytes_of(zt::TempDir::read(tmp.file("a.7z")));
    sim::FileTalk talk(fs_script);
    auto es = script({sim::build_net_unpack(1, "srv\\a.zip", tmp.file("z1"), ""),
                      sim::build_net_unpack(0, tmp.file("a.zip"), tmp.file("z2"), ""),
                      sim::build_net_unpack(0x11, "srv\\a.7z", tmp.file("s1"), ""),
                      sim::build_net_unpack(0x10, tmp.file("a.7z"), tmp.file("s2"), ""),
                      sim::build_net_unpack(1, "srv\\missing.zip", tmp.file("z3"), ""),
                      sim::build_net_unpack(0, tmp.file("a.zip"), "C:\\" + std::string(400, 'd'), "")});
    es.host_calls = talk.hook();
    serve(es);
    EXPECT_EQ(answers(sim::MSG_NET_UNPACK), (std::vector<int32_t>{0, 0, 0, 0, 0, -1}));
    for (const char* dir : {"z1", "z2", "s1", "s2"}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(zt::TempDir::read(tmp.file(std::string(dir) + "/a.txt")), "one");
        EXPECT_EQ(zt::TempDir::read(tmp.file(std::string(dir) + "/sub/b.txt")), "two");
    }
    EXPECT_FALSE(fs::exists(tmp.file("z3")));
    EXPECT_TRUE(unp_files().empty());
    EXPECT_EQ(talk.fetches().size(), 3u);
    EXPECT_EQ(reports(), (std::vector<std::string>{"FILE_1_715"}));
}

TEST_F(PackRequests, PacksAFolderAFileAndWithAPassword) {
    sh("mkdir -p tree/sub && printf alpha > tree/a.txt && printf beta > tree/sub/b.txt\n"
       "printf single > one.txt");
    auto es = script({sim::build_net_pack(tmp.file("tree.zip"), tmp.file("tree"), ""),
                      sim::build_net_pack(tmp.file("one.zip"), tmp.file("one.txt"), ""),
                      sim::build_net_pack(tmp.file("secret.zip"), tmp.file("one.txt"), "pw1"),
                      sim::build_net_pack(tmp.file("none.zip"), tmp.file("missing"), "")});
    serve(es);
    EXPECT_EQ(answers(sim::MSG_NET_PACK), (std::vector<int32_t>{0, 0, 0, 1}));
    const std::string listing = sh_out("unzip -Z1 tree.zip | sort");
    EXPECT_EQ(listing, "a.txt\nsub/b.txt\n");
    EXPECT_EQ(sh_out("/usr/bin/python3 -c 'import zipfile; print(zipfile.ZipFile(\"one.zip\").namelist())'"),
              "['one.txt']\n");
    EXPECT_EQ(sh_out("unzip -p tree.zip sub/b.txt"), "beta");
    EXPECT_EQ(sh_out("unzip -P pw1 -p secret.zip one.txt"), "single");
    EXPECT_NE(zt::shell(tmp.path(), "unzip -P wrong -p secret.zip one.txt"), 0);
    // The missing source: its report names the operation, the source made absolute and the
    // archive.
    std::vector<sim::SystemError2> r;
    for (const sim::Bytes& m : from_host(sim::MSG_SYSTEMERROR2))
        if (auto e = sim::parse_systemerror2(m))
            r.push_back(*e);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text.acronym, "DIAL_12_1151");
    auto system_form = [](std::string p) {
        std::replace(p.begin(), p.end(), '/', '\\');
        return "C:" + p;
    };
    EXPECT_EQ(r[0].text.texts, (std::vector<std::string>{"fpack_add()", system_form(tmp.file("missing")),
                                                          system_form(tmp.file("none.zip"))}))
        << r[0].packed;
    EXPECT_FALSE(fs::exists(tmp.file("none.zip")));
}

TEST_F(PackRequests, AnEmptySourceIsTheCurrentFolder) {
    if (zt::in_child()) {
        const std::string here = tmp.file("here");
        fs::create_directories(here);
        std::ofstream(here + "/c.txt") << "current";
        ASSERT_EQ(chdir(here.c_str()), 0);
        auto es = script({sim::build_net_pack(tmp.file("cur.zip"), "", "")});
        serve(es);
        EXPECT_EQ(answers(sim::MSG_NET_PACK), (std::vector<int32_t>{0}));
        EXPECT_EQ(sh_out("unzip -Z1 cur.zip"), "c.txt\n");
        return;
    }
    const zt::ChildResult r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
}

std::vector<std::vector<std::string>> g_reports;
void record_report(const char* acronym, const char* p1, const char* p2, const char* p3) {
    std::vector<std::string> row = {acronym};
    for (const char* p : {p1, p2, p3})
        if (p)
            row.push_back(p);
    g_reports.push_back(row);
}

TEST(ReportPackError, EveryRowOfTheTable) {
    SetPackReportFn(record_report);
    const std::string a = "C:\\one\\name1", b = "C:\\two\\name2";
    struct Row {
        int32_t type, code;
        std::vector<std::string> report; // empty: none
    };
    const std::string last = LastPackArchive();
    const std::vector<Row> rows = {
        {1, -105, {"DIAL_3_1151", "funpack()", a, last}},
        {1, -103, {"DIAL_2_1151", "funpack()", last}},
        {1, -100, {"DIAL_1_1151", "funpack()", a, last}},
        {1, -7, {"DIAL_4_1151", "funpack()", a, last}},
        {2, 0, {"DIAL_5_1151", "funpack()", b, last}},
        {3, 0, {"DIAL_6_1151", "funpack()", b, last}},
        {4, 0, {"DIAL_7_1151", "funpack()", b, last}},
        {5, 0, {"DIAL_8_1151", "funpack()", b, last}},
        {6, 0, {"DIAL_1_1151", "funpack()", b, last}},
        {7, 3, {"DIAL_2_1151", "funpack()", last}},
        {8, 0, {}},
        {9, 0, {}},
        {10, 0, {"DIAL_11_1151", "fpack_add()", b, last}},
        {11, 0, {"DIAL_12_1151", "fpack_add()", a, last}},
        {12, 0, {"DIAL_13_1151", "fpack_add()", a, last}},
        {13, 0, {"DIAL_14_1151", "fpack_add()", a, last}},
        {14, 0, {"DIAL_15_1151", "fpack_add()", a, last}},
        {15, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + "/" + std::to_string(row.code));
        g_reports.clear();
        ReportPackError(row.type, row.code, a.c_str(), b.c_str());
        if (row.report.empty()) {
            EXPECT_TRUE(g_reports.empty());
        } else {
            ASSERT_EQ(g_reports.size(), 1u);
            EXPECT_EQ(g_reports[0], row.report);
        }
    }
    // A missing name goes as an empty text; a relative one is made absolute.
    g_reports.clear();
    ReportPackError(11, 0, nullptr, nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0][2], "");
    g_reports.clear();
    ReportPackError(11, 0, "rel", nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0][2].substr(0, 2), "C:");
    EXPECT_EQ(g_reports[0][2].substr(g_reports[0][2].size() - 4), "\\rel");
    SetPackReportFn(nullptr);
}

} // namespace
