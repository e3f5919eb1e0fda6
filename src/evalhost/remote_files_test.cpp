// The logic's operations on terminal files, driven by the simulated logic over loopback; the
// files are read back with the C library.
#include "evalhost/file_session_testing.h"

#include "evalhost/remote_files.h"
#include "evalhost/work_dir.h"

#include "remotefiles/terminal_files.h"
#include "testing/child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace evalhost_testing;
namespace sim = simserver;
namespace fs = std::filesystem;

using Step = std::function<std::vector<sim::Bytes>(const std::vector<sim::Bytes>& replies)>;

class RemoteFiles : public FileSession {
  protected:
    void SetUp() override {
        FileSession::SetUp();
        MDSetTempPathFunc(GetWorkDir);
    }
    void TearDown() override {
        for (int h = 1; h <= TERMINAL_FILE_SLOTS; ++h)
            TerminalFclose(h);
        MDSetTempPathFunc(nullptr);
        FileSession::TearDown();
    }
    // Runs the steps in turn, each seeing the replies so far; the replies.
    std::vector<sim::Bytes> drive(const std::vector<Step>& steps, sim::FileTalk* talk = nullptr) {
        auto es = script({});
        auto next = std::make_shared<std::size_t>(0);
        es.drive = [steps, next](const std::vector<sim::Bytes>& replies) {
            if (*next >= steps.size())
                return std::vector<sim::Bytes>{};
            return steps[(*next)++](replies);
        };
        if (talk)
            es.host_calls = talk->hook();
        serve(es);
        std::vector<sim::Bytes> out;
        bool started = false;
        for (const sim::ConvMessage& c : sim().record().conversation()) {
            if (!c.from_logic && c.header.number == sim::MSG_INIT_EVALHOST) {
                started = true;
                continue;
            }
            if (started && !c.from_logic && (c.header.flags & FLAG_PROC_RET))
                out.push_back(c.bytes);
        }
        return out;
    }
    static std::string native_work_dir() {
        std::string native = std::string(GetWorkDir()).substr(2);
        for (char& c : native)
            if (c == '\\')
                c = '/';
        return native;
    }
};

Step just(sim::Bytes m) {
    return [m](const std::vector<sim::Bytes>&) { return std::vector<sim::Bytes>{m}; };
}
int32_t handle_of(const sim::Bytes& open_reply) { return sim::reply_i32(open_reply, 8).value_or(-1); }
std::string error_of(const sim::Bytes& reply, std::size_t slot, std::size_t fixed) {
    return sim::reply_text(reply, slot, fixed).value_or("<none>");
}

