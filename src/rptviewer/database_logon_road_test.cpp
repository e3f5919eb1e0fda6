// Table logons through unixODBC and the suite's own driver, which starts its evaluation host;
// the host logs in to the simulated application server (the simserver program with the engine
// road).  The logons run in a child process: their connections stay open for the process's
// life, and the host ends its session when that process ends.
#include "rptviewer/database_logon.h"

#include "testing/child.h"
#include "testing/end_check.h"
#include "testing/odbc_env.h"
#include "testing/simserver/program_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace rptviewer {
namespace {

namespace fs = std::filesystem;

int count_lines(const std::string& path, const std::string& part) {
    int n = 0;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        n += l.find(part) != std::string::npos;
    return n;
}

// The server and the data sources, set up by the parent; the child inherits the configuration.
class DriverLogon : public ::testing::Test {
  protected:
    void SetUp() override {
        if (zt::in_child())
            return;
        server = std::make_unique<simserver::Program>(
            "engine_road",
            std::vector<std::string>{"model=" + dir.write("model.txt", "table KONTRAH\n"
                                                                        "field NAZWA 27\n"),
                                     "apps=sales"});
        ASSERT_NE(server->port, 0);
        odbc = std::make_unique<zt::OdbcEnv>(dir.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva driver", SQLGATE_DRIVER, {}, &out)) << out;
        const std::map<std::string, std::string> road = {
            {"AS", "1"},
            {"ASNAME", "sales"},
            {"ASADDRESS", "127.0.0.1"},
            {"ASPORT", std::to_string(server->port)}};
        std::map<std::string, std::string> stored = road;
        stored["UID"] = "anna";
        stored["PWD"] = "tajne";
        // The source names the driver by its file, as the logon's check of the driver reads it.
        odbc->add_dsn("sales", SQLGATE_DRIVER, stored);
    }
    // Every descriptor the driver opened for the kept connection (its host's pipes and
    // sockets) stays with it.
    static void keep_the_connections() {
        for (const auto& e : fs::directory_iterator("/proc/self/fd"))
            zt::keep_descriptor(std::stoi(e.path().filename().string()));
    }
    zt::TempDir dir;
    std::unique_ptr<simserver::Program> server;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

// A data source with its user and stored password completes without a dialog (no window is
// given, so none could be shown); the answer holds the keys and the password.  Two tables of
// that source and user share the logon: one connection, one host login on the server.
TEST_F(DriverLogon, StoredPasswordCompletesAndTablesOfOneSourceShareTheConnection) {
    if (zt::in_child()) {
        const std::string anna = "anna";
        const std::string* first = nullptr;
        ASSERT_EQ(LogonByDsn(nullptr, "sales", &anna, &first), kLogonDone);
        ASSERT_NE(first, nullptr);
        for (const char* key : {"DSN=sales;", "UID=anna;", "PWD=tajne;", "ASNAME=sales;",
                                "ASADDRESS=127.0.0.1;", "ASPORT="})
            EXPECT_NE(first->find(key), std::string::npos) << key;
        const std::string* second = nullptr;
        EXPECT_EQ(LogonByDsn(nullptr, "sales", &anna, &second), kLogonDone); // the next table
        EXPECT_EQ(second, first);
        EXPECT_EQ(LogonByDsn(nullptr, "sales", nullptr, &second), kLogonDone); // no user
        EXPECT_EQ(second, first);
        keep_the_connections();
        return;
    }
    const zt::ChildResult r = zt::rerun_in_child();
    EXPECT_TRUE(r.passed) << r.output;
    // The child's end ended the host's session, and with it the server.
    ASSERT_EQ(server->wait(), 0);
    EXPECT_EQ(count_lines(server->record, "host message 3101 size 31 flags 0x0044 UserName "
                                          "'anna'"),
              1);
    EXPECT_EQ(count_lines(server->record, "host message 1200"), 1);
}

} // namespace
} // namespace rptviewer
