// The README's way to an application server, run as it is written: the suite installed into a
// prefix of the test's own, the driver registered by the README's lines, its data source
// written from the README's example, and the README's isql, iusql and pyodbc lines run
// against the simulated server.  Only what cannot stand as written is changed: the prefix
// (/opt/zorva), the server's address and port (the simulated server's), and the password
// and the SQL typed at the prompts.
#include "testing/end_check.h"
#include "testing/odbc_env.h"
#include "testing/shell.h"
#include "testing/simserver/program_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr char kPrefix[] = "/opt/zorva";

// The indented code blocks of one README section, in order, without their indentation.
std::vector<std::string> section_blocks(const std::string& readme, const std::string& title) {
    std::vector<std::string> blocks;
    const std::size_t start = readme.find("\n## " + title + "\n");
    if (start == std::string::npos)
        return blocks;
    const std::size_t end = readme.find("\n## ", start + 1);
    std::istringstream in(readme.substr(start, end - start));
    std::string line, block, blank_run;
    bool in_block = false, after_blank = false;
    while (std::getline(in, line)) {
        const bool blank = line.find_first_not_of(' ') == std::string::npos;
        if (!blank && line.rfind("    ", 0) == 0 && (in_block || after_blank)) {
            block += (in_block ? blank_run : "") + line.substr(4) + "\n";
            blank_run.clear();
            in_block = true;
        } else if (blank) {
            if (in_block)
                blank_run += "\n";
        } else if (in_block) {
            blocks.push_back(block);
            block.clear();
            blank_run.clear();
            in_block = false;
        }
        after_blank = blank;
    }
    if (in_block)
        blocks.push_back(block);
    return blocks;
}

// The one block that `pick` chooses; "" (and a failure) when there is not exactly one.
template <class Pick>
std::string the_block(const std::vector<std::string>& blocks, const char* what, Pick pick) {
    std::string found;
    int n = 0;
    for (const std::string& b : blocks)
        if (pick(b)) {
            found = b;
            ++n;
        }
    EXPECT_EQ(n, 1) << what;
    return n == 1 ? found : "";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> lines_of(const std::string& block) {
    std::vector<std::string> out;
    std::istringstream in(block);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            out.push_back(l);
    return out;
}

// The text between the first `open` and the next `close` after it; "" when there is none.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t from = text.find(open);
    if (from == std::string::npos)
        return "";
    const std::size_t to = text.find(close, from + open.size());
    return to == std::string::npos ? "" : text.substr(from + open.size(), to - from - open.size());
}

// Whether a table that isql prints holds the row of these cells (padded with blanks).
bool row_shown(const std::string& out, const std::vector<std::string>& cells) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> got;
        std::istringstream parts(line);
        for (std::string cell; std::getline(parts, cell, '|');) {
            const std::size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            got.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
        }
        if (got.size() == cells.size() + 1 && got[0].empty() &&
            std::equal(cells.begin(), cells.end(), got.begin() + 1))
            return true;
    }
    return false;
}

class ReadmeConnecting : public zt::TempDirTest {
  protected:
    // The environment of a user's shell: nothing of unixODBC's set beforehand (the README's
    // lines set what they need); the sanitizer runtimes for a sanitized build's driver.
    std::vector<std::string> user_env() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("ODBCSYSINI=", 0) != 0 && entry.rfind("ODBCINI=", 0) != 0 &&
                entry.rfind("LD_PRELOAD=", 0) != 0)
                env.push_back(entry);
        }
        const std::string runtimes = zt::sanitizer_runtimes();
        if (!runtimes.empty()) {
            env.push_back("LD_PRELOAD=" + runtimes);
            env.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        return env;
    }
    int bash(const std::string& script, const std::string& input, std::string* out) const {
        return zt::run_program({"bash", "-c", "set -e\n" + script}, user_env(), input, out,
                               tmp.path());
    }
};

