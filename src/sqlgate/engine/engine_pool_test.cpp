// Engine sessions and the engine-context pool over the engine simulator: real threads and
// events, the login sequence, sharing, failures and the diagnostics of engine codes.
#include "phrasebook/messages.h"
#include "sqlgate/connect.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/driver_frame_internal.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/engine/engine_session.h"
#include "sqlgate/engine/query.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/records.h"
#include "testing/enginesim/enginesim_testing.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sqlgate/engine/query_stubs_testing.h"

namespace {

using enginesim::sim;

struct Diag {
    int32_t state;
    int32_t native;
    std::string message;
};

class Engine : public enginesim::SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        OdbcHeapCreate();
        HandleRegistryInit();
        EngineLinkDllMain(nullptr, 1);
        EnginePoolInit();
        dbc = HandleAlloc(HANDLE_TYPE_DBC);
        login.mode = 1;
        login.name = "KADRY";
        login.address = "127.0.0.1";
        login.port = 4000;
    }
    void TearDown() override {
        EngineSessionSetWaitHook(nullptr);
        OdbcHeapFailAt(0);
        diags();
        HandleFree(dbc);
        EngineLinkDllMain(nullptr, 0);
        EnginePoolDone();
        HandleRegistryDone();
        OdbcHeapDestroy();
        SimTest::TearDown();
    }
    // The diagnostics posted on the connection since the last call, in order.
    std::vector<Diag> diags() {
        auto* r = static_cast<HandleHeader*>(HandleLock(dbc, 0, 0));
        std::vector<Diag> out;
        for (const DiagRecord* d = r->diags; d != nullptr; d = d->next) {
            out.push_back({d->state, d->native, d->message ? d->message : ""});
        }
        ClearDiags(r);
        HandleUnlock(r->slot_number);
        return out;
    }
    int32_t open(EngineContext** c, const char* user = "ANNA", const char* password = "pw",
                 int32_t share = 1, int32_t utf8 = 0) {
        const uint8_t window[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        return EngineContextOpen(window, 8, "/nonexistent", dbc, user, password, 0, 0, 0, utf8,
                                 &login, c, 0, share);
    }
    int count(const std::string& kind, const std::string& text = "") {
        int n = 0;
        for (const auto& e : sim().log(kind)) {
            n += text.empty() || e.text == text ? 1 : 0;
        }
        return n;
    }
    HandleValue dbc = 0;
    LoginData login{};
};

TEST_F(Engine, OpenLogsInWithTheFlagsAndLevels) {
    EngineContext* c = nullptr;
    ASSERT_EQ(open(&c, "ANNA", "pw", 1, 1), 1);
    ASSERT_NE(c, nullptr);
    const auto opens = sim().log("open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_NE(opens[0].text.find("mode=1 application=KADRY user=ANNA password=<2> flags=0x22"),
              std::string::npos)
        << opens[0].text;
    EXPECT_NE(opens[0].text.find("level=2"), std::string::npos); // no prompting allowed
    EXPECT_EQ(opens[0].text.find("pw "), std::string::npos);
    EXPECT_EQ(count("caps"), 1);
    EXPECT_EQ(count("level"), 0); // already at 2: nothing sent
    char name[9];
    EXPECT_EQ(EngineContextDbName(dbc, c, name), 0);
    EXPECT_STREQ(name, "KADRY");
    EXPECT_STREQ(EngineContextUserName(dbc, c), "ANNA");
    EXPECT_EQ(EnginePing(c), 0);
    EXPECT_EQ(count("text", "time;''"), 1);
    char out[16] = "x";
    expect_fault("nonsense");
    EXPECT_EQ(EngineEvalText(c, out, sizeof out, "nonsense"), enginesim::kUnrecognisedError);
    double d = 7;
    EXPECT_EQ(EngineEvalNumber(c, "nonsense", &d), 0); // the link's status; the error is read apart
    EXPECT_EQ(EngineAllowsReturnB(c), 1);
    EXPECT_EQ(EngineContextRelease(dbc, c), 0);
    EXPECT_EQ(count("stop"), 1);
    EXPECT_EQ(sim().live_hosts(), 0);
    EXPECT_TRUE(diags().empty());
}

