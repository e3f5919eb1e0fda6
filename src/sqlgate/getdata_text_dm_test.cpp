// Texts of the engine read through the real driver manager: a C application reads a Polish
// text column with SQLGetData in small pieces as SQL_C_CHAR (Windows-1250 on a connection with
// UTF8=0; UTF-8 with UTF8=1, the narrow applications' default), as SQL_C_WCHAR and as
// SQL_C_BINARY, and pyodbc reads the same column.  The expected bytes come from iconv applied to
// the UTF-8 original; the double serves the column's value in the driver's encoding.
#include "basekit/unicode.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* kOriginal = "Zażółć gęślą jaźń – cena 5€, „cytat” i ŹDŹBŁO";

std::string exmaz(const std::string& utf8) {
    std::string out(utf8.size() * 3 + 1, '\0');
    out.resize(UTF8_To_EX_MAZOVIA(out.data(), utf8.data(), static_cast<int32_t>(utf8.size())));
    return out;
}

std::string via_iconv(const std::string& utf8, const char* target) {
    iconv_t cd = iconv_open(target, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8, out(utf8.size() * 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << target;
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

class TextsThroughManager : public zt::TempDirTest {
  protected:
    void SetUp() override {
        odbc = std::make_unique<zt::OdbcEnv>(tmp.path());
        std::string out;
        ASSERT_TRUE(odbc->add_driver("Zorva test driver", SQLGATE_TESTDRV, {}, &out)) << out;
        scenario = tmp.write("scenario.txt", "prepare SELECT T FROM X => T 60 0\n"
                                             "row SELECT T FROM X => " +
                                                 exmaz(kOriginal) + "\n");
    }
    void TearDown() override { odbc.reset(); }
    int run(const std::vector<std::string>& argv, std::string* out) {
        return zt::run_program(argv, odbc->child_env({"SQLGATE_DOUBLE_SCENARIO=" + scenario}), "",
                               out);
    }
    // Reads the column in pieces; checks every call and gives the joined bytes in hex.
    std::string read(const std::string& connection, const char* kind, int piece,
                     const std::string& want) {
        std::string out;
        EXPECT_EQ(run({SQLGATE_GETDATA_CLIENT, connection, "SELECT T FROM X", kind,
                       std::to_string(piece)},
                      &out),
                  0)
            << out;
        std::istringstream lines(out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "execute rc=0");
        std::getline(lines, line);
        EXPECT_EQ(line, "fetch rc=0");
        int calls = 0;
        std::string joined;
        while (std::getline(lines, line)) {
            if (line.rfind("joined=", 0) == 0) {
                joined = line.substr(7);
                break;
            }
            ++calls;
            EXPECT_EQ(line.find("guard"), std::string::npos) << line;
            // Every cut is a warning 01004 with the length of the rest.
            if (line.find("rc=1 ") != std::string::npos)
                EXPECT_NE(line.find("state=01004"), std::string::npos) << line;
            else
                EXPECT_NE(line.find("rc=0 "), std::string::npos) << line;
        }
        EXPECT_GT(calls, 2) << out;
        EXPECT_EQ(joined, hex(want)) << out;
        return out;
    }
    std::string scenario;
    std::unique_ptr<zt::OdbcEnv> odbc;
};

const std::string kConnection = "DRIVER={Zorva test driver};UID=u;PWD=p;AS=1;ASNAME=a";

TEST_F(TextsThroughManager, WindowsUtf8AndUtf16InPieces) {
    const std::string ansi = via_iconv(kOriginal, "WINDOWS-1250");
    std::string out = read(kConnection + ";UTF8=0", "char", 5, ansi);
    // The first call reports the whole length, the rest the length from where it goes on.
    EXPECT_NE(out.find("getdata rc=1 ind=" + std::to_string(ansi.size()) + " state=01004"),
              std::string::npos)
        << out;
    read(kConnection + ";UTF8=1", "char", 5, via_iconv(kOriginal, "UTF-8"));
    read(kConnection, "wchar", 8, via_iconv(kOriginal, "UTF-16LE"));
    read(kConnection, "binary", 7, exmaz(kOriginal));
}

const char* kPyodbcScript = R"(
import sys, pyodbc
c = pyodbc.connect(sys.argv[1], autocommit=True)
if sys.argv[2] != '-':
    c.setdecoding(pyodbc.SQL_CHAR, encoding=sys.argv[2])
row = c.cursor().execute('SELECT T FROM X').fetchone()
sys.stdout.buffer.write(row[0].encode('utf-8') + b'\n')
c.close()
)";

TEST_F(TextsThroughManager, PyodbcReadsTheOriginal) {
    std::string out;
    // Debian's pyodbc belongs to the system interpreter.
    EXPECT_EQ(run({"/usr/bin/python3", "-c", kPyodbcScript, kConnection + ";UTF8=0", "cp1250"},
                  &out),
              0)
        << out;
    EXPECT_EQ(out, std::string(kOriginal) + "\n");
    EXPECT_EQ(run({"/usr/bin/python3", "-c", kPyodbcScript, kConnection + ";UTF8=1", "-"}, &out),
              0)
        << out;
    EXPECT_EQ(out, std::string(kOriginal) + "\n");
}

} // namespace
