#include "termproto/net_layer.h"
#include "termproto/term_data.h"

#include "basekit/diag_log_testing.h"
#include "basekit/heap_check.h"
#include "phrasebook/messages.h"
#include "platform/event.h"
#include "platform/owned_mutex.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"
#include "testing/netpeer/netpeer.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

class TermData : public zt::TempDirTest {
  protected:
    logtest::LogCapture log{tmp};
    bool logged(const std::string& text) const {
        return log.text().find(text) != std::string::npos;
    }
};

// Runs `f` on a fresh thread and waits for it (and so for its thread data to be freed).
template <class F> void on_thread(F f) {
    std::thread t(f);
    t.join();
}

// A terminal thread's start: thread data and a connection record.
struct Terminal {
    zplat::Event wake{false, false};
    zplat::OwnedMutex* mutex = zplat::owned_mutex_create();
    TermThreadData* data = AllocTermThreadData();
    int created = data ? CreateNetLayer(&wake, mutex) : -99;
    ~Terminal() { zplat::owned_mutex_close(mutex); }
};

TEST_F(TermData, ThreadDataIsMadeOnceAndResetOnEveryCall) {
    on_thread([] {
        TermThreadData* d = AllocTermThreadData();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(GetTermThreadData(), d);
        d->launcher_id = 7;
        d->launcher_port = 1;
        d->logged_in = 1;
        EXPECT_EQ(AllocTermThreadData(), d);
        EXPECT_EQ(d->launcher_id, -1);
        EXPECT_EQ(d->logic_id, -1);
        EXPECT_EQ(d->logic_number, -1);
        EXPECT_EQ(d->launcher_port, 5580);
        EXPECT_EQ(d->logged_in, 1); // kept
    });
}

TEST_F(TermData, NetworkErrorWithoutThreadDataOrRecord) {
    on_thread([] { EXPECT_EQ(GetNetLayerError(), -10); });
    EXPECT_TRUE(logged("termsiec(329)"));
    on_thread([] {
        ASSERT_NE(AllocTermThreadData(), nullptr);
        EXPECT_EQ(GetNetLayerError(), -10);
        EXPECT_EQ(GetLastSendToLogTime(), 0u);
        char text[10] = "x";
        EXPECT_EQ(GetLNNetLastErrorCode(text, sizeof text), 0);
        EXPECT_STREQ(text, "");
    });
    EXPECT_TRUE(logged("termsiec(334)"));
    EXPECT_TRUE(logged("..\\..\\ck\\n\\t\\termsiec(199)"));
}

TEST_F(TermData, SocketIdListKeepsOneRecordPerId) {
    int before = SockListCount();
    EXPECT_EQ(CallWithSockData(0, nullptr, 0), 0);
    EXPECT_EQ(SockListCount(), before);
    EXPECT_TRUE(logged("term_dat(170)"));

    std::vector<std::thread> threads;
    std::atomic<int> seen{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 100; ++k)
                CallWithSockData(
                    424242,
                    [](SockListRecord* r, std::intptr_t v) -> std::intptr_t {
                        ++*reinterpret_cast<std::atomic<int>*>(v);
                        return r->id;
                    },
                    reinterpret_cast<std::intptr_t>(&seen));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(seen.load(), 800);
    EXPECT_EQ(SockListCount(), before + 1);
    RemoveSockData(424242);
    EXPECT_EQ(SockListCount(), before);
}

TEST_F(TermData, ErrorCodeCallbackWakeEventAndStopFlagThroughTheList) {
    on_thread([] {
        Terminal t;
        ASSERT_EQ(t.created, 0);
        NetLayerData* r = t.data->connection;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->detached, 1);
        EXPECT_EQ(GetNetLayerError(), 0);
        BindSocketToThread(515151);
        EXPECT_EQ(r->detached, 0);

        // The callback runs outside the list lock: it may reach the record again, and it
        // sees the cell's value as it was when the code was stored.
        static std::int32_t called_with = 0;
        static std::intptr_t seen_code = 0;
        static std::uint64_t seen_cell = 0;
        static std::uint64_t cell = 0x5A5A;
        CallWithSockData(
            515151,
            [](SockListRecord* rec, std::intptr_t) -> std::intptr_t {
                rec->cell = &cell;
                return 0;
            },
            0);
        RegisterNetErrorFunc(
            515151, [](SockListRecord* rec, std::int32_t code, std::intptr_t, std::intptr_t) {
                called_with = code;
                seen_cell = rec->cell ? *rec->cell : 0;
                seen_code = CallWithSockData(
                    515151,
                    [](SockListRecord* r, std::intptr_t) {
                        return static_cast<std::intptr_t>(r->connection->network_error.load());
                    },
                    0);
            });
        SetNetErrorCode(515151, kNetErrorClosed);
        EXPECT_EQ(called_with, kNetErrorClosed);
        EXPECT_EQ(seen_code, kNetErrorClosed);
        EXPECT_EQ(seen_cell, 0x5A5Au);
        CallWithSockData(
            515151,
            [](SockListRecord* rec, std::intptr_t) -> std::intptr_t {
                rec->cell = nullptr;
                return 0;
            },
            0);
        EXPECT_EQ(GetNetLayerError(), kNetErrorClosed);
        EXPECT_TRUE(NetSetWakeEvent(515151));
        EXPECT_EQ(t.wake.wait(0), zplat::WaitResult::signaled);

        EXPECT_FALSE(NetStopFlag(515151));
        SetNetThreadStopFlag();
        EXPECT_TRUE(NetStopFlag(515151));
        NetSetLastSendTick(515151, 1234);
        EXPECT_EQ(GetLastSendToLogTime(), 1234u);
        EXPECT_EQ(NetSendQueue(515151), &r->send);
        EXPECT_EQ(NetDataReceivedLock(515151), &r->data_received_lock);

        CloseNetLayer(); // no live context: torn down, unbound from the list
        EXPECT_EQ(r->detached, 1);
        EXPECT_FALSE(r->connected);
        EXPECT_EQ(NetSendQueue(515151), nullptr); // the list record no longer names it
    });
    EXPECT_TRUE(logged("..\\..\\ck\\n\\t\\termsiec(245)"));
    RemoveSockData(515151);
}

