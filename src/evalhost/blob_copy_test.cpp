// Blobs out of the cache, in the test process against the simulated logic: fetches streamed
// into the entry, hits that send nothing, refused keys and streams, the logic's blob request.
// The simulated server first: its own names of the message flags come before the macros.
#include "testing/simserver/blob_logic.h"

#include "evalhost/blob_cache.h"
#include "evalhost/blob_container.h"
#include "evalhost/evaluate.h"
#include "evalhost/message_loop.h"
#include "evalhost/session.h"
#include "evalhost/sync_call.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "catalogue/msgcat.h"
#include "basekit/heap.h"
#include "platform/event.h"
#include "platform/message_box.h"
#include "platform/path_map.h"
#include "testing/end_check.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace simserver;

// The cache's index file stays open after these tests (the end check reports it).
ZT_BEFORE_FIRST_TEST(keep_blob_index) { zt::keep_descriptors_to("/blobs/bl_cache.ndx"); }

Bytes pattern(size_t n, unsigned seed, bool compressible) {
    Bytes b(n);
    std::mt19937 r(seed);
    for (size_t i = 0; i < n; ++i)
        b[i] = compressible ? uint8_t("blob text "[i % 10] + (i / 4096) % 3) : uint8_t(r());
    return b;
}

std::string read_file(const std::string& path) { return zt::TempDir::read(path); }
bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

class BlobCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        reset();
        zplat::set_message_box_hook([](const zplat::MessageBoxRequest&, void*) { return 1; },
                                    nullptr);
        HostSetMessageRouter(kRouterBlobs, [](uint8_t* m) { return BlobMessageDispatch(m) != 0; });
        char path[BLOB_CACHE_PATH_SIZE];
        ASSERT_EQ(BlobCacheOpen(tmp.path().c_str(), "srv", "grp", "app", path), 1);
        cache = tmp.path() + "/ZorvaBASE/srv/grp/app/blobs";
        es.apps = {app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
        es.reattach_wait = ms(50);
        es.wait = ms(5000);
        es.host_calls = blobs->hook();
    }
    void TearDown() override {
        if (HasFailure() && sim) {
            const auto lines = sim->record().lines();
            for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i)
                std::fprintf(stderr, "%s\n", lines[i].c_str());
            char log[400];
            GetErrorLogName(log);
            std::string native = log;
            for (char& ch : native)
                if (ch == '\\')
                    ch = '/';
            std::ifstream in(native.substr(2));
            std::stringstream all;
            all << in.rdbuf();
            std::fprintf(stderr, "%s\n", all.str().c_str());
        }
        BlobCacheClose();
        CloseHostSession();
        reset();
        zplat::set_message_box_hook(nullptr, nullptr);
        HostSetMessageRouter(kRouterBlobs, nullptr);
    }
    static void reset() {
        HostSession& s = TheHostSession();
        delete s.wake;
        s = HostSession{};
    }
    void start() {
        sim = std::make_unique<EvalhostSession>(es);
        ASSERT_EQ(LoginToServer("127.0.0.1", sim->port(), "", "app1", true, nullptr, false, false,
                                false, nullptr),
                  0);
    }
    // Request 12's road into a new file; the bytes the descriptor reads from 0.
    int read_blob(const std::string& key, std::string* bytes, int64_t* size) {
        const std::string file = tmp.file("out" + std::to_string(++files));
        const int fd = _Open3(file.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
        EXPECT_GE(fd, 0);
        const int rc = BlobCacheReadToDescriptor(key.c_str(), fd, nullptr, 0, size);
        if (rc == 0) {
            EXPECT_EQ(_LSeek(fd, 0, 1), 0); // positioned at the start again
        }
        _Close(fd);
        *bytes = read_file(file);
        return rc;
    }
    std::vector<SystemError2> reports() const {
        std::vector<SystemError2> out;
        for (const ConvMessage& c : sim->record().conversation())
            if (!c.from_logic && c.header.number == MSG_SYSTEMERROR2)
                if (auto r = parse_systemerror2(c.bytes))
                    out.push_back(*r);
        return out;
    }
    size_t cache_entries() const {
        size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(cache, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            n += it->path().filename() != "bl_cache.ndx";
        return n;
    }

    zt::TempDir tmp;
    std::string cache;
    EvalhostScript es;
    std::shared_ptr<BlobLogic> blobs = std::make_shared<BlobLogic>();
    std::unique_ptr<EvalhostSession> sim;
    int files = 0;
};

TEST_F(BlobCopy, FetchedOnceThenReadFromTheCache) {
    struct Case {
        std::string key;
        BlobSpec spec;
    };
    std::vector<Case> cases;
    BlobSpec mixed;
    mixed.data = pattern(2 * 1024 * 1024, 1, true);
    const Bytes noise = pattern(1024 * 1024, 2, false);
    mixed.data.insert(mixed.data.end(), noise.begin(), noise.end());
    cases.push_back({"k1zlib3mb", mixed});
    BlobSpec raw;
    raw.data = pattern(40000, 3, false);
    raw.raw = true;
    cases.push_back({"k2raw", raw});
    BlobSpec empty;
    cases.push_back({"k3empty", empty});
    BlobSpec small_blocks;
    small_blocks.data = pattern(70000, 4, true);
    small_blocks.block_size = 30000;
    cases.push_back({"K4Blocks", small_blocks});
    for (const Case& c : cases)
        blobs->put(c.key, c.spec);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        for (int round = 0; round < 2; ++round) {
            std::string got;
            int64_t size = -1;
            ASSERT_EQ(read_blob(c.key, &got, &size), 0);
            EXPECT_EQ(size, int64_t(c.spec.data.size()));
            EXPECT_TRUE(got == std::string(c.spec.data.begin(), c.spec.data.end()));
        }
    }
    // One fetch a key, each naming the entry's descriptor and 0.
    const auto f = blobs->fetches();
    ASSERT_EQ(f.size(), cases.size());
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].key, cases[i].key);
        EXPECT_EQ(f[i].second, 0);
    }
    // The entry is the container as streamed; the folder and file names in lower case.
    const std::string entry = cache + "/k4/blocks";
    ASSERT_TRUE(exists(entry));
    const Bytes container = blob_container(small_blocks);
    EXPECT_TRUE(read_file(entry) == std::string(container.begin(), container.end()));
    struct stat st {};
    ASSERT_EQ(stat(entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Every stream reply said nothing went wrong.
    for (const StreamReply& r : blobs->stream_replies()) {
        EXPECT_EQ(r.was_error, 0);
        EXPECT_EQ(r.error, 0);
    }
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(sim->failures().empty()) << ::testing::PrintToString(sim->failures());
}

TEST_F(BlobCopy, NotKeptWithoutToCacheAndRefusedFetches) {
    BlobSpec once;
    once.data = pattern(5000, 5, true);
    once.to_cache = false;
    blobs->put("nocache", once);
    BlobSpec refused;
    refused.data = pattern(10, 6, true);
    refused.error_code = 7;
    blobs->put("refused", refused);
    start();
    std::string got;
    int64_t size = 0;
    ASSERT_EQ(read_blob("nocache", &got, &size), 0);
    EXPECT_EQ(size, 5000);
    EXPECT_FALSE(exists(cache + "/no/cache"));
    ASSERT_EQ(read_blob("nocache", &got, &size), 0);
    EXPECT_EQ(blobs->fetches().size(), 2u);

    // A refusal fails without a report; the next read asks again.
    EXPECT_EQ(read_blob("refused", &got, &size), -1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(read_blob("refused", &got, &size), -1);
    EXPECT_EQ(blobs->fetches().size(), 4u);
    EXPECT_TRUE(reports().empty());
}

TEST_F(BlobCopy, UndecodableEntryIsFetchedAgainOnce) {
    BlobSpec good;
    good.data = pattern(100000, 7, true);
    blobs->put("fixme", good);
    BlobSpec cut;
    cut.data = pattern(100000, 8, false);
    cut.cut_after = 5000;
    blobs->put("broken", cut);
    start();
    std::filesystem::create_directories(cache + "/fi");
    std::ofstream(cache + "/fi/xme") << "not a container";
    std::string got;
    int64_t size = 0;
    ASSERT_EQ(read_blob("fixme", &got, &size), 0);
    EXPECT_EQ(size, 100000);
    EXPECT_EQ(blobs->fetches().size(), 1u);
    EXPECT_TRUE(reports().empty());

    // Both fetches stream a cut container: the second failure is reported with 1642.
    EXPECT_EQ(read_blob("broken", &got, &size), -1);
    EXPECT_EQ(blobs->fetches().size(), 3u);
    const auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text.acronym, "DIAL_22_430");
    ASSERT_EQ(r[0].text.numbers.size(), 2u);
    EXPECT_EQ(r[0].text.numbers[0], std::to_string(BLOB_TRUNCATED));
    EXPECT_EQ(r[0].text.numbers[1], "1642");
}

TEST_F(BlobCopy, KeysThatWouldLeaveTheirFolderAreRefused) {
    blobs->put("ab", BlobSpec{});
    start();
    const size_t before = cache_entries();
    for (const char* key : {"ab", "../xyz", "..x", "x/../y", "a\\bc", "ab:c", "ab\tc", "a/", ""}) {
        SCOPED_TRACE(key);
        std::string got;
        int64_t size = 0;
        EXPECT_EQ(read_blob(key, &got, &size), -1);
    }
    EXPECT_TRUE(blobs->fetches().empty());
    EXPECT_EQ(cache_entries(), before);
    EXPECT_FALSE(exists(tmp.path() + "/ZorvaBASE/srv/grp/app/xyz"));
    EXPECT_TRUE(reports().empty());
    // A key in capitals is an entry in lower case.
    char path[BLOB_CACHE_PATH_SIZE];
    ASSERT_EQ(BlobCacheEntryPath("ABC", path), 1);
    EXPECT_TRUE(std::string(path).ends_with("\\ab\\c")) << path;
}

TEST_F(BlobCopy, ClosedCacheAndFailedWritesAreReported) {
    BlobSpec spec;
    spec.data = pattern(3000, 9, true);
    blobs->put("writeme", spec);
    start();
    // The sink refuses writing (opened for reading): the failed "write()" is reported.
    const std::string file = tmp.write("readonly", "");
    const int fd = _Open3(file.c_str(), _O_RDONLY | _O_BINARY, 0);
    ASSERT_GE(fd, 0);
    int64_t size = 0;
    EXPECT_EQ(BlobCacheReadToDescriptor("writeme", fd, nullptr, 0, &size), -1);
    _Close(fd);
    auto r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].text.texts.size(), 2u);
    if (r[0].text.texts.size() == 2) {
        EXPECT_EQ(r[0].text.texts[0], "write()");
        EXPECT_EQ(r[0].text.texts[1], "temporary");
    }
    BlobCacheClose();
    std::string got;
    EXPECT_EQ(read_blob("writeme", &got, &size), -1);
    r = reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].text.acronym, "DIAL_991");
}

