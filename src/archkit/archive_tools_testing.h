// Test support: running the independent archive tools (Python's zipfile, Info-ZIP zip and
// unzip, 7zz) that make and check the archives of the zip tests.  A missing tool fails the
// test that needs it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace archtest {

struct Run {
    int status = -1;    // exit status, -1 when it did not exit normally
    std::string output; // standard output and standard error
};

// Runs a shell command line (tests only); standard error joins the output.
inline Run run(const std::string& command) {
    Run r;
    std::string cmd = "(" + command + ") 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Fails the current test when `tool` is not on PATH.
inline bool have_tool(const std::string& tool) {
    if (run("command -v " + tool).status == 0)
        return true;
    ADD_FAILURE() << "tool not installed: " << tool << " (scripts/install-deps)";
    return false;
}

// Runs a Python script (given as text) with arguments; fails the test when it fails.
inline Run python(const std::string& script, const std::string& args = "") {
    Run r = run("python3 -c " + quote(script) + " " + args);
    EXPECT_EQ(r.status, 0) << r.output;
    return r;
}

// Runs a command in `dir`; fails the test when it does not exit 0.
inline Run must(const std::string& dir, const std::string& command) {
    Run r = run("cd " + quote(dir) + " && " + command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.output;
    return r;
}

} // namespace archtest