TEST_F(Engine, SharingByIdentity) {
    EngineContext *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    ASSERT_EQ(open(&a), 1);
    ASSERT_EQ(open(&b), 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(sim().live_hosts(), 1);
    EXPECT_EQ(count("text", "time;''"), 1);
    ASSERT_EQ(open(&c, "ANNA", "other"), 1); // another password: its own host
    EXPECT_NE(c, a);
    ASSERT_EQ(open(&d, "ANNA", "pw", 0), 1); // sharing off
    EXPECT_NE(d, a);
    EXPECT_EQ(sim().live_hosts(), 3);
    EXPECT_EQ(count("text", "time;''"), 1);
    EXPECT_EQ(EngineContextRelease(dbc, b), 1);
    EXPECT_EQ(EngineContextRelease(dbc, a), 0);
    EXPECT_EQ(EngineContextRelease(dbc, c), 0);
    EXPECT_EQ(EngineContextRelease(dbc, d), 0);
    EXPECT_EQ(sim().live_hosts(), 0);
    EXPECT_EQ(EnginePoolCount(), 0);
    EXPECT_TRUE(diags().empty());
}

TEST_F(Engine, DeadSharedContextIsPassedOver) {
    EngineContext *held = nullptr, *second = nullptr, *third = nullptr;
    ASSERT_EQ(open(&held), 1);
    enginesim::Rule die; // the host ends at the first ping
    die.match = "time;''";
    die.exit_code = 0;
    sim().add_rule(die);
    ASSERT_EQ(open(&second), 1);
    EXPECT_NE(second, held);
    EXPECT_TRUE(diags().empty()); // the failed ping posts nothing
    EXPECT_EQ(EnginePoolCount(), 2);
    // A later open meets the dead context first again, and makes yet another.
    ASSERT_EQ(open(&third), 1);
    EXPECT_NE(third, second);
    EXPECT_NE(third, held);
    EXPECT_EQ(EnginePoolCount(), 3);
    EXPECT_EQ(count("text", "time;''"), 2);
    EXPECT_TRUE(diags().empty());
    EXPECT_EQ(EnginePing(held), 722);
    EXPECT_EQ(EngineContextRelease(dbc, held), 0);
    EXPECT_EQ(EngineContextRelease(dbc, second), 0);
    EXPECT_EQ(EngineContextRelease(dbc, third), 0);
    EXPECT_EQ(EnginePoolCount(), 0);
}

// A lost connection stops the link.  Whichever request meets it (one whose failure nobody
// reports, such as a clean-up, among them), it and every later request, the liveness check
// among them, report the loss, not a host that was never started.
TEST_F(Engine, LostConnectionIsReportedByEveryRequestAfterIt) {
    enum Meets { kText, kNumber, kPing };
    for (const Meets meets : {kText, kNumber, kPing}) {
        SCOPED_TRACE(meets);
        EngineContext* c = nullptr;
        ASSERT_EQ(open(&c), 1);
        enginesim::Rule lost;
        lost.match = meets == kPing ? "time;''" : "lost";
        lost.engine_error = 731;
        sim().add_rule(lost);
        char out[16];
        double d = 7;
        switch (meets) {
        case kText:
            EXPECT_EQ(EngineEvalText(c, out, sizeof out, "lost"), 731);
            break;
        case kNumber:
            EXPECT_EQ(EngineEvalNumber(c, "lost", &d), 731);
            break;
        case kPing:
            EXPECT_EQ(EnginePing(c), 731);
            break;
        }
        EXPECT_EQ(EngineEvalText(c, out, sizeof out, "after"), 731);
        d = 7;
        EXPECT_EQ(EngineEvalNumber(c, "after", &d), 731);
        EXPECT_EQ(d, 0);
        BlobTransfer blob{};
        int32_t high = -1, low = -1;
        EXPECT_EQ(EngineReadBlob(c, &blob, "key", &high, &low), 731);
        EXPECT_EQ(EnginePing(c), 731);
        int32_t timed_out = -1;
        EXPECT_EQ(EnginePingTimeout(c, 5, &timed_out), 731);
        EXPECT_EQ(timed_out, 0);
        EXPECT_EQ(EngineContextRelease(dbc, c), 0);
        EXPECT_TRUE(diags().empty());
        EXPECT_EQ(count("unrecognised") + count("fault"), 0);
        sim().reset();
    }
}

// The connection check over a real session: only a wait for a busy engine's turn that runs out
// reads as busy (100); a server lost at the check's own request, or before it, is an error
// with the loss's diagnostic.
TEST_F(Engine, ConnectionCheckTellsALostServerFromABusyEngine) {
    EngineContext* c = nullptr;
    ASSERT_EQ(open(&c), 1);
    const auto set_engine = [this](EngineContext* e) {
        auto* r = static_cast<DbcRecord*>(HandleLock(dbc, HANDLE_TYPE_DBC, 0));
        r->engine = e;
        HandleUnlock(r->header.slot_number);
    };
    set_engine(c);
    EXPECT_EQ(OdbcConnectIsValid(dbc, 5), 0);
    ASSERT_EQ(EngineSessionEnter(c->session, -1), 0); // the engine is busy with another call
    EXPECT_EQ(OdbcConnectIsValid(dbc, 0), 100);
    EngineSessionLeave(c->session);
    EXPECT_TRUE(diags().empty());
    enginesim::Rule lost; // the server ends the session at the check's own request
    lost.match = "time;''";
    lost.engine_error = 731;
    sim().add_rule(lost);
    for (int check = 0; check < 2; ++check) {
        SCOPED_TRACE(check);
        EXPECT_EQ(OdbcConnectIsValid(dbc, 5), -1);
        const auto d = diags();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].state, 11); // 08S01
        EXPECT_EQ(d[0].native, 731);
        EXPECT_EQ(d[0].message, GetZorvaText("EVALHOST_731"));
    }
    // The first of these checks met the loss itself; the second found the link stopped.
    int lost_at_check = 0;
    for (const auto& e : sim().log("text")) {
        lost_at_check += e.text == "time;''" && e.status == 731 ? 1 : 0;
    }
    EXPECT_EQ(lost_at_check, 1);
    EXPECT_EQ(count("stop"), 1);
    set_engine(nullptr);
    EXPECT_EQ(EngineContextRelease(dbc, c), 0);
}