TEST_F(TermData, ThreadEndFreesADetachedRecordAndKeepsABoundOne) {
    HeapInfo before{}, after{};
    on_thread([] { Terminal warm; }); // first-time allocations of the libraries
    InfoMemFunc(&before, nullptr);
    on_thread([] {
        Terminal t;
        ASSERT_EQ(t.created, 0);
    });
    InfoMemFunc(&after, nullptr);
    EXPECT_EQ(after.used_bytes, before.used_bytes);
    EXPECT_FALSE(logged("term_dat(68)"));

    NetLayerData* kept = nullptr;
    on_thread([&] {
        Terminal t;
        ASSERT_EQ(t.created, 0);
        BindSocketToThread(616161);
        kept = t.data->connection;
    });
    EXPECT_TRUE(logged("term_dat(68)"));
    // The record stays with the list, without the ended thread's wake event.
    EXPECT_EQ(CallWithSockData(
                  616161,
                  [](SockListRecord* r, std::intptr_t) -> std::intptr_t {
                      return reinterpret_cast<std::intptr_t>(r->connection);
                  },
                  0),
              reinterpret_cast<std::intptr_t>(kept));
    EXPECT_EQ(kept->wake_event, nullptr);
    EXPECT_FALSE(NetSetWakeEvent(616161));
    FreeNetLayerRecord(kept);
    CallWithSockData(
        616161,
        [](SockListRecord* r, std::intptr_t) -> std::intptr_t {
            r->connection = nullptr;
            return 0;
        },
        0);
    RemoveSockData(616161);
}

// Errors produced by the real socket layer against the packet peer reach the record through
// the hook, and the socket layer still writes its own log record.
TEST_F(TermData, SocketLayerErrorsBecomeTheLastErrorWithItsText) {
    ASSERT_EQ(WinNetInit(nullptr, 0), 0);
    struct Case {
        const char* name;
        bool foreign_version;
        std::optional<int32_t> status;
        bool nothing_listens;
        std::int32_t code;
        const char* acronym;
    };
    for (const Case& c :
         {Case{"foreign version", true, {}, false, 757, "EVALHOST_757"},
          Case{"refused with -13", false, -13, false, 747, "EVALHOST_747"},
          Case{"nothing listens", false, {}, true, 731, "TA_TXT_LNCOM_ERROR_COMM"}}) {
        SCOPED_TRACE(c.name);
        netpeer::ServerOptions so;
        if (c.foreign_version)
            so.setup_faults.ident = netpeer::make_ident('Z', 'C', 99);
        so.setup_status = c.status;
        std::optional<netpeer::ScriptedServer> server;
        std::uint16_t port = 1; // nothing listens on port 1 of the loopback
        if (!c.nothing_listens) {
            server.emplace(so);
            port = server->port();
        }
        on_thread([&] {
            Terminal t;
            ASSERT_EQ(t.created, 0);
            EXPECT_EQ(GetLNNetLastErrorCode(nullptr, 0), 0); // installs the hook
            const std::string service = "tcp:" + std::to_string(port);
            std::uint32_t h = 0;
            std::int32_t seconds = 1;
            ImpWaitForAccess();
            int rc = UsrOpenSockCntx3(&h, nullptr, nullptr, "127.0.0.1", service.c_str(),
                                      reinterpret_cast<std::uintptr_t>(t.data->connection),
                                      &seconds, 0, netpeer::kIdentLauncher, nullptr, 0);
            if (rc == 0) {
                // A context without a thread connects with its first work.
                char buf[64] = "request";
                rc = AddUserWorkSockCntx(h, buf, sizeof buf, 8);
                CloseSockCntx(h);
            }
            ImpSignalAccess();
            EXPECT_LT(rc, 0);
            char text[100];
            EXPECT_EQ(GetLNNetLastErrorCode(text, sizeof text), c.code);
            const char* want = GetZorvaText(c.acronym);
            EXPECT_EQ(std::string(text), std::string(want).substr(0, 99));
            char one[1] = {'z'};
            EXPECT_EQ(GetLNNetLastErrorCode(one, 1), c.code);
            EXPECT_EQ(one[0], 'z'); // length 1 copies nothing
            char ten[10];
            std::memset(ten, 'z', sizeof ten);
            EXPECT_EQ(GetLNNetLastErrorCode(ten, 10), c.code);
            EXPECT_LE(std::strlen(ten), 9u);
            CloseNetLayer();
        });
    }
    // The hook lets the socket layer's own record through.
    EXPECT_TRUE(logged("Niezgodnosc wersji serwera, klienta.")) << log.text();
}

} // namespace
