// A whole session across processes, as users run it: the JDK's own `java` program starts the
// test terminal (the test classes, System.load of the built libwirelink.so), which logs in to
// the simulated server program's "jterm" scenario and answers the logic's session start with
// the put natives; the scenario's record shows what arrived, field by field.
#include "testing/simserver/program_testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a program to its end with its output in `output`; its exit status, or -1.
int run_program(std::vector<std::string> args, const std::string& output) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(JavaTerminalProgram, LogsInAndAnswersTheSessionStart) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's run time would have to be preloaded into java";
#endif
    simserver::Program sim("jterm", {});
    ASSERT_GT(sim.port, 0);
    const std::string output = sim.tmp.file("java.out");
    const int status =
        run_program({JAVA_PROGRAM, "-Xrs", "-cp", JTERM_CLASSES_JAR, "zorva.testing.TerminalProgram",
                     WIRELINK_LIBRARY, std::to_string(sim.port), "g", "app"},
                    output);
    EXPECT_EQ(status, 0) << read_file(output);
    EXPECT_NE(read_file(output).find("run returned"), std::string::npos) << read_file(output);
    EXPECT_EQ(sim.wait(), 0);

    std::vector<std::string> logins, replies, faults;
    std::istringstream record(read_file(sim.record));
    for (std::string l; std::getline(record, l);) {
        if (l.rfind("request 201 ", 0) == 0)
            logins.push_back(l);
        else if (l.rfind("terminal ", 0) == 0 || l == "exchange failed")
            replies.push_back(l);
        else if (l.rfind("violation ", 0) == 0)
            faults.push_back(l);
    }
    ASSERT_FALSE(logins.empty()) << read_file(sim.record);
    EXPECT_NE(logins.back().find(" group g application app "), std::string::npos) << logins.back();
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(replies,
              (std::vector<std::string>{
                  "terminal 1005 flags 0x0004 CacheInitiated=1 FontName=Font of ZORVA @12=1 "
                  "@16=2 @20=3 @24=4",
                  "terminal 1008 flags 0x0004 @8=7 @12=11 @16=12 @20=13 @24=14 @28=15 @32=16 "
                  "@36=-17 CacheInitiated=1 IsSSL=0 SSLValidDate=1 @43=-1 IsTiffLibrary=0",
                  // ClusterCaption "Kółko" in the system's own letters (Mazovia).
                  "terminal 1011 flags 0x0004 AppIdent=app ClusterIdent=cluster "
                  "ClusterCaption=K\\xA2\\x92ko ClusterGroup=g AsAddress=127.0.0.1 AsPort=8000 "
                  "AsCertPath= AppPar1=p1 AppPar2=p2 AppPar3=p3 AppPar4=p4 AppPar5=p5",
                  "terminal 1001 flags 0x0004 TerminalType=1 @12=1250 ComputerName=stacja1 "
                  "UserName=jan TermSysName=JAVA UserSID="}))
        << read_file(sim.record) << read_file(output);
}

} // namespace