int g_destroyed[3];
void destroy0(void** p) {
    ++g_destroyed[0];
    *p = nullptr;
}
void destroy1(void** p) {
    ++g_destroyed[1];
    *p = nullptr;
}
void destroy2(void** p) {
    ++g_destroyed[2];
    *p = nullptr;
}

TEST_F(Engine, LastReleaseRunsEachCacheDestructorOnce) {
    g_destroyed[0] = g_destroyed[1] = g_destroyed[2] = 0;
    EngineContext *a = nullptr, *b = nullptr;
    ASSERT_EQ(open(&a), 1);
    ASSERT_EQ(open(&b), 2);
    int x, y, z;
    EXPECT_EQ(CatalogCacheLock(a), nullptr);
    CatalogCacheSet(a, &x, destroy0);
    EXPECT_EQ(CatalogCacheLock(a), &x); // re-entrant for its thread
    EXPECT_EQ(a->slots[0].depth, 2);
    CatalogCacheUnlock(a);
    CatalogCacheUnlock(a);
    EXPECT_EQ(a->slots[0].depth, 0);
    TableDefCacheLock(a);
    TableDefCacheSet(a, &y, destroy1);
    TableDefCacheUnlock(a);
    ProcCacheLock(a);
    ProcCacheSet(a, &z, destroy2);
    ProcCacheUnlock(a);
    // Another thread waits for a slot its user holds.
    std::atomic<bool> got{false};
    TableDefCacheLock(a);
    std::thread t([&] {
        TableDefCacheLock(b);
        got = true;
        TableDefCacheUnlock(b);
    });
    EXPECT_FALSE(got);
    TableDefCacheUnlock(a);
    t.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(EngineContextRelease(dbc, a), 1);
    EXPECT_EQ(g_destroyed[0] + g_destroyed[1] + g_destroyed[2], 0);
    EXPECT_EQ(EngineContextRelease(dbc, b), 0);
    EXPECT_EQ(g_destroyed[0], 1);
    EXPECT_EQ(g_destroyed[1], 1);
    EXPECT_EQ(g_destroyed[2], 1);
    EXPECT_EQ(count("stop"), 1);
    // A null context.
    EXPECT_EQ(EngineContextRelease(dbc, nullptr), -1);
    const auto d = diags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].state, 36);
}

