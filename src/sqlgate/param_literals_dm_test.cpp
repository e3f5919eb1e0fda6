// Parameter values as engine literals through the real driver manager: a C application binds
// one parameter of each C type, and pyodbc binds its own kinds of values; the double's record
// shows the literal each marker received.
#include "basekit/unicode.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string exmaz(const std::string& utf8) {
    std::string out(utf8.size() * 3 + 1, '\0');
    out.resize(UTF8_To_EX_MAZOVIA(out.data(), utf8.data(), static_cast<int32_t>(utf8.size())));
    return out;
}

// The statements the applications prepare, each with one marker of an engine type.
const char* kScenarioStatements =
    "prepare SELECT * FROM T WHERE NAME=? => A 10 0\n"
    "markers SELECT * FROM T WHERE NAME=? => 20 in - -\n"
    "prepare SELECT * FROM T WHERE ID=? => A 10 0\n"
    "markers SELECT * FROM T WHERE ID=? => -5 in - -\n"
    "prepare SELECT * FROM T WHERE PRICE=? => A 10 0\n"
    "markers SELECT * FROM T WHERE PRICE=? => -6 in - -\n"
    "prepare SELECT * FROM T WHERE DAY=? => A 10 0\n"
    "markers SELECT * FROM T WHERE DAY=? => -8 in - -\n"
    "prepare SELECT * FROM T WHERE AT=? => A 10 0\n"
    "markers SELECT * FROM T WHERE AT=? => -9 in - -\n";

class ParamLiteralsThroughManager : public zt::TempDirTest {
  protected:
    void SetUp() override {
        record = tmp.file("record.txt");
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
        scenario = tmp.write("scenario.txt", "record " + record + "\n" + kScenarioStatements);
    }
    void TearDown() override { odbc.reset(); }
    int run(const std::vector<std::string>& argv, std::string* out) {
        return zt::run_program(argv, odbc->child_env({"SQLGATE_DOUBLE_SCENARIO=" + scenario}), "",
                               out);
    }
    std::vector<std::string> params() {
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("Param ", 0) == 0)
                lines.push_back(l);
        return lines;
    }
    std::string record, scenario;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

TEST_F(ParamLiteralsThroughManager, EveryCTypeOfACApplication) {
    std::string out;
    ASSERT_EQ(run({SQLGATE_PARAM_TYPES_CLIENT, "DRIVER={Zorva test driver};UID=u;PWD=p;AS=1;"
                                               "ASNAME=a"},
                  &out),
              0)
        << out;
    EXPECT_EQ(out, "connect rc=0\n"
                   "char bind rc=0 state= execute rc=0 state=\n"
                   "wchar bind rc=0 state= execute rc=0 state=\n"
                   "char for an integer bind rc=0 state= execute rc=-1 state=22018\n"
                   "char declared integer bind rc=0 state= execute rc=0 state=\n"
                   "long bind rc=0 state= execute rc=0 state=\n"
                   "long as text bind rc=0 state= execute rc=0 state=\n"
                   "short bind rc=0 state= execute rc=0 state=\n"
                   "tinyint bind rc=0 state= execute rc=0 state=\n"
                   "utinyint bind rc=0 state= execute rc=0 state=\n"
                   "ushort bind rc=0 state= execute rc=0 state=\n"
                   "ulong bind rc=0 state= execute rc=0 state=\n"
                   "bit bind rc=0 state= execute rc=0 state=\n"
                   "double bind rc=0 state= execute rc=0 state=\n"
                   "double 100 bind rc=0 state= execute rc=0 state=\n"
                   "float bind rc=0 state= execute rc=0 state=\n"
                   "date bind rc=0 state= execute rc=0 state=\n"
                   "date month 13 bind rc=0 state= execute rc=-1 state=22007\n"
                   "null date bind rc=0 state= execute rc=0 state=\n"
                   "time bind rc=0 state= execute rc=0 state=\n"
                   "time as text bind rc=0 state= execute rc=0 state=\n"
                   "timestamp bind rc=0 state= execute rc=0 state=\n"
                   "interval bind rc=0 state= execute rc=0 state=\n"
                   "null char bind rc=0 state= execute rc=0 state=\n"
                   "null char for an integer bind rc=0 state= execute rc=0 state=\n"
                   "numeric bind rc=-1 state=HYC00\n"
                   "binary bind rc=-1 state=HYC00\n");
    EXPECT_EQ(params(), (std::vector<std::string>{
                            "Param 0 type=20 word=0x4000000b text='O\\'Brien\\\\x'",
                            "Param 0 type=20 word=0x40000006 text='" + exmaz("zażółć") + "'",
                            "Param 0 type=-5 word=0x80000000",
                            "Param 0 type=20 word=0x2 text=12",
                            "Param 0 type=-5 word=0x2 text=-5",
                            "Param 0 type=20 word=0x40000002 text='-5'",
                            "Param 0 type=-5 word=0x6 text=-32768",
                            "Param 0 type=-5 word=0x2 text=-7",
                            "Param 0 type=-5 word=0x3 text=200",
                            "Param 0 type=-5 word=0x5 text=65535",
                            "Param 0 type=-6 word=0xa text=4000000000",
                            "Param 0 type=-5 word=0x1 text=1",
                            "Param 0 type=-6 word=0x5 text=0.250",
                            "Param 0 type=-6 word=0x5 text=100.0",
                            "Param 0 type=-6 word=0x4 text=1.50",
                            "Param 0 type=-8 word=0xf text=date(2024,1,31)",
                            "Param 0 type=-8 word=0x80000000",
                            "Param 0 type=-8 word=0xb text=date(0,0,0)",
                            "Param 0 type=-9 word=0xe text=time(10,20,30)",
                            "Param 0 type=20 word=0x40000008 text='10:20:30'",
                            "Param 0 type=-8 word=0xf text=date(2024,1,31)",
                            "Param 0 type=-9 word=0xf text=time(-1,-30,-0)",
                            "Param 0 type=20 word=0x40000000 text=''",
                            "Param 0 type=-5 word=0x1 text=0",
                        }));
}

