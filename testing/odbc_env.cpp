// A private unixODBC configuration for tests; see odbc_env.h.
#include "testing/odbc_env.h"
#include "testing/program_run.h"

#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zt {

namespace {

void write_file(const std::string& path, const std::string& text, bool append) {
    std::ofstream f(path, append ? std::ios::app : std::ios::trunc);
    f << text;
}

std::string section(const std::string& name, const std::map<std::string, std::string>& keys) {
    std::ostringstream s;
    s << "[" << name << "]\n";
    for (const auto& [k, v] : keys)
        s << k << " = " << v << "\n";
    s << "\n";
    return s.str();
}

int collect_runtime(dl_phdr_info* info, size_t, void* data) {
    if (!info->dlpi_name)
        return 0;
    const std::string name = info->dlpi_name;
    const auto slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.rfind("libasan.so", 0) == 0 || base.rfind("libubsan.so", 0) == 0) {
        auto* out = static_cast<std::string*>(data);
        if (!out->empty())
            *out += ":";
        *out += name;
    }
    return 0;
}

} // namespace

std::string sanitizer_runtimes() {
    std::string out;
    dl_iterate_phdr(collect_runtime, &out);
    return out;
}

OdbcEnv::OdbcEnv(const std::string& dir) : dir_(dir) {
    write_file(odbcinst_ini(), "", false);
    write_file(odbc_ini(), "", false);
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"ODBCSYSINI", dir_}, {"ODBCINI", odbc_ini()}}) {
        const char* old = getenv(name.c_str());
        saved_.push_back({name, old != nullptr, old ? old : ""});
        setenv(name.c_str(), value.c_str(), 1);
    }
}

OdbcEnv::~OdbcEnv() {
    for (const auto& s : saved_) {
        if (s.had)
            setenv(s.name.c_str(), s.value.c_str(), 1);
        else
            unsetenv(s.name.c_str());
    }
}

bool OdbcEnv::add_driver(const std::string& name, const std::string& library,
                         const std::map<std::string, std::string>& keys, std::string* output) {
    auto all = keys;
    all["Driver"] = library;
    all["Description"] = name;
    const std::string tmpl = dir_ + "/driver-" + std::to_string(getpid()) + ".tmpl";
    write_file(tmpl, section(name, all), false);
    std::string out;
    const int rc = run_program({"odbcinst", "-i", "-d", "-f", tmpl}, child_env(), "", &out);
    unlink(tmpl.c_str());
    if (output)
        *output = out;
    return rc == 0;
}

void OdbcEnv::add_dsn(const std::string& name, const std::string& driver,
                      const std::map<std::string, std::string>& keys) {
    auto all = keys;
    all["Driver"] = driver;
    write_file(odbc_ini(), section(name, all), true);
}

std::vector<std::string> OdbcEnv::child_env(const std::vector<std::string>& extra) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ODBCSYSINI=", 0) == 0 || entry.rfind("ODBCINI=", 0) == 0 ||
            entry.rfind("LD_PRELOAD=", 0) == 0 ||
            (entry.rfind("ASAN_OPTIONS=", 0) == 0 && !sanitizer_runtimes().empty()))
            continue;
        env.push_back(entry);
    }
    env.push_back("ODBCSYSINI=" + dir_);
    env.push_back("ODBCINI=" + odbc_ini());
    const std::string runtimes = sanitizer_runtimes();
    if (!runtimes.empty()) {
        env.push_back("LD_PRELOAD=" + runtimes);
        // The tools themselves are not built for leak checking; the driver's leaks are the
        // in-process tests' concern.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& input, std::string* out, const std::string& dir) {
    std::string base = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string in_name = base + "/odbc-in-XXXXXX", out_name = base + "/odbc-out-XXXXXX";
    std::vector<char> in_buf(in_name.begin(), in_name.end()),
        out_buf(out_name.begin(), out_name.end());
    in_buf.push_back(0);
    out_buf.push_back(0);
    const int in_fd = mkstemp(in_buf.data());
    const int out_fd = mkstemp(out_buf.data());
    if (in_fd < 0 || out_fd < 0)
        return -1;
    if (!input.empty() && write(in_fd, input.data(), input.size()) < 0)
        return -1;
    lseek(in_fd, 0, SEEK_SET);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> args = zt::c_strings(argv), envp = zt::c_strings(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in_fd);
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    std::ifstream f(out_buf.data());
    std::stringstream ss;
    ss << f.rdbuf();
    if (out)
        *out = ss.str();
    close(out_fd);
    unlink(in_buf.data());
    unlink(out_buf.data());
    if (rc != 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace zt