TEST_F(Engine, LoginFailuresAndCapabilities) {
    EngineContext* c = reinterpret_cast<EngineContext*>(1);
    sim().set_login_result(349);
    EXPECT_EQ(open(&c), -1);
    EXPECT_EQ(c, nullptr);
    auto d = diags();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].state, 33);
    EXPECT_EQ(d[0].native, 349);
    EXPECT_EQ(EnginePoolCount(), 0);
    sim().set_login_result(0);
    for (int caps : {10, 9, 3}) { // without bit 1, bit 2, bit 8
        sim().set_capabilities(caps);
        EXPECT_EQ(open(&c), -1) << caps;
        d = diags();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].native, 768);
        EXPECT_EQ(d[0].state, 41);
        EXPECT_NE(d[0].message.find("768"), std::string::npos);
        EXPECT_EQ(sim().live_hosts(), 0) << caps;
    }
    sim().set_capabilities(0, true);
    EXPECT_EQ(open(&c), -1);
    EXPECT_EQ(diags()[0].native, 768);
    EXPECT_EQ(sim().live_hosts(), 0);
    EXPECT_EQ(EnginePoolCount(), 0);
}

TEST_F(Engine, EveryRowOfTheCodeTable) {
    const struct {
        int32_t code;
        int32_t state;
        const char* key;
    } rows[] = {
        {338, 34, "ACC_338"},
        {349, 33, "ACC_349"},
        {401, 41, "DIAL_401"},
        {730, 11, "EVALHOST_730"},
        {731, 11, "EVALHOST_731"},
        {746, 41, "EVALHOST_746"},
        {747, 41, "EVALHOST_747"},
        {748, 41, "EVALHOST_748"},
        {749, 41, "EVALHOST_749"},
        {755, 41, "EVALHOST_755"},
        {756, 41, "EVALHOST_756"},
        {757, 41, "EVALHOST_757"},
        {758, 41, "EVALHOST_758"},
        {759, 41, "EVALHOST_759"},
        {760, 41, "TA_ERR_EVALHOST_760"},
        {945, 41, "TA_ERR_EVALHOST_945"},
        {946, 41, "TA_ERR_EVALHOST_946"},
        {961, 41, "TA_ERR_EVALHOST_961"},
        {991, 41, "TA_ERR_EVALHOST_991"},
    };
    for (const auto& r : rows) {
        EngineErrorToDiag(dbc, r.code);
        const auto d = diags();
        ASSERT_EQ(d.size(), 1u) << r.code;
        EXPECT_EQ(d[0].state, r.state) << r.code;
        EXPECT_EQ(d[0].native, r.code);
        EXPECT_EQ(d[0].message, GetZorvaText(r.key)) << r.code;
    }
    EXPECT_STREQ(GetZorvaText("EVALHOST_731"), "Brak kontaktu z serwerem aplikacji.");
    PostEngineError(dbc, nullptr, 944);
    auto d = diags();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].native, 944);
    EXPECT_EQ(d[1].native, 944);
    EXPECT_EQ(d[0].message, GetZorvaText("TA_ERR_EVALHOST_944"));
    EXPECT_EQ(d[1].message, GetZorvaText("TA_ERR_EVALHOST_945"));
    // The default row: the text with the code.
    for (int32_t code : {962, 990, 722, 729, 768, 100}) {
        EngineErrorToDiag(dbc, code);
        d = diags();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].state, 41);
        EXPECT_EQ(d[0].native, code);
        EXPECT_EQ(d[0].message.rfind("B", 0), 0u) << d[0].message;
        EXPECT_NE(d[0].message.find(" " + std::to_string(code) + "."), std::string::npos)
            << d[0].message;
    }
}