TEST_F(BlobCopy, StreamsToAnotherDescriptorOrWithTheLogicsErrorWriteNothing) {
    const std::string other = tmp.write("other", "keep me");
    const int foreign = _Open3(other.c_str(), _O_RDWR | _O_BINARY, 0);
    ASSERT_GE(foreign, 0);
    BlobSpec spec;
    spec.data = pattern(20000, 10, false);
    spec.foreign_descriptor = foreign;
    blobs->put("foreign", spec);
    BlobSpec failing;
    failing.data = pattern(20000, 11, true);
    failing.logic_error = 5;
    blobs->put("logicerr", failing);
    start();
    std::string got;
    int64_t size = 0;
    EXPECT_EQ(read_blob("foreign", &got, &size), -1);
    _Close(foreign);
    EXPECT_EQ(read_file(other), "keep me");
    auto replies = blobs->stream_replies();
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0].was_error, 1);
    EXPECT_EQ(replies[0].error, 9); // EBADF

    EXPECT_EQ(read_blob("logicerr", &got, &size), -1);
    replies = blobs->stream_replies();
    EXPECT_EQ(replies.back().was_error, 1);
    EXPECT_EQ(replies.back().error, 22);
}

TEST_F(BlobCopy, UsedEntriesAreTouchedOncePerHour) {
    BlobSpec spec;
    spec.data = pattern(100, 12, true);
    blobs->put("fresh", spec);
    blobs->put("stale", spec);
    start();
    std::string got;
    int64_t size = 0;
    ASSERT_EQ(read_blob("fresh", &got, &size), 0);
    ASSERT_EQ(read_blob("stale", &got, &size), 0);
    const time_t now = time(nullptr);
    const time_t this_hour = now / 3600 * 3600;
    struct utimbuf t {};
    t.actime = t.modtime = this_hour; // the start of the current hour: left alone
    ASSERT_EQ(utime((cache + "/fr/esh").c_str(), &t), 0);
    t.actime = t.modtime = this_hour - 2 * 3600; // two hours ago: touched
    ASSERT_EQ(utime((cache + "/st/ale").c_str(), &t), 0);
    ASSERT_EQ(read_blob("fresh", &got, &size), 0);
    ASSERT_EQ(read_blob("stale", &got, &size), 0);
    struct stat st {};
    ASSERT_EQ(stat((cache + "/fr/esh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, this_hour);
    ASSERT_EQ(stat((cache + "/st/ale").c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, now);
    EXPECT_EQ(blobs->fetches().size(), 2u);
}

// The logic's blob request is served while the host waits for an evaluation.
TEST_F(BlobCopy, LogicsRequestWritesANamedFileWithItsTime) {
    BlobSpec spec;
    spec.data = pattern(50000, 13, true);
    blobs->put("named", spec);
    const std::string target = tmp.file("named.bin");
    BlobGet get;
    get.key = "named";
    get.file = target;
    const int32_t written[6] = {2021, 3, 4, 5, 6, 7};
    std::memcpy(get.written, written, sizeof written);
    BlobGet too_long = get;
    too_long.file = tmp.path() + "/" + std::string(400 - tmp.path().size() - 1, 'n');
    ASSERT_EQ(too_long.file.size(), 400u);
    EvalEntry e;
    e.answer.result_str = "done";
    for (const BlobGet& g : {get, too_long}) {
        Nested n;
        n.request = build_blob_get(g);
        n.reply_number = MSG_BLOB_GET;
        e.before.push_back(n);
    }
    es.table[{"", "", "x"}] = e;
    start();
    char text[16];
    int32_t w1, w2, kind;
    ASSERT_EQ(EvaluateOnServer(nullptr, nullptr, "x", &w1, &w2, &kind, nullptr, text, sizeof text,
                               false),
              1);
    const auto replies = sim->record().nested_replies();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(parse_blob_get_ret(replies[0]), std::make_pair(0, 0));
    EXPECT_EQ(parse_blob_get_ret(replies[1]), std::make_pair(-1, 0));
    EXPECT_FALSE(exists(too_long.file));
    EXPECT_EQ(blobs->fetches().size(), 1u);
    EXPECT_TRUE(read_file(target) == std::string(spec.data.begin(), spec.data.end()));
    std::string out;
    zt::shell(tmp.path(),
              "python3 -c \"import os,sys,calendar; "
              "print(int(os.stat(sys.argv[1]).st_mtime) - calendar.timegm((2021,3,4,5,6,7)), "
              "oct(os.stat(sys.argv[1]).st_mode & 0o777))\" '" +
                  target + "'",
              &out);
    EXPECT_EQ(out, "0 0o600\n");
}

// One hand-encoded reply of the host's, as the logic reads it.
TEST(BlobMessages, StreamEndReplyBytes) {
    void* m = MsgBuild_BLOB_CHUNK_DATA_END_RET_TYPE(512, 9, 1);
    ASSERT_NE(m, nullptr);
    // number 6009, size 13, the error number 9 at +8 and WasError 1 at +12
    const uint8_t golden[13] = {0x79, 0x17, 13, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1};
    const uint8_t* got = static_cast<const uint8_t*>(m);
    EXPECT_EQ(std::memcmp(got, golden, 4), 0);
    EXPECT_EQ(std::memcmp(got + 8, golden + 8, 5), 0);
    EXPECT_TRUE(got[4] & 0x04); // FLAG_PROC_RET
    Afree(m);
}

} // namespace