TEST_F(ReadmeConnecting, TheExampleRunsAsWritten) {
    const std::vector<std::string> blocks =
        section_blocks(zt::read_whole(ZORVA_README), "Connecting to an application server");
    ASSERT_FALSE(blocks.empty()) << "no section \"Connecting to an application server\"";
    const std::string shared =
        the_block(blocks, "the registration for every user", [](const std::string& b) {
            return b.find("drvsetup -i") != std::string::npos &&
                   b.find("sudo ") != std::string::npos;
        });
    const std::string registration =
        the_block(blocks, "the private registration", [](const std::string& b) {
            return b.find("drvsetup -i") != std::string::npos &&
                   b.find("export ODBCSYSINI=") != std::string::npos;
        });
    const std::string ini = the_block(blocks, "the data source", [](const std::string& b) {
        return b.rfind("[", 0) == 0 && b.find("\nDriver = ") != std::string::npos;
    });
    const std::string shells =
        the_block(blocks, "the isql and iusql lines",
                  [](const std::string& b) { return b.rfind("isql ", 0) == 0; });
    const std::string python = the_block(blocks, "the pyodbc lines", [](const std::string& b) {
        return b.find("import pyodbc") != std::string::npos ||
               b.find(", pyodbc") != std::string::npos;
    });
    const std::string no_contact = the_block(
        blocks, "the diagnostic", [](const std::string& b) { return b.rfind("[08S01]", 0) == 0; });
    ASSERT_FALSE(shared.empty() || registration.empty() || ini.empty() || shells.empty() ||
                 python.empty() || no_contact.empty());
    const std::vector<std::string> shell_lines = lines_of(shells);
    ASSERT_EQ(shell_lines.size(), 2u) << shells;
    EXPECT_EQ(shell_lines[1].rfind("iusql ", 0), 0u) << shells;

    // The data source's application, the SQL the pyodbc lines run (typed at isql's prompt too).
    const std::string application = between(ini, "\nASNAME = ", "\n");
    ASSERT_FALSE(application.empty()) << ini;
    const std::string query = between(python, "execute(\"", "\")");
    ASSERT_FALSE(query.empty()) << python;
    const std::string export_line = lines_of(registration).front();
    ASSERT_EQ(export_line.rfind("export ODBCSYSINI=", 0), 0u) << registration;
    // The registration for every user (root's, not run here) is the private one's last line.
    EXPECT_EQ(replace_all(shared, "sudo ", ""), lines_of(registration).back() + "\n");

    // The suite installed as the README's set-up installs it, into a prefix of the test's.
    const std::string prefix = tmp.file("prefix");
    std::string out;
    ASSERT_EQ(zt::run_program({CMAKE_COMMAND, "--install", ZORVA_BUILD_DIR, "--prefix", prefix},
                              user_env(), "", &out),
              0)
        << out;

    // The simulated server with the application and a table: one session for each program.
    simserver::Program server(
        "engine_road",
        {"model=" + tmp.write("model.txt", "table KONTRAH\n"
                                           "field NAZWA 27\n"
                                           "field MIASTO 27\n"
                                           "result select NAZWA,MIASTO from @\"KONTRAH\"\n"
                                           "column NAZWA 20\n"
                                           "column MIASTO 20\n"
                                           "row Alfa|Gdynia\n"
                                           "row Beta|Sopot\n"
                                           "end\n"),
         "log=" + tmp.file("engine.log"), "apps=" + application, "sessions=3"});
    ASSERT_NE(server.port, 0);
    std::string data_source = ini, readme_server, test_server;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"ASADDRESS", "127.0.0.1"},
                                     {"ASPORT", std::to_string(server.port)}}) {
        const std::string given = between(data_source, "\n" + key + " = ", "\n");
        ASSERT_FALSE(given.empty()) << key << " in\n" << ini;
        readme_server += (readme_server.empty() ? "" : ":") + given;
        test_server += (test_server.empty() ? "" : ":") + value;
        data_source = replace_all(data_source, "\n" + key + " = " + given + "\n",
                                  "\n" + key + " = " + value + "\n");
    }

    // Registering, then the data source where the README puts it.
    ASSERT_EQ(bash(replace_all(registration, kPrefix, prefix) +
                       "cat > \"$ODBCSYSINI/odbc.ini\" <<'ZORVA_INI'\n" + data_source +
                       "ZORVA_INI\n",
                   "", &out),
              0)
        << out;
    ASSERT_EQ(bash(export_line + "\ncat \"$ODBCSYSINI/odbcinst.ini\"\n", "", &out), 0) << out;
    EXPECT_NE(out.find("[ZorvaBASE]\nDriver=" + prefix + "/lib/libsqlgate.so\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[ZorvaBASE_UTF-8]\nDriver=" + prefix + "/lib/libsqlfacade.so\n"),
              std::string::npos)
        << out;

    // isql and iusql, with the SQL typed at their prompt.
    for (const std::string& line : shell_lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(bash(export_line + "\n" + line + "\n", query + "\nquit\n", &out), 0) << out;
        EXPECT_NE(out.find("Connected!"), std::string::npos) << out;
        EXPECT_TRUE(row_shown(out, {"Alfa", "Gdynia"})) << out;
        EXPECT_TRUE(row_shown(out, {"Beta", "Sopot"})) << out;
        EXPECT_NE(out.find("2 rows fetched"), std::string::npos) << out;
        // The warning the README calls harmless comes from iusql only.
        EXPECT_EQ(out.find("Driver does not support the requested version") != std::string::npos,
                  line.rfind("iusql ", 0) == 0)
            << out;
    }
    // The pyodbc lines, with the password typed where they ask for it.
    // (Its standard error holds the warning that the password is read without a terminal.)
    const std::string script = tmp.write("connect.py", python);
    EXPECT_EQ(bash(export_line + "\n/usr/bin/python3 '" + script + "' 2>'" +
                       tmp.file("python.err") + "'\n",
                   "tajne\n", &out),
              0)
        << out << zt::read_whole(tmp.file("python.err"));
    EXPECT_EQ(out, "Alfa Gdynia\nBeta Sopot\n") << zt::read_whole(tmp.file("python.err"));
    ASSERT_EQ(server.wait(), 0);

    // With the server gone, the diagnostic the README shows, word for word (with the server's
    // address and port in place of the README's).
    EXPECT_NE(bash(export_line + "\n" + shell_lines[0] + "\n", query + "\nquit\n", &out), 0);
    const std::string diagnostic = lines_of(no_contact).front();
    EXPECT_NE(diagnostic.find("(" + readme_server + ")"), std::string::npos) << diagnostic;
    EXPECT_NE(out.find(replace_all(diagnostic, readme_server, test_server) + "\n"),
              std::string::npos)
        << out;
}

} // namespace