TEST_F(Engine, ShortNames) {
    const struct {
        uint32_t mode;
        const char* name;
        const char* short_name;
    } cases[] = {
        {1, "INVENTORY2020", "INVENTOR"},
        {1, "AB", "AB"},
        {0, "C:\\apps\\stock.ver2.pth", "stock"},
        {0, "/home/u/stock.pth", "stock"},
        {0, "plain", "plain"},
        {0, "abcdefghij.pth", "abcdefgh"},
    };
    for (const auto& c : cases) {
        LoginData l{};
        l.mode = c.mode;
        l.name = c.name;
        char out[9];
        EXPECT_EQ(EngineLoginDbName(dbc, &l, out), 0);
        EXPECT_STREQ(out, c.short_name);
    }
    LoginData none{};
    char out[9];
    EXPECT_EQ(EngineLoginDbName(dbc, &none, out), -1);
    EXPECT_EQ(EngineContextDbName(dbc, nullptr, out), -1);
    EXPECT_EQ(EngineContextUserName(dbc, nullptr), nullptr);
    EXPECT_EQ(diags().size(), 3u);
}

TEST_F(Engine, ClientServerLoginAndCompare) {
    login = LoginData{};
    login.mode = 0;
    login.name = "C:\\apps\\stock.pth";
    EngineContext* c = nullptr;
    ASSERT_EQ(open(&c), 1);
    EXPECT_NE(sim().log("open")[0].text.find("mode=0 application= user=ANNA"), std::string::npos);
    EXPECT_NE(sim().log("open")[0].text.find("database=C:\\apps\\stock.pth"), std::string::npos);
    LoginData other = login;
    EXPECT_EQ(EngineContextCompare(c, "ANNA", "pw", &other), 0);
    other.name = "C:\\apps\\other.pth";
    EXPECT_NE(EngineContextCompare(c, "ANNA", "pw", &other), 0);
    other = LoginData{};
    other.mode = 1;
    other.name = login.name;
    EXPECT_NE(EngineContextCompare(c, "ANNA", "pw", &other), 0);
    EXPECT_EQ(EngineContextRelease(dbc, c), 0);
    // Application server: absent texts equal each other only.
    LoginData a{1, "APP", nullptr, "h", 1, nullptr};
    login = a;
    ASSERT_EQ(open(&c), 1);
    LoginData b = a;
    EXPECT_EQ(EngineContextCompare(c, "ANNA", "pw", &b), 0);
    b.group = "";
    EXPECT_NE(EngineContextCompare(c, "ANNA", "pw", &b), 0);
    b = a;
    b.port = 2;
    EXPECT_NE(EngineContextCompare(c, "ANNA", "pw", &b), 0);
    EXPECT_EQ(EngineContextRelease(dbc, c), 0);
}

TEST_F(Engine, TurnsInArrivalOrder) {
    EngineContext* c = nullptr;
    ASSERT_EQ(open(&c), 1);
    EngineSession* s = c->session;
    ASSERT_EQ(EngineSessionEnter(s, -1), 0); // the test holds the turn
    expect_fault("order ");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([s, i] {
            char out[8];
            EngineSessionEvalText(s, out, sizeof out, ("order " + std::to_string(i)).c_str());
        });
        // The next thread starts only once this one is seen queued.
        while (EngineSessionQueued(s) != i + 1) {
            std::this_thread::yield();
        }
    }
    // A 0-second ping on the busy session fails at once and leaves the queue as it was.
    int32_t timed_out = 0;
    EXPECT_EQ(EngineSessionPing(s, 0, &timed_out), 731);
    EXPECT_EQ(timed_out, 1);
    EXPECT_EQ(EngineSessionQueued(s), 8);
    EngineSessionLeave(s);
    for (auto& t : threads) {
        t.join();
    }
    std::vector<std::string> order;
    for (const auto& e : sim().log("text")) {
        if (e.text.rfind("order ", 0) == 0) {
            order.push_back(e.text);
        }
    }
    ASSERT_EQ(order.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(order[i], "order " + std::to_string(i));
    }
    EXPECT_EQ(count("fault"), 0); // no two requests overlapped
    EXPECT_EQ(EngineContextRelease(dbc, c), 0);
}

