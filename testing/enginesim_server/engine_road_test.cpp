// The simulated server answering a real evaluation host from the engine simulator's model: the
// test is the host's caller through the real host link, the host the real evalhost program,
// the server the simserver program with the scenario "engine_road", over loopback.
#include "hostlink/host_link.h"
#include "testing/end_check.h"
#include "testing/enginesim/enginesim_log_testing.h"
#include "testing/enginesim/templates.h"
#include "testing/simserver/program_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A process handle of the host stays open after it ended, as in the host link's tests.
ZT_BEFORE_FIRST_TEST(keep_host_process_handles) { zt::keep_descriptors_to("anon_inode:[pidfd]"); }

std::string host_folder() {
    const std::string program = EVALHOST_PROGRAM;
    return program.substr(0, program.rfind('/'));
}

std::string format(const char* pattern, int n) {
    char b[8192];
    std::snprintf(b, sizeof b, pattern, n);
    return b;
}

using enginesim::log_kinds;

class EngineRoad : public zt::TempDirTest {
  protected:
    void start(const std::string& model) {
        model_ = tmp.write("model.txt", model);
        log_ = tmp.file("engine.log");
        server_ = std::make_unique<simserver::Program>(
            "engine_road",
            std::vector<std::string>{"model=" + model_, "log=" + log_, "apps=app1"});
        ASSERT_NE(server_->port, 0);
        link_.message_level = 2;
        SessionOpenParams p{};
        p.mode = 1;
        p.application = "app1";
        p.address = "127.0.0.1";
        p.port = server_->port;
        ASSERT_EQ(HostOpenSession(&link_, &p, host_folder().c_str()), 0);
        open_ = true;
    }
    void TearDown() override {
        if (open_)
            HostLinkStop(&link_);
        if (server_) {
            EXPECT_EQ(server_->wait(), 0);
        }
        zt::TempDirTest::TearDown();
    }
    std::string text(const std::string& request) {
        std::vector<char> b(3137);
        EXPECT_EQ(HostEvalText(&link_, b.data(), static_cast<int32_t>(b.size()), request.c_str(),
                               0),
                  0)
            << request;
        return b.data();
    }
    HostLink link_{};
    bool open_ = false;
    std::string model_, log_;
    std::unique_ptr<simserver::Program> server_;
};

// The driver's requests as the host sends them: the model's answers come back whole, as texts
// and as numbers, with the engine's errors as the host's status.
TEST_F(EngineRoad, EvaluationsAnsweredFromTheModel) {
    start("table KONTRAH\n"
          "field NAZWA 27\n"
          "result select NAZWA from KONTRAH\n"
          "column NAZWA 20\n"
          "row Alfa\n"
          "row Beta\n"
          "end\n");
    EXPECT_EQ(text(enginesim::templates::kPing), "");
    const std::string object = text(format(enginesim::templates::kCreateObject, 10));
    ASSERT_EQ(object.size(), 8u) << object;
    EXPECT_EQ(object[0], 'o');
    // The statement's run: its description comes back (one column and the filler).
    EXPECT_EQ(text("_a:=" + object + ";_a[5]:='" +
                   R"T({?var_pres(\'[1]\',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T" +
                   R"T(_a[3](sql(\'select NAZWA from KONTRAH\'))';($_a[5])(_a);1022+_a[4])T"),
              "  2NAZWA    20F0000001  1");
    // The size of the result, asked as a number.
    double size = 0;
    ASSERT_EQ(HostEvalNumber(&link_, &size, (object + "[1].size").c_str(), 0), 0);
    EXPECT_EQ(size, 2.0);
    // A request the engine does not know: the simulator's error becomes the host's status.
    EXPECT_EQ(text("no such request"), "");
    EXPECT_EQ(HostLastStatus(&link_), 1000);
    EXPECT_EQ(text(enginesim::templates::kPing), "");
    EXPECT_EQ(HostLastStatus(&link_), 0);
    // One engine session behind the host, every request in its log.
    EXPECT_EQ(log_kinds(log_, "open").size(), 1u);
    EXPECT_EQ(log_kinds(log_, "unrecognised").size(), 1u);
}

} // namespace