TEST_F(RemoteFiles, WritesInPiecesAndReadsBackInPieces) {
    const std::string content = pattern_text(20000);
    const sim::Bytes bytes = bytes_of(content);
    const sim::Bytes first(bytes.begin(), bytes.begin() + 12000), second(bytes.begin() + 12000,
                                                                         bytes.end());
    const std::string big = pattern_text(40000, 3);
    tmp.write("big.bin", big);
    sim::FileTalk talk({});
    auto r = drive(
        {just(sim::build_fopen("!Tmp\\a.txt", "bw")),
         [&](const std::vector<sim::Bytes>& rs) {
             const int32_t h = handle_of(rs[0]);
             return std::vector<sim::Bytes>{sim::build_fwrite_data(20000, first),
                                            sim::build_fwrite_data(20000, second),
                                            sim::build_fwrite(-1, h, 20000)};
         },
         [&](const std::vector<sim::Bytes>& rs) {
             return std::vector<sim::Bytes>{
                 sim::build_handle_request(sim::MSG_WIRELINK_FINFO, handle_of(rs[0]))};
         },
         [&](const std::vector<sim::Bytes>& rs) {
             return std::vector<sim::Bytes>{
                 sim::build_handle_request(sim::MSG_WIRELINK_FCLOSE, handle_of(rs[0]))};
         },
         just(sim::build_fopen(tmp.file("big.bin"), "br")),
         [&](const std::vector<sim::Bytes>& rs) {
             return std::vector<sim::Bytes>{
                 sim::build_fread(sim::MSG_WIRELINK_FREAD, handle_of(rs[4]), 40000, 1)};
         },
         [&](const std::vector<sim::Bytes>& rs) {
             return std::vector<sim::Bytes>{
                 sim::build_fread(sim::MSG_WIRELINK_FREAD, handle_of(rs[4]), 100, 1)};
         }},
        &talk);
    ASSERT_EQ(r.size(), 7u) << ::testing::PrintToString(sim().failures());
    const int32_t h = handle_of(r[0]);
    EXPECT_GE(h, 1);
    EXPECT_LE(h, 40);
    EXPECT_EQ(error_of(r[0], 12, 18), "");
    EXPECT_EQ(error_of(r[0], 16, 18), ""); // RealDeviceName
    EXPECT_EQ(sim::reply_i32(r[1], 8), 20000);
    EXPECT_EQ(zt::TempDir::read(native_work_dir() + "/a.txt"), content);

    // The status: size, result, times as the C library and gmtime give them.
    struct stat st{};
    ASSERT_EQ(stat((native_work_dir() + "/a.txt").c_str(), &st), 0);
    ASSERT_EQ(r[2].size(), 82u + 1);
    EXPECT_EQ(sim::reply_i64(r[2], 8), 20000);
    EXPECT_EQ(sim::reply_i32(r[2], 16), 0);
    EXPECT_EQ(sim::reply_i32(r[2], 24), int32_t(st.st_mtim.tv_sec));
    std::tm w{};
    const time_t mt = st.st_mtim.tv_sec;
    gmtime_r(&mt, &w);
    const int32_t expect_write[6] = {w.tm_year + 1900, w.tm_mon + 1, w.tm_mday,
                                     w.tm_hour,        w.tm_min,     w.tm_sec};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(sim::reply_i32(r[2], 56 + 4 * i), expect_write[i]) << i;
    const time_t ct = sim::reply_i32(r[2], 28).value_or(0);
    std::tm c{};
    gmtime_r(&ct, &c);
    const int32_t expect_create[6] = {c.tm_year + 1900, c.tm_mon + 1, c.tm_mday,
                                      c.tm_hour,        c.tm_min,     c.tm_sec};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(sim::reply_i32(r[2], 32 + 4 * i), expect_create[i]) << i;
    EXPECT_EQ(sim::reply_i32(r[3], 8), 0); // closed

    // 40000 bytes read: pieces first, the reply with the count; at the end nothing is sent.
    EXPECT_EQ(sim::reply_i32(r[5], 8), 40000);
    EXPECT_EQ(talk.read_data(), bytes_of(big));
    EXPECT_EQ(sim::reply_i32(r[6], 8), 0);
    int pieces = 0;
    for (const std::string& e : talk.events()) {
        EXPECT_EQ(e.rfind("3826 40000 ", 0), 0u) << e;
        ++pieces;
    }
    EXPECT_EQ(pieces, 3);
    EXPECT_TRUE(sim().failures().empty()) << ::testing::PrintToString(sim().failures());
}