const char* kPyodbcScript = R"(
import datetime, sys, pyodbc
c = pyodbc.connect('DRIVER={Zorva test driver};UID=u;PWD=p;AS=1;ASNAME=a', autocommit=True)
cur = c.cursor()
cases = [
    ('str', 'SELECT * FROM T WHERE NAME=?', "zażółć 'x'"),
    ('int', 'SELECT * FROM T WHERE ID=?', -42),
    ('float', 'SELECT * FROM T WHERE PRICE=?', 0.5),
    ('date', 'SELECT * FROM T WHERE DAY=?', datetime.date(2024, 2, 29)),
    ('time', 'SELECT * FROM T WHERE AT=?', datetime.time(7, 5, 3)),
    ('none', 'SELECT * FROM T WHERE NAME=?', None),
    ('bigint', 'SELECT * FROM T WHERE ID=?', 2 ** 40),
]
for name, sql, value in cases:
    try:
        cur.execute(sql, value)
        cur.close()
        cur = c.cursor()
        print(name, 'ok')
    except pyodbc.Error as e:
        print(name, 'error', e.args[0])
        cur = c.cursor()
c.close()
)";

TEST_F(ParamLiteralsThroughManager, PyodbcValues) {
    std::string out;
    // Debian's pyodbc belongs to the system interpreter.
    ASSERT_EQ(run({"/usr/bin/python3", "-c", kPyodbcScript}, &out), 0) << out;
    // Each value reached the engine; what pyodbc asks after the execution may not be there yet.
    for (const char* name : {"str", "int", "float", "date", "time", "none"}) {
        const std::string n = std::string(name) + " ";
        EXPECT_TRUE(out.find(n + "ok\n") != std::string::npos ||
                    out.find(n + "error IM001\n") != std::string::npos)
            << name << "\n"
            << out;
    }
    // An int beyond 32 bits is bound as SQL_BIGINT, which has no engine form.
    EXPECT_NE(out.find("bigint error HYC00\n"), std::string::npos) << out;
    EXPECT_EQ(params(), (std::vector<std::string>{
                            "Param 0 type=20 word=0x4000000c text='" + exmaz("zażółć \\'x\\'") +
                                "'",
                            "Param 0 type=-5 word=0x3 text=-42",
                            "Param 0 type=-6 word=0x4 text=0.50",
                            "Param 0 type=-8 word=0xf text=date(2024,2,29)",
                            "Param 0 type=-9 word=0xb text=time(7,5,3)",
                            "Param 0 type=20 word=0x40000000 text=''",
                        }));
}

} // namespace