// The hand-over arrives between a waiter's time-out and its taking the lock again.
void hand_over(EngineSession* s) {
    EngineSessionSetWaitHook(nullptr);
    EngineSessionLeave(s);
}

TEST_F(Engine, TimeoutThatMeetsAHandOverTakesTheTurn) {
    EngineContext* c = nullptr;
    ASSERT_EQ(open(&c), 1);
    EngineSession* s = c->session;
    ASSERT_EQ(EngineSessionEnter(s, -1), 0);
    EngineSessionSetWaitHook(hand_over);
    EXPECT_EQ(EngineSessionEnter(s, 0), 0); // timed out, yet handed the turn
    EXPECT_EQ(EngineSessionQueued(s), 0);
    // The recycled record's event was left unsignalled: a 0-second wait times out.
    EXPECT_EQ(EngineSessionEnter(s, 0), 731);
    EngineSessionLeave(s);
    EXPECT_EQ(EngineSessionPing(s, 0, nullptr), 0);
    EXPECT_EQ(EngineContextRelease(dbc, c), 0);
}

TEST_F(Engine, DestroyWithoutATurnFreesWithoutStopping) {
    EngineSession* s = nullptr;
    ASSERT_EQ(EngineSessionCreate(&s), 0); // created busy, held by us
    OdbcHeapFailAt(1, true);               // no waiter record: the turn cannot be had
    EngineSession* copy = s;
    EngineSessionDestroy(&copy);
    OdbcHeapFailAt(0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(count("stop"), 0);
    // The next session is listed alone: the destroyed one was unlinked.
    EngineSession* t = nullptr;
    ASSERT_EQ(EngineSessionCreate(&t), 0);
    EXPECT_EQ(t->next, nullptr);
    EngineSessionLeave(t);
    EngineSessionDestroy(&t);
}

TEST_F(Engine, BlobsThroughTheTemporaryFile) {
    sim().model().blobs["b0k"] = "0123456789";
    EngineContext* c = nullptr;
    ASSERT_EQ(open(&c), 1);
    BlobTransfer blob{};
    ASSERT_EQ(EngineCreateTempFile(c, &blob), 0);
    EXPECT_GT(blob.handle, 0);
    EXPECT_GT(blob.file_plus_one, 0);
    int32_t high = -1, low = -1;
    EXPECT_EQ(EngineReadBlob(c, &blob, "b0k", &high, &low), 0);
    EXPECT_EQ(low, 10);
    char buf[10];
    EXPECT_EQ(HostReadTempFile(static_cast<int>(blob.handle - 1), buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EngineCloseTempFile(c, &blob);
    EXPECT_EQ(blob.handle, 0);
    EXPECT_EQ(blob.file_plus_one, 0);
    EXPECT_EQ(count("closefile"), 1);
    EXPECT_EQ(EngineContextRelease(dbc, c), 0);
}

TEST_F(Engine, ProcessDetachStopsEveryHost) {
    EngineContext *a = nullptr, *b = nullptr;
    ASSERT_EQ(open(&a), 1);
    ASSERT_EQ(open(&b, "BOB"), 1);
    EXPECT_EQ(sim().live_hosts(), 2);
    EngineLinkDllMain(nullptr, 0);
    EXPECT_EQ(sim().live_hosts(), 0);
    EXPECT_EQ(count("stop"), 2);
    EngineLinkDllMain(nullptr, 1);
}

} // namespace
