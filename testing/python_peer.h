// A test peer written in Python (testing/http_peer.py, testing/ftp_peer.py), started as a
// child process that prints its port on its first line of output; stopped when the object
// goes.  The test waits for that line, never for a time.  The interpreter is Debian's
// (/usr/bin/python3, whose packages hold pyftpdlib), else the first python3 on PATH.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace zt {

class PythonPeer {
  public:
    // Runs `python3 script args...` and reads its port.
    PythonPeer(const std::string& script, const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        std::vector<std::string> argv_s = {python, script};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, python, &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string line;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            port_ = std::stoi(line);
    }
    ~PythonPeer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace zt
