// Procedure lookup against the simulated server's files: reading on demand, compiling once,
// the rights asked once, the messages of reading, and the lock held while a procedure is read.
#include "sqlgate/procs/proc_lookup.h"

#include "sqlgate/procs/procs_testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using procs_test::maz;

constexpr const char* kProcP = "PROC p\n"
                               "PARAMS\n"
                               "A INTEGER\n"
                               "END PARAMS\n"
                               "FORMULA\n"
                               "x:=:A;\n"
                               "END FORMULA\n"
                               "END PROC\n";

class ProcLookupTest : public procs_test::EngineFixture {
  protected:
    int32_t lock_depth() const { return engine->slots[2].depth; }
};

TEST_F(ProcLookupTest, FirstCallReadsCompilesAndAsks) {
    put_file("odbc.prc", kProcP);
    enginesim::sim().model().a_proc["TESTER"] = {"P"};
    CompiledProc* c = nullptr;
    int32_t allowed = -1;
    uint8_t is_signed = 9;
    ASSERT_EQ(ProcLookupForCall(engine, stmt, "p", &c, &allowed, &is_signed), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->code, "return_b;x:=;;errno");
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(is_signed, 1);
    EXPECT_EQ(lock_depth(), 1);
    ProcLookupRelease(engine, c);
    EXPECT_EQ(lock_depth(), 0);
    const std::vector<std::string> opens = requests("fopen");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_NE(opens[0].find("('','odbc.m.prc',1043)"), std::string::npos);
    EXPECT_NE(opens[1].find("('','odbc.prc',1043)"), std::string::npos);
    EXPECT_EQ(requests("ODBCInfo.a_proc").size(), 1u);

    // A second call asks the engine nothing.
    const size_t before = enginesim::sim().log("text").size();
    CompiledProc* again = nullptr;
    ASSERT_EQ(ProcLookupForCall(engine, stmt, "P", &again, &allowed, nullptr), 0);
    EXPECT_EQ(again, c);
    ProcLookupRelease(engine, again);
    EXPECT_EQ(enginesim::sim().log("text").size(), before);
    EXPECT_TRUE(posted().empty());
}

TEST_F(ProcLookupTest, UnknownDeniedAndOnDemandFiles) {
    put_file("odbc.prc", kProcP, false);
    put_file("abc.prc", "PROC q\nFORMULA\nEND FORMULA\nEND PROC\n");
    CompiledProc* c = nullptr;
    int32_t allowed = -1;
    uint8_t is_signed = 9;
    ASSERT_EQ(ProcLookupForCall(engine, stmt, "nope", &c, &allowed, &is_signed), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(lock_depth(), 0);
    // Not allowed, not signed.
    ASSERT_EQ(ProcLookupForCall(engine, stmt, "p", &c, &allowed, &is_signed), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(allowed, 0);
    EXPECT_EQ(is_signed, 0);
    ProcLookupRelease(engine, c);
    // NAME@FILE reads only that file's two variants, on first use.
    enginesim::sim().clear_log();
    ASSERT_EQ(ProcLookupForCall(engine, stmt, "q@abc", &c, &allowed, &is_signed), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->key, "Q@ABC");
    ProcLookupRelease(engine, c);
    EXPECT_EQ(requests("fopen").size(), 2u);
    // The .m variant cannot be named in a call.
    EXPECT_EQ(ProcLookupForCall(engine, stmt, "q@abc.m", &c, &allowed, &is_signed), -1);
    EXPECT_EQ(c, nullptr);
    const std::vector<procs_test::Posted> p = posted();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].message, "Niedozwolony znak o kodzie 0x2e w nazwie pliku \"abc.m\"");
    EXPECT_EQ(lock_depth(), 0);
}

TEST_F(ProcLookupTest, MessagesOfReadingFailEveryCall) {
    put_file("odbc.prc", "PROC broken\nFORMULA\n");
    for (int call = 0; call < 2; ++call) {
        CompiledProc* c = nullptr;
        EXPECT_EQ(ProcLookupForCall(engine, stmt, "broken", &c, nullptr, nullptr), -1);
        EXPECT_EQ(c, nullptr);
        const std::vector<procs_test::Posted> p = posted();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].state, 44);
        EXPECT_EQ(p[0].message, maz("[odbc.prc:1]Spodziewane END PROC"));
        EXPECT_EQ(lock_depth(), 0);
    }
    // A compilation error is reported on every call too, the procedure compiled again.
    put_file("abc.prc", "PROC bad\nPARAMS\n9\nEND PARAMS\nEND PROC\n");
    for (int call = 0; call < 2; ++call) {
        CompiledProc* c = nullptr;
        EXPECT_EQ(ProcLookupForCall(engine, stmt, "bad@abc", &c, nullptr, nullptr), -1);
        const std::vector<procs_test::Posted> p = posted();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.back().message.rfind("[abc.prc:3]", 0), 0u) << p.back().message;
    }
}

TEST_F(ProcLookupTest, CompileAll) {
    put_file("odbc.prc", std::string(kProcP) + "PROC bad\nPARAMS\n9\nEND PARAMS\nEND PROC\n" +
                             "PROC z\nDESC\nz\nEND DESC\nEND PROC\n");
    put_file("abc.m.prc", "PROC r\nDESC\nr\nEND DESC\nEND PROC\n");
    EXPECT_EQ(ProcFileRegister(engine, stmt, "odbc"), 0);
    EXPECT_EQ(ProcFileRegister(engine, stmt, "abc"), 0);
    EXPECT_EQ(ProcCompileAll(engine, stmt, 1), -1);
    auto* cache = static_cast<ProcCache*>(ProcCacheLock(engine));
    ASSERT_EQ(cache->procedure_count, 4u);
    for (uint32_t i = 0; i < cache->procedure_count; ++i) {
        const ProcRecord* r = cache->procedures[i];
        EXPECT_EQ(r->compiled == nullptr, strcmp(r->key, "BAD") == 0) << r->key;
        if (r->compiled != nullptr) {
            EXPECT_EQ(r->body, nullptr);
            EXPECT_EQ(r->head, nullptr);
        }
    }
    ProcCacheUnlock(engine);
    EXPECT_FALSE(posted().empty());
    EXPECT_EQ(lock_depth(), 0);
}

// While one thread reads a procedure, another's lookup on the same engine context waits.
TEST_F(ProcLookupTest, HeldProcedureBlocksOtherLookups) {
    put_file("odbc.prc", kProcP);
    CompiledProc* c = nullptr;
    ASSERT_EQ(ProcLookupForCall(engine, stmt, "p", &c, nullptr, nullptr), 0);
    ASSERT_NE(c, nullptr);
    std::mutex m;
    std::condition_variable cv;
    bool starting = false;
    std::atomic<bool> released{false};
    std::atomic<bool> done{false};
    bool released_when_done = false;
    std::thread other([&] {
        {
            std::lock_guard<std::mutex> l(m);
            starting = true;
        }
        cv.notify_one();
        CompiledProc* o = nullptr;
        const int32_t r = ProcLookupForCall(engine, stmt, "p", &o, nullptr, nullptr);
        released_when_done = released.load();
        done = true;
        if (r == 0)
            ProcLookupRelease(engine, o);
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return starting; });
    }
    EXPECT_FALSE(done.load());
    released = true;
    ProcLookupRelease(engine, c);
    other.join();
    EXPECT_TRUE(released_when_done);
}

} // namespace