TEST_F(RemoteFiles, PendingBufferRules) {
    const std::string path = tmp.write("w.bin", "0123456789");
    auto r = drive({just(sim::build_fopen(path, "b")),
                    // No pieces: 0.
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{sim::build_fwrite(0, handle_of(rs[0]), 4)};
                    },
                    // A piece of another total is dropped; the first total still completes.
                    // Position -1: at the current position (the end of the earlier write).
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{
                            sim::build_fwrite_data(4, bytes_of("ab")),
                            sim::build_fwrite_data(9, bytes_of("zzzzzzzzz")),
                            sim::build_fwrite_data(4, bytes_of("cd")),
                            sim::build_fwrite_data(4, bytes_of("e")), // overflows: dropped
                            sim::build_fwrite(2, handle_of(rs[0]), 4)};
                    },
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{sim::build_fwrite_data(2, bytes_of("XY")),
                                                       sim::build_fwrite(-1, handle_of(rs[0]), 2)};
                    },
                    // A buffer of another size than the request's: 0, and consumed.
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{sim::build_fwrite_data(3, bytes_of("qqq")),
                                                       sim::build_fwrite(0, handle_of(rs[0]), 2)};
                    },
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{sim::build_fwrite(0, handle_of(rs[0]), 3)};
                    },
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{
                            sim::build_fwrite_data(-5, bytes_of("q")),
                            sim::build_fwrite_data(5, bytes_of("line1")),
                            sim::build_fputline(handle_of(rs[0]), 5)};
                    }});
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(sim::reply_i32(r[1], 8), 0);
    EXPECT_EQ(sim::reply_i32(r[2], 8), 4);
    EXPECT_EQ(sim::reply_i32(r[3], 8), 2);
    EXPECT_EQ(sim::reply_i32(r[4], 8), 0);
    EXPECT_EQ(sim::reply_i32(r[5], 8), 0);
    EXPECT_EQ(sim::reply_i32(r[6], 8), 5);
    EXPECT_EQ(zt::TempDir::read(path), "01abcdXYline1\r\n");
}

TEST_F(RemoteFiles, LinesSizesSeeksAndBadHandles) {
    const std::string path = tmp.write("lines.txt", "first\r\nsecond\r\n");
    auto r = drive({just(sim::build_fopen(path, "br")),
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{
                            sim::build_fread(sim::MSG_WIRELINK_FGETLINEEX, handle_of(rs[0]), 100, 0)};
                    },
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{
                            sim::build_handle_request(sim::MSG_WIRELINK_FGETSIZE, handle_of(rs[0]))};
                    },
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{sim::build_fseek(-3, handle_of(rs[0]), 2)};
                    },
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{
                            sim::build_handle_request(sim::MSG_WIRELINK_FCLOSE, handle_of(rs[0]))};
                    },
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{
                            sim::build_handle_request(sim::MSG_WIRELINK_FGETSIZE, handle_of(rs[0]))};
                    },
                    just(sim::build_fread(sim::MSG_WIRELINK_FREAD, 1, -5, 1)),
                    just(sim::build_fread(sim::MSG_WIRELINK_FREAD, 1, 0x7FFFFFFF, 1)),
                    just(sim::build_fread(sim::MSG_WIRELINK_FGETLINEEX, 1, -1, 0))});
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(sim::reply_i32(r[1], 8), 6); // "first\n"
    EXPECT_EQ(sim::reply_i64(r[2], 8), 15);
    EXPECT_EQ(error_of(r[2], 16, 18), "");
    EXPECT_EQ(sim::reply_i64(r[3], 8), 12);
    EXPECT_EQ(sim::reply_i64(r[5], 8), -1);
    EXPECT_EQ(error_of(r[5], 16, 18), "EBADF");
    for (int i : {6, 7, 8}) {
        EXPECT_EQ(sim::reply_i32(r[i], 8), -1) << i;
        EXPECT_EQ(error_of(r[i], 12, 14), "EINVAL") << i;
    }
}

TEST_F(RemoteFiles, SizeChangesAndCopiesGiveBothPositionsBack) {
    const std::string content = pattern_text(70000, 11);
    const std::string src = tmp.write("src.bin", content);
    const std::string dst = tmp.file("dst.bin");
    auto r = drive({just(sim::build_fopen(src, "b")), just(sim::build_fopen(dst, "bw")),
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{
                            sim::build_fcopy(0, 0, handle_of(rs[0]), handle_of(rs[1]))};
                    },
                    [](const std::vector<sim::Bytes>& rs) {
                        return std::vector<sim::Bytes>{sim::build_fchsize(70000 + 5, handle_of(rs[0]))};
                    },
                    just(sim::build_fchsize(10, 39))});
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(sim::reply_i64(r[2], 8), 70000);
    EXPECT_EQ(sim::reply_i64(r[2], 16), 70000);
    EXPECT_EQ(sim::reply_i32(r[2], 24), 0);
    EXPECT_EQ(error_of(r[2], 28, 30), "");
    EXPECT_EQ(sim::reply_i32(r[3], 8), 0);
    EXPECT_EQ(error_of(r[3], 12, 14), "");
    EXPECT_EQ(sim::reply_i32(r[4], 8), -1);
    EXPECT_NE(error_of(r[4], 12, 14), "");
    TerminalFclose(handle_of(r[1]));
    EXPECT_EQ(zt::TempDir::read(dst), content);
    EXPECT_EQ(fs::file_size(src), 70005u);
}

