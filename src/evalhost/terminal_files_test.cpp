// The server's file requests served by the host in the test process, against the simulated
// logic over loopback, with real files in the test's directory.
#include "evalhost/file_session_testing.h"

#include "evalhost/terminal_files.h"
#include "evalhost/work_dir.h"

#include "basekit/file_layer.h"
#include "testing/child.h"
#include "testing/small_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace evalhost_testing;
namespace sim = simserver;
namespace fs = std::filesystem;

class TerminalFiles : public FileSession {};

std::vector<std::string> pieces_then_ack(int pieces) {
    std::vector<std::string> out;
    for (int i = 0; i < pieces; ++i)
        out.push_back("1708 10000");
    return out;
}

TEST_F(TerminalFiles, SendsAFileInPiecesWithAcknowledgementCalls) {
    struct Row {
        std::size_t size;
        std::vector<std::string> events;
    };
    std::vector<std::string> big = pieces_then_ack(20);
    big.push_back("3808");
    big.push_back("1708 0");
    big.push_back("3808");
    std::vector<std::string> small = pieces_then_ack(2);
    small.push_back("1708 0");
    small.push_back("3808");
    const Row rows[] = {{20000, small}, {200000, big}, {4321, {"1708 4321", "3808"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        const std::string content = pattern_text(row.size, unsigned(row.size));
        const std::string path = tmp.write("up" + std::to_string(row.size), content);
        sim::FileTalk talk({});
        auto es = script({sim::build_send_to_server(77, 0, path)});
        es.host_calls = talk.hook();
        serve(es);
        EXPECT_EQ(talk.events(), row.events);
        EXPECT_EQ(talk.pulled(), bytes_of(content));
        auto replies = from_host(sim::MSG_FILE_COPY_REQ_LOG);
        ASSERT_EQ(replies.size(), 1u);
        auto r = sim::parse_send_to_server_ret(replies[0]);
        ASSERT_TRUE(r);
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(r->ret, 0);
        EXPECT_EQ(r->size, int64_t(row.size));
        EXPECT_EQ(r->write_time, int32_t(st.st_mtim.tv_sec));
        EXPECT_NE(r->creation_time, 0);
        EXPECT_EQ(sim::MsgView(replies[0]).header().flags & (FLAG_PROC_RET | FLAG_IS_RET_TYPE),
                  FLAG_PROC_RET | FLAG_IS_RET_TYPE);
        // Every piece names the transfer.
        for (const sim::ConvMessage& c : sim().record().conversation())
            if (!c.from_logic && c.header.number == sim::MSG_FILE_COPY_DATA2) {
                EXPECT_EQ(sim::reply_i32(c.bytes, 8), 77);
            }
        EXPECT_TRUE(sim().failures().empty()) << ::testing::PrintToString(sim().failures());
        TearDown();
        SetUp();
    }
}

TEST_F(TerminalFiles, RefusedSendsAnswerMinusOneAndZeros) {
    const std::string path = tmp.write("big", std::string(5000, 'b'));
    sim::FileTalk talk({});
    auto es = script({sim::build_send_to_server(1, 4999, path),
                      sim::build_send_to_server(2, 5000, path),
                      sim::build_send_to_server(3, 0, tmp.file("missing"))});
    es.host_calls = talk.hook();
    serve(es);
    auto replies = from_host(sim::MSG_FILE_COPY_REQ_LOG);
    ASSERT_EQ(replies.size(), 3u);
    auto over = sim::parse_send_to_server_ret(replies[0]);
    auto at = sim::parse_send_to_server_ret(replies[1]);
    auto missing = sim::parse_send_to_server_ret(replies[2]);
    ASSERT_TRUE(over && at && missing);
    EXPECT_EQ(over->ret, -1);
    EXPECT_EQ(over->size, 0);
    EXPECT_EQ(over->write_time, 0);
    EXPECT_EQ(over->creation_time, 0);
    EXPECT_EQ(at->ret, 0);
    EXPECT_EQ(at->size, 5000);
    EXPECT_EQ(missing->ret, -1);
    // Only the file within its limit went out.
    EXPECT_EQ(talk.events(), (std::vector<std::string>{"1708 5000", "3808"}));
}

// A fetch from the server (3807 with flag 2) and the pieces it receives.
TEST_F(TerminalFiles, FetchWritesThePiecesAndAnswersTheOneThatAsks) {
    const std::string content = pattern_text(25000);
    sim::FileTalkScript fs;
    fs.server_files["srv\\data.bin"] = bytes_of(content);
    fs.ack_last = true;
    sim::FilePiece empty; // no data, no failure, no acknowledgement: nothing happens
    fs.before.push_back(empty);
    sim::FileTalk talk(fs);
    const std::string target = tmp.file("fetched.bin");
    auto es = script({sim::build_net_copy(2, "srv\\data.bin", target)});
    es.host_calls = talk.hook();
    serve(es);
    EXPECT_EQ(zt::TempDir::read(target), content);
    auto copy = from_host(sim::MSG_NET_COPY2);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(sim::reply_i32(copy[0], 8), 1);
    auto f = talk.fetches();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_GE(f[0].request.descriptor, 0);
    EXPECT_EQ(f[0].request.second, -1);
    EXPECT_EQ(f[0].request.flags, 0u);
    EXPECT_EQ(f[0].request.fourth, 0);
    EXPECT_EQ(f[0].request.file, "srv\\data.bin");
    EXPECT_EQ(f[0].request.pth_file, "");
    EXPECT_EQ(f[0].request.pth_subdir, "");
    EXPECT_EQ(f[0].request.use_pth, 0);
    EXPECT_EQ(f[0].request.compress, 0);
    // One answer, to the last piece: 13 bytes, success.
    ASSERT_EQ(f[0].acks.size(), 1u);
    EXPECT_EQ(f[0].acks[0].size, 13);
    EXPECT_EQ(f[0].acks[0].error_code, 0);
    EXPECT_EQ(f[0].acks[0].failed, 0);
    auto acks = from_host(sim::MSG_FILE_COPY_DATA);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(sim::MsgView(acks[0]).header().flags & (FLAG_PROC_RET | FLAG_IS_RET_TYPE),
              FLAG_PROC_RET | FLAG_IS_RET_TYPE);
    EXPECT_TRUE(sim().failures().empty()) << ::testing::PrintToString(sim().failures());
}

TEST_F(TerminalFiles, FetchFaults) {
    const std::string content = pattern_text(30000);
    const std::string victim = tmp.write("victim", "keep me");
    struct Row {
        const char* what;
        int foreign_at, fail_mark_at, close_at;
        std::optional<int32_t> ret;
        int32_t copy_answer;
        std::vector<uint8_t> acks_failed; // the failure byte of each answer
    };
    const Row rows[] = {
        {"a piece naming another descriptor", 2, 0, 0, std::nullopt, 1, {1}},
        {"a failure mark", 0, 2, 0, -1, 0, {1}},
        {"the server's failure", 0, 0, 0, -1, 0, {}},
        {"the connection lost in the middle", 0, 0, 2, std::nullopt, 0, {0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int fd = _Open3(victim.c_str(), _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
        ASSERT_GE(fd, 0);
        sim::FileTalkScript fs;
        fs.server_files["s"] = bytes_of(content);
        fs.foreign_at = row.foreign_at;
        fs.foreign_descriptor = fd;
        fs.fail_mark_at = row.fail_mark_at;
        fs.close_at = row.close_at;
        fs.fetch_ret = row.ret;
        if (row.foreign_at)
            fs.ack_pieces.insert(row.foreign_at);
        if (row.fail_mark_at)
            fs.ack_pieces.insert(row.fail_mark_at);
        if (row.close_at)
            fs.ack_pieces.insert(row.close_at - 1); // the host answers before the loss
        sim::FileTalk talk(fs);
        const std::string target = tmp.file("t");
        auto es = script({sim::build_net_copy(2, "s", target)});
        es.host_calls = talk.hook();
        sim_ = std::make_unique<sim::EvalhostSession>(es);
        LoginToServer("127.0.0.1", sim_->port(), "", "app1", true, nullptr, false, false, false,
                      nullptr);
        _Close(fd);
        EXPECT_EQ(zt::TempDir::read(victim), "keep me");
        auto copy = from_host(sim::MSG_NET_COPY2);
        if (row.close_at) {
            EXPECT_TRUE(copy.empty());
        } else {
            ASSERT_EQ(copy.size(), 1u);
            EXPECT_EQ(sim::reply_i32(copy[0], 8), row.copy_answer);
        }
        EXPECT_EQ(fs::exists(target), row.copy_answer == 1);
        auto f = talk.fetches();
        ASSERT_EQ(f.size(), 1u);
        ASSERT_EQ(f[0].acks.size(), row.acks_failed.size());
        for (std::size_t i = 0; i < row.acks_failed.size(); ++i) {
            EXPECT_EQ(f[0].acks[i].failed, row.acks_failed[i]);
            EXPECT_EQ(f[0].acks[i].error_code, 0);
        }
        fs::remove(target);
        TearDown();
        SetUp();
    }
}

TEST_F(TerminalFiles, AFullDiskAnswersErrorCodeFive) {
    if (zt::in_child()) {
        zt::SmallDisk disk(tmp.file("disk"), 64 * 1024);
        if (!disk.ok()) {
            zt::SmallDisk::report_unavailable(disk.why());
            GTEST_SKIP();
        }
        sim::FileTalkScript fs;
        fs.server_files["s"] = bytes_of(pattern_text(200000));
        for (int i = 1; i <= 20; ++i)
            fs.ack_pieces.insert(i);
        sim::FileTalk talk(fs);
        const std::string target = disk.path() + "/full";
        auto es = script({sim::build_net_copy(2, "s", target)});
        es.host_calls = talk.hook();
        serve(es);
        auto f = talk.fetches();
        ASSERT_EQ(f.size(), 1u);
        bool full = false;
        for (const sim::PieceAck& a : f[0].acks)
            if (a.failed) {
                EXPECT_EQ(a.error_code, 5);
                full = true;
            }
        EXPECT_TRUE(full);
        auto copy = from_host(sim::MSG_NET_COPY2);
        ASSERT_EQ(copy.size(), 1u);
        EXPECT_EQ(sim::reply_i32(copy[0], 8), 0);
        EXPECT_FALSE(fs::exists(target));
        return;
    }
    zt::SmallDisk::run_in_child();
}

TEST_F(TerminalFiles, CopiesOntoExistingFilesByFlagFour) {
    const std::string old_text = "old contents";
    const std::string fresh = pattern_text(3000);
    const std::string source = tmp.write("source", fresh);
    struct Row {
        uint32_t flags;
        const char* src;
        int32_t answer;
        bool replaced;
    };
    const Row rows[] = {
        {2, "srv", 0, false},    // from the server, no flag 4: the existing file stays
        {2 | 4, "srv", 1, true}, // flag 4 replaces it
        {3 | 4, nullptr, 0, false}, // within the terminal, flag 4: the copy fails
        {3, nullptr, 1, true},   // without it the destination is replaced
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        const std::string dest = tmp.write("dest", old_text);
        sim::FileTalkScript fs;
        fs.server_files["srv"] = bytes_of(fresh);
        sim::FileTalk talk(fs);
        auto es = script({sim::build_net_copy(row.flags, row.src ? row.src : source, dest)});
        es.host_calls = talk.hook();
        serve(es);
        auto copy = from_host(sim::MSG_NET_COPY2);
        ASSERT_EQ(copy.size(), 1u);
        EXPECT_EQ(sim::reply_i32(copy[0], 8), row.answer);
        EXPECT_EQ(zt::TempDir::read(dest), row.replaced ? fresh : old_text);
        TearDown();
        SetUp();
    }
}

TEST_F(TerminalFiles, CopiesToTheServerThroughItsPull) {
    const std::string content = pattern_text(23456);
    tmp.write("out.txt", content);
    sim::FileTalk talk({});
    // "!Tmp" stands for the work directory only on the terminal's side.
    const std::string work = GetWorkDir();
    std::string native = work.substr(2);
    for (char& c : native)
        if (c == '\\')
            c = '/';
    fs::create_directories(native);
    std::ofstream(native + "/w.txt", std::ios::binary) << "work file";
    auto es = script({sim::build_net_copy(1, tmp.file("out.txt"), "srv\\out.txt"),
                      sim::build_net_copy(1 | 4, "!Tmp\\w.txt", "srv\\w.txt"),
                      sim::build_net_copy(1, tmp.file("none"), "srv\\none")});
    es.host_calls = talk.hook();
    serve(es);
    auto copy = from_host(sim::MSG_NET_COPY2);
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(sim::reply_i32(copy[0], 8), 1);
    EXPECT_EQ(sim::reply_i32(copy[1], 8), 1);
    EXPECT_EQ(sim::reply_i32(copy[2], 8), 0);
    auto saved = talk.saved();
    EXPECT_EQ(saved["srv\\out.txt"], bytes_of(content));
    EXPECT_EQ(saved["srv\\w.txt"], bytes_of("work file"));
    auto saves = talk.saves();
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[0].first, -1);
    EXPECT_EQ(saves[0].replace, 0);
    EXPECT_EQ(saves[1].replace, 1);
    EXPECT_EQ(saves[1].term_file, work + "\\w.txt");
    EXPECT_EQ(saves[0].use_pth | saves[0].append | saves[0].utf8, 0);
}

std::vector<std::string> python_listing(const std::string& dir, const std::string& mask) {
    const std::string cmd =
        "/usr/bin/python3 -c \"import os,fnmatch,sys; d,m=sys.argv[1],sys.argv[2].lower(); "
        "print('\\n'.join(sorted(n.lower() for n in os.listdir(d) if "
        "os.path.isfile(os.path.join(d,n)) and fnmatch.fnmatch(n.lower(), m))))\" '" +
        dir + "' '" + mask + "'";
    std::vector<std::string> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        if (!s.empty())
            out.push_back(s);
    }
    pclose(p);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(TerminalFiles, ListsTheFilesOfADirectoryUnderAMask) {
    const std::string dir = tmp.file("list");
    fs::create_directories(dir + "/sub");
    fs::create_directories(dir + "/dir.txt");
    for (const char* name : {"a.txt", "Big.TXT", "c.dat", "d.txt.bak", "e.txt"})
        std::ofstream(dir + "/" + name) << name;
    const auto expected = python_listing(dir, "*.txt");
    ASSERT_EQ(expected, (std::vector<std::string>{"a.txt", "big.txt", "e.txt"}));

    struct Row {
        std::string answer; // the path the logic answers to every 3817
        int32_t answer2;
        uint8_t ret;
        std::size_t listed, listed2;
    };
    std::string upper = dir;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    const Row rows[] = {
        {dir, 1, 1, 3, 3},                   // every name offered twice
        {upper, 1, 1, 3, 3},                 // letter case does not count
        {dir + "/", 1, 1, 3, 0},             // a trailing separator does
        {dir, 0, 0, 1, 1},                   // the logic ends the listing
        {tmp.file("elsewhere"), 1, 1, 3, 0}, // another directory
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer + " " + std::to_string(row.answer2));
        sim::FileTalkScript fs;
        fs.list_dir = row.answer;
        fs.list2_answer = row.answer2;
        sim::FileTalk talk(fs);
        auto es = script({sim::build_net_file_list(dir, "*.txt")});
        es.host_calls = talk.hook();
        serve(es);
        auto replies = from_host(sim::MSG_NET_FILE_LIST);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].size(), 9u);
        EXPECT_EQ(replies[0][8], row.ret);
        const auto listed = talk.listed();
        ASSERT_EQ(listed.size(), row.listed);
        if (row.listed == expected.size()) {
            EXPECT_EQ(sorted(listed), expected);
        }
        EXPECT_EQ(talk.listed2().size(), row.listed2);
        if (row.listed2 == row.listed) {
            EXPECT_EQ(talk.listed2(), listed);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(TerminalFiles, ListingsWithoutFilesOrWithTooLongPaths) {
    const std::string only_dirs = tmp.file("dirs");
    fs::create_directories(only_dirs + "/one");
    fs::create_directories(only_dirs + "/two.txt");
    const std::string deep = tmp.path() + "/" + std::string(200, 'x');
    sim::FileTalkScript fs;
    fs.list_dir = only_dirs;
    sim::FileTalk talk(fs);
    auto es = script({sim::build_net_file_list(only_dirs, "*.*"),
                      sim::build_net_file_list(deep, "*.*")});
    es.host_calls = talk.hook();
    serve(es);
    auto replies = from_host(sim::MSG_NET_FILE_LIST);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0][8], 1);
    EXPECT_EQ(replies[1][8], 0);
    EXPECT_TRUE(talk.listed().empty());
    EXPECT_EQ(reports(), (std::vector<std::string>{"FILE_1_715"}));
}

TEST_F(TerminalFiles, FullPathWithinTheRequestsLimit) {
    const std::string full = "C:\\a\\c";
    auto es = script({sim::build_net_fullpath(int32_t(full.size()), "C:\\a\\b\\..\\c"),
                      sim::build_net_fullpath(int32_t(full.size() + 1), "C:\\a\\b\\..\\c"),
                      sim::build_net_fullpath(400, std::string(400, 'p'))});
    serve(es);
    auto replies = from_host(sim::MSG_NET_FULLPATH);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(sim::reply_i32(replies[0], 8), -1);
    EXPECT_EQ(sim::reply_text(replies[0], 12, 14), "");
    EXPECT_EQ(sim::reply_i32(replies[1], 8), 0);
    EXPECT_EQ(sim::reply_text(replies[1], 12, 14), full);
    EXPECT_EQ(sim::reply_i32(replies[2], 8), -1);
    EXPECT_EQ(reports(), (std::vector<std::string>{"FILE_1_715"}));
}

TEST_F(TerminalFiles, TempDirRemovalTakesTheTreeButNoLinkedTarget) {
    const std::string outside = tmp.write("outside/keep", "kept");
    const std::string tree = tmp.file("tree");
    fs::create_directories(tree + "/a/b");
    std::ofstream(tree + "/a/b/f") << "x";
    fs::create_directory_symlink(tmp.file("outside"), tree + "/a/link");
    auto es = script({sim::build_temp_dir_remove(tree), sim::build_net_fullpath(400, "C:\\x")});
    es.join_start_notices = true;
    serve(es);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(zt::TempDir::read(outside), "kept");
    EXPECT_TRUE(from_host(sim::MSG_TERM_TEMP_DIR_REMOVE).empty());
}

uint8_t* header_only(std::vector<uint8_t>& buffer, uint16_t number) {
    buffer.assign(MSG_BUFFER_SIZE, 0);
    ::MsgHeader h{number, 16, 0, 0};
    std::memcpy(buffer.data(), &h, sizeof h);
    return buffer.data();
}

TEST(TerminalFileRouter, TakesItsNumbersAndDeclinesTheOthers) {
    std::vector<uint8_t> b;
    for (uint16_t n : {1715, 1717, 1719})
        EXPECT_TRUE(TerminalFileRouter(header_only(b, n))) << n;
    for (uint16_t n : {1706, 1708, 1709, 1710, 1711, 1712, 1713, 1714, 1716, 1718, 1720, 3826,
                       3844, 3848, 3811, 3852, 3853, 3845, 2202})
        EXPECT_FALSE(TerminalFileRouter(header_only(b, n))) << n;
}

TEST(TerminalFileRouter, FreeingCompressBuffersWritesToStandardError) {
    if (zt::in_child()) {
        std::vector<uint8_t> b;
        EXPECT_TRUE(TerminalFileRouter(header_only(b, 1721)));
        return;
    }
    const zt::ChildResult r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    EXPECT_NE(r.output.find("OnFreeCompressDataBuffers:3490\n"), std::string::npos) << r.output;
}

} // namespace
