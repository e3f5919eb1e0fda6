// Parameters through the real driver manager: a C application binds input, input-output and
// output parameters and sends data at execution in pieces; the double's record shows the texts
// the engine would receive.
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ParamsThroughManager, BindExecuteAndDataAtExecution) {
    zt::TempDir tmp;
    zt::OdbcEnv odbc(tmp.path());
    std::string out;
    ASSERT_TRUE(odbc.add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
    const std::string record = tmp.file("record.txt");
    const std::string scenario = tmp.write(
        "scenario.txt", "record " + record +
                            "\n"
                            "prepare CALL P(?,?,?) => \n"
                            "markers CALL P(?,?,?) => 10 in A -; 10 out B -; -5 out C -\n"
                            "outvalue 1 => ABCDEFGH\n"
                            "outvalue 2 => 42\n"
                            "prepare SELECT * FROM T WHERE A=? AND B=? AND C=? => A 10 0\n"
                            "markers SELECT * FROM T WHERE A=? AND B=? AND C=? => 20 in - -; -5 in "
                            "- -; 10 in - -\n");
    const int code =
        zt::run_program({SQLGATE_PARAM_CLIENT, "DRIVER={Zorva test driver};UID=u;"
                                               "PWD=p;AS=1;ASNAME=a"},
                        odbc.child_env({"SQLGATE_DOUBLE_SCENARIO=" + scenario}), "", &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "connect rc=0 state=\n"
                   "prepare rc=0 state=\n"
                   "params rc=0 count=3\n"
                   "bind rc=0 state=\n"
                   "execute rc=1 state=01004\n"
                   "inout=ABCDE length=5 out=42 length=4\n"
                   "execdirect rc=99 state=\n"
                   "paramdata rc=99 state=\n"
                   "token=first\n"
                   "paramdata rc=99 state=\n"
                   "token=third\n"
                   "putdata rc=0 state=\n"
                   "paramdata rc=0 state=\n");
    std::vector<std::string> traffic;
    std::ifstream in(record);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("Param ", 0) == 0 || l.rfind("Output ", 0) == 0)
            traffic.push_back(l);
    EXPECT_EQ(traffic, (std::vector<std::string>{
                           "Param 0 type=10 word=0x40000007 text='wejscie'",
                           "Param 1 type=10 word=0x40000003 text='abc'",
                           "Param 2 type=-5 word=0x20000000 text=~~",
                           "Output 1 ABCDEFGH -> 0x0",
                           "Output 2 42 -> 0x0",
                           "Param 0 type=20 word=0x8000000",
                           "Param 0 type=20 word=0x4000000b text='Ala ma kota'",
                           "Param 1 type=-5 word=0x1 text=7",
                           "Param 2 type=10 word=0x8000000",
                           "Param 2 type=10 word=0x40000004 text='1234'",
                       }));
}

} // namespace
