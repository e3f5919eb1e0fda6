// Information and attributes as real applications meet them through unixODBC: iusql (an ODBC 2
// application in the wide form) and pyodbc.
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class AttrsThroughManager : public zt::TempDirTest {
  protected:
    void SetUp() override {
        record = tmp.file("record.txt");
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
        const std::string dsn = tmp.write("dsn.ini", "[sales]\nDriver = Zorva test driver\n"
                                                     "AS = 1\nASNAME = sales\n");
        ASSERT_EQ(zt::run_program({"odbcinst", "-i", "-s", "-f", dsn}, odbc->child_env(), "", &out),
                  0)
            << out;
        scenario = tmp.write("scenario.txt", "record " + record +
                                                 "\neval user(11)+','+user(10) => 7.3,anna\n");
    }
    void TearDown() override { odbc.reset(); }
    int run(const std::vector<std::string>& argv, std::string* out, const std::string& input = "") {
        return zt::run_program(argv, odbc->child_env({"SQLGATE_DOUBLE_SCENARIO=" + scenario}),
                               input, out);
    }
    std::string record, scenario;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

TEST_F(AttrsThroughManager, IusqlConnectsAndTheManagerWarnsOfTheVersion) {
    std::string out;
    EXPECT_EQ(run({"iusql", "-v", "sales", "anna", "p"}, &out), 0) << out;
    EXPECT_NE(out.find("Connected!"), std::string::npos) << out;
    // The manager asked for ODBC 2 and reads back 3.
    EXPECT_NE(out.find("Driver does not support the requested version"), std::string::npos)
        << out;
    std::ifstream in(record);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(all.find("EngineContextOpen user=anna share=1 prompt=0"), std::string::npos) << all;
}

const char* kPyodbcScript = R"(
import sys, pyodbc
autocommit = sys.argv[1] == '1'
try:
    c = pyodbc.connect('DSN=sales;UID=anna;PWD=p', autocommit=autocommit)
except pyodbc.Error as e:
    print('error', e.args[0], e.args[1])
    sys.exit(0)
for name in ('SQL_DRIVER_NAME', 'SQL_DRIVER_VER', 'SQL_DBMS_NAME', 'SQL_DRIVER_ODBC_VER',
             'SQL_DBMS_VER', 'SQL_DATA_SOURCE_NAME', 'SQL_MAX_IDENTIFIER_LEN'):
    print(name, c.getinfo(getattr(pyodbc, name)))
c.close()
)";

TEST_F(AttrsThroughManager, PyodbcReadsTheDriversInformation) {
    std::string out;
    // Debian's pyodbc belongs to the system interpreter.
    EXPECT_EQ(run({"/usr/bin/python3", "-c", kPyodbcScript, "1"}, &out), 0) << out;
    for (const char* line : {"SQL_DRIVER_NAME libsqlgate.so\n", "SQL_DRIVER_VER 120.37.20.32\n",
                             "SQL_DBMS_NAME ZorvaBASE\n", "SQL_DRIVER_ODBC_VER 03.52\n",
                             "SQL_DBMS_VER 7.3,anna\n", "SQL_DATA_SOURCE_NAME sales\n",
                             "SQL_MAX_IDENTIFIER_LEN 8\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

TEST_F(AttrsThroughManager, PyodbcWithoutAutocommitIsRefused) {
    std::string out;
    EXPECT_EQ(run({"/usr/bin/python3", "-c", kPyodbcScript, "0"}, &out), 0) << out;
    EXPECT_EQ(out.rfind("error HYC00", 0), 0u) << out;
}

} // namespace
