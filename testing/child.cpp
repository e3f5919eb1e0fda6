#include "testing/child.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zt {

namespace {
constexpr const char* kChildVar = "ZORVA_TEST_CHILD";

std::string current_test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return "*";
    return std::string(info->test_suite_name()) + "." + info->name();
}
} // namespace

bool in_child() {
    const char* v = std::getenv(kChildVar);
    return v && *v;
}

std::string child_tag() {
    const char* v = std::getenv(kChildVar);
    return v ? v : "";
}

SpawnedChild::SpawnedChild(const std::vector<std::string>& env, const std::string& tag) {
    char out_tmpl[] = "/tmp/zorva-child-XXXXXX";
    int out_fd = mkstemp(out_tmpl);
    if (out_fd < 0) {
        ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
        return;
    }
    out_path_ = out_tmpl;

    std::string filter = "--gtest_filter=" + current_test_name();
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        ADD_FAILURE() << "readlink /proc/self/exe failed";
        close(out_fd);
        return;
    }
    exe[n] = 0;

    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "ZORVA_TEST_CHILD=", 17) != 0)
            envs.emplace_back(*e);
    }
    envs.push_back(std::string(kChildVar) + "=" + tag);
    for (const auto& e : env)
        envs.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string a0 = exe, a2 = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv = {a0.data(), filter.data(), a2.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    int rc = posix_spawn(&pid_, exe, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out_fd);
    if (rc != 0) {
        pid_ = -1;
        ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
    }
}

ChildResult SpawnedChild::wait() {
    ChildResult r;
    if (pid_ < 0 || waited_)
        return r;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    if (WIFEXITED(status))
        r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    std::ifstream in(out_path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    r.output = s.str();
    unlink(out_path_.c_str());
    // A filter that matched nothing also exits 0: insist that one test ran and passed.
    r.passed = r.exit_code == 0 && r.output.find("[  PASSED  ] 1 test") != std::string::npos;
    return r;
}

SpawnedChild::~SpawnedChild() {
    if (pid_ > 0 && !waited_) {
        kill(pid_, SIGKILL);
        wait();
    }
}

ChildResult rerun_in_child(const std::vector<std::string>& env, const std::string& tag) {
    SpawnedChild c(env, tag);
    return c.wait();
}

} // namespace zt
