// Results through the real driver manager as users meet them: isql and iusql print a result of
// a Polish text, a number and a NULL exactly as the expected files say, and pyodbc reads rows,
// long texts in pieces, NULLs and the description.
#include "sqlgate/diag_testing.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

class FetchThroughManager : public zt::TempDirTest {
  protected:
    void SetUp() override {
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
        odbc->add_dsn("sales", "Zorva test driver", {{"AS", "1"}, {"ASNAME", "sales"}});
        const std::string q = "SELECT * FROM K";
        std::string memo;
        for (int i = 0; i < 10000; ++i)
            memo += static_cast<char>('a' + i % 26);
        scenario = tmp.write(
            "scenario.txt",
            "prepare " + q + " => NAZWA 12 0; ILOSC -5 0; UWAGI 20 0\n" + "row " + q + " => " +
                diag_test::exmaz("Żółć gęślą") + "|15|\\N\n" + "row " + q + " => Abc|-3|x\n" +
                "prepare SELECT MEMO FROM M => MEMO 12000 0\nrow SELECT MEMO FROM M => " + memo +
                "\n");
    }
    int run(const std::vector<std::string>& argv, const std::string& input, std::string* out) {
        auto env = odbc->child_env({"SQLGATE_DOUBLE_SCENARIO=" + scenario});
        // Under the sanitizer build, iusql's own copy of a buffer onto itself is not the
        // driver's to answer for.
        if (argv[0] == "iusql")
            for (auto& e : env)
                if (e.rfind("ASAN_OPTIONS=", 0) == 0)
                    e += ":replace_str=0:intercept_strlen=0:intercept_strchr=0:intercept_strndup=0";
        return zt::run_program(argv, env, input, out);
    }
    std::unique_ptr<zt::OdbcEnv> odbc;
    std::string scenario;
};

TEST_F(FetchThroughManager, IsqlAndIusqlPrintTheResult) {
    for (const char* tool : {"isql", "iusql"}) {
        std::string out;
        EXPECT_EQ(run({tool, "-b", "sales", "u", "p"}, "SELECT * FROM K\n", &out), 0) << out;
        EXPECT_EQ(out, slurp(std::string(SQLGATE_REGRESS_DIR) + "/" + tool + ".expected")) << tool;
    }
}

TEST_F(FetchThroughManager, PyodbcReadsRowsPiecesNullsAndTheDescription) {
    const std::string script = tmp.write("read.py", R"(
import pyodbc
c = pyodbc.connect('DSN=sales;UID=u;PWD=p', autocommit=True)
cur = c.cursor()
cur.execute('SELECT * FROM K')
print([(d[0], d[1].__name__, d[3]) for d in cur.description])
print(cur.fetchmany(1))
print(cur.fetchall())
cur.execute('SELECT * FROM K')
print(cur.fetchall())
cur.execute('SELECT MEMO FROM M')
memo = cur.fetchone()[0]
print(len(memo), memo == ''.join(chr(97 + i % 26) for i in range(10000)))
c.close()
)");
    std::string out;
    EXPECT_EQ(run({"/usr/bin/python3", script}, "", &out), 0) << out;
    EXPECT_EQ(out, "[('NAZWA', 'str', 12), ('ILOSC', 'int', 11), ('UWAGI', 'str', 20)]\n"
                   "[('Żółć gęślą', 15, None)]\n"
                   "[('Abc', -3, 'x')]\n"
                   "[('Żółć gęślą', 15, None), ('Abc', -3, 'x')]\n"
                   "10000 True\n");
}

} // namespace
