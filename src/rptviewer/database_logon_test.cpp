// Table logons through unixODBC against a stand-in of the suite's driver: the SQLite ODBC
// driver registered under the suite driver's file name, so that the logon takes it for its own
// and the driver manager's trace shows every call that reaches it.
#include "rptviewer/database_logon.h"

#include "testing/end_check.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace rptviewer {
namespace {

namespace fs = std::filesystem;

constexpr char kSqlite[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class DatabaseLogon : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string gate = dir_.file("libsqlgate.so");
        ASSERT_EQ(::symlink(kSqlite, gate.c_str()), 0);
        // One trace for the process: the driver manager reads its trace settings once.
        trace_ = zt::binary_temp_dir() + "/odbc-trace.log";
        dir_.write("odbcinst.ini", "[ODBC]\nTrace=Yes\nTraceFile=" + trace_ + "\n");
        std::string deep = dir_.path();
        for (int i = 0; i < 6; ++i) {
            deep += "/" + std::string(200, 'd');
            fs::create_directory(deep);
        }
        dir_.write("odbc.ini", "[gate]\nDriver=" + gate + "\nDatabase=" + dir_.file("a.db") +
                                   "\n[GATE]\nDriver=" + gate + "\nDatabase=" + dir_.file("b.db") +
                                   "\n[lite]\nDriver=" + std::string(kSqlite) + "\nDatabase=" +
                                   dir_.file("c.db") + "\n[long]\nDriver=" + gate +
                                   "\nDatabase=" + deep + "/x.db\n");
        setenv("ODBCSYSINI", dir_.path().c_str(), 1);
        setenv("ODBCINI", dir_.file("odbc.ini").c_str(), 1);
    }
    // The connections of successful logons stay open on purpose.
    static void keep_open_databases() {
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = fs::read_symlink(e.path(), ec).string();
            if (!ec && target.find(".db") != std::string::npos)
                zt::keep_descriptor(std::stoi(e.path().filename().string()));
        }
    }
    std::string trace() {
        std::error_code ec;
        return fs::exists(trace_, ec) ? zt::TempDir::read(trace_) : std::string();
    }
    zt::TempDir dir_;
    std::string trace_;
};

TEST_F(DatabaseLogon, OneConnectionPerSourceAndUserKeptForTheProcess) {
    const std::string ann = "ann", bob = "bob";
    const std::string* first = nullptr;
    ASSERT_EQ(LogonByDsn(nullptr, "gate", &ann, &first), kLogonDone);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->find("DSN=gate;"), std::string::npos) << *first;
    EXPECT_NE(first->find("a.db"), std::string::npos) << *first;
    const std::size_t connects = count_of(trace(), "SQLDriverConnect");
    EXPECT_GE(connects, 1u);

    const std::string* again = nullptr;
    EXPECT_EQ(LogonByDsn(nullptr, "gate", &ann, &again), kLogonDone);
    EXPECT_EQ(again, first);
    EXPECT_EQ(LogonByDsn(nullptr, "gate", nullptr, &again), kLogonDone); // any user
    EXPECT_EQ(again, first);
    EXPECT_EQ(count_of(trace(), "SQLDriverConnect"), connects);

    // Another user, and a name in other letter case: logons of their own.
    EXPECT_EQ(LogonByDsn(nullptr, "gate", &bob, &again), kLogonDone);
    EXPECT_NE(again, first);
    EXPECT_EQ(LogonByDsn(nullptr, "GATE", &ann, &again), kLogonDone);
    EXPECT_NE(again, first);
    EXPECT_GT(count_of(trace(), "SQLDriverConnect"), connects);
    keep_open_databases();
}

TEST_F(DatabaseLogon, OtherDriversAndRefusedNamesAreLeftAlone) {
    const std::string* out = nullptr;
    const std::size_t handles = count_of(trace(), "SQLAllocHandle");
    EXPECT_EQ(LogonByDsn(nullptr, "lite", nullptr, &out), kLogonNotOurs);
    EXPECT_EQ(LogonByDsn(nullptr, "nosuch", nullptr, &out), kLogonNotOurs);
    const std::string evil = "x;DRIVER=/tmp/evil.so";
    EXPECT_EQ(LogonByDsn(nullptr, evil, nullptr, &out), kLogonNotOurs);
    EXPECT_EQ(count_of(trace(), "SQLAllocHandle"), handles); // no handle allocated
}

TEST_F(DatabaseLogon, AnAnswerThatDoesNotFitFailsAndIsNotKept) {
    const std::string* out = nullptr;
    EXPECT_EQ(LogonByDsn(nullptr, "long", nullptr, &out), kLogonFailed);
    const std::size_t connects = count_of(trace(), "SQLDriverConnect");
    EXPECT_EQ(LogonByDsn(nullptr, "long", nullptr, &out), kLogonFailed); // tried again
    EXPECT_GT(count_of(trace(), "SQLDriverConnect"), connects);
}

TEST_F(DatabaseLogon, FileDataSources) {
    const std::string* out = nullptr;
    std::string other = dir_.write("other.dsn", "[ODBC]\nDRIVER=ZorvaBASE_20_32\n");
    EXPECT_EQ(LogonByFileDsn(nullptr, other, nullptr, &out), kLogonNotOurs);
    // A file that cannot be read is tried all the same (and the driver manager fails it).
    const std::size_t connects = count_of(trace(), "SQLDriverConnect");
    EXPECT_EQ(LogonByFileDsn(nullptr, dir_.file("missing.dsn"), nullptr, &out), kLogonFailed);
    EXPECT_GT(count_of(trace(), "SQLDriverConnect"), connects);
}

} // namespace
} // namespace rptviewer