TEST_F(RemoteFiles, LockHeldByAnotherProcess) {
    if (zt::in_child()) {
        // The child holds the lock until the parent's word that it is done.
        const std::string path = std::getenv("LOCKED_FILE");
        const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 0x7FFFFFFF;
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
        std::ofstream(path + ".ready") << "1";
        while (!fs::exists(path + ".done"))
            usleep(10000);
        close(fd);
        return;
    }
    const std::string path = tmp.write("locked.bin", "data");
    zt::SpawnedChild child({"LOCKED_FILE=" + path}, "lock");
    while (!fs::exists(path + ".ready"))
        usleep(10000); // the child's word that it holds the lock
    zt::ChildResult ended;
    auto request = [](uint16_t number) {
        return [number](const std::vector<sim::Bytes>& rs) {
            return std::vector<sim::Bytes>{sim::build_handle_request(number, handle_of(rs[0]))};
        };
    };
    auto r = drive({just(sim::build_fopen(path, "b")), request(sim::MSG_WIRELINK_FLOCKFF),
                    [&](const std::vector<sim::Bytes>& rs) {
                        // The child lets go of its lock and ends.
                        std::ofstream(path + ".done") << "1";
                        ended = child.wait();
                        return request(sim::MSG_WIRELINK_FLOCKFF)(rs);
                    },
                    request(sim::MSG_WIRELINK_FUNLOCKFF)});
    EXPECT_TRUE(ended.passed) << ended.output;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(sim::reply_i32(r[1], 8), -1);
    EXPECT_EQ(error_of(r[1], 12, 14), "EAGAIN");
    EXPECT_EQ(sim::reply_i32(r[2], 8), 0);
    EXPECT_EQ(error_of(r[2], 12, 14), "");
    EXPECT_EQ(sim::reply_i32(r[3], 8), 0);
    EXPECT_EQ(error_of(r[3], 12, 14), "");
}

TEST_F(RemoteFiles, EraseByName) {
    const std::string there = tmp.write("there.txt", "x");
    const std::string long_name = "C:\\" + std::string(400, 'n');
    auto r = drive({just(sim::build_ferase(there)), just(sim::build_ferase(tmp.file("gone"))),
                    just(sim::build_ferase(long_name))});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(sim::reply_i32(r[0], 8), 1);
    EXPECT_FALSE(fs::exists(there));
    EXPECT_EQ(sim::reply_i32(r[1], 8), 0);
    EXPECT_EQ(sim::reply_i32(r[2], 8), 0);
    std::vector<std::string> texts;
    for (const sim::Bytes& m : from_host(sim::MSG_SYSTEMERROR2))
        if (auto e = sim::parse_systemerror2(m)) {
            EXPECT_EQ(e->text.acronym, "FILE_1_715");
            texts = e->text.texts;
        }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], long_name.substr(0, 30) + "...");
}

TEST(RemoteFileRouter, HandsOnItsNumbersOnly) {
    std::vector<uint8_t> b(MSG_BUFFER_SIZE, 0);
    for (uint16_t n : {3826, 3844, 3848, 3836, 3837, 3840}) {
        ::MsgHeader h{n, 12, 0, 0};
        std::memcpy(b.data(), &h, sizeof h);
        EXPECT_FALSE(RemoteFileRouter(b.data())) << n;
    }
}

} // namespace
