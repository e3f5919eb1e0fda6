// The regression sequences: each runs in the regression client through the real driver manager
// against the test driver, and its output must equal the expected file kept beside it.
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class RegressionSequence : public testing::TestWithParam<const char*> {};

TEST_P(RegressionSequence, MatchesItsExpectedOutput) {
    const std::string name = GetParam();
    const std::string dir = SQLGATE_REGRESS_DIR;
    zt::TempDir tmp;
    zt::OdbcEnv odbc(tmp.path());
    std::string out;
    ASSERT_TRUE(odbc.add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
    odbc.add_dsn("sales", "Zorva test driver", {{"AS", "1"}, {"ASNAME", "sales"}});
    const int code = zt::run_program(
        {SQLGATE_REGRESS_CLIENT, name, "DSN=sales;UID=u;PWD=p"},
        odbc.child_env({"SQLGATE_DOUBLE_SCENARIO=" + dir + "/" + name + ".scenario"}), "", &out);
    EXPECT_EQ(code, 0) << out;
    const std::string expected = slurp(dir + "/" + name + ".expected");
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(out, expected);
    // No sequence lets a password out, the window layer's unattended line included.
    EXPECT_EQ(out.find("sekret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Odbc, RegressionSequence,
                         testing::Values("fetch", "truncation", "getdata", "describe",
                                         "descriptors", "prompt"));

} // namespace
