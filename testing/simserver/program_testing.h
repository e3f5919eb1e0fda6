// Test support: the simulated launcher as a program of its own (SIMSERVER_PROGRAM, given to a
// test binary by zorva_use_simserver), with its port file and record in a directory of its
// own.  Every wait is bounded; the destructor kills a program that is still running.
#pragma once

#include "testing/temp_dir.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace simserver {

struct Program {
    zt::TempDir tmp;
    std::string port_file = tmp.file("port"), record = tmp.file("record");
    pid_t pid = 0;
    int port = 0; // once it listens; 0 when it did not start

    // `extra`: further options as they stand ("--table", PATH).
    Program(const std::string& scenario, const std::vector<std::string>& params,
            const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {SIMSERVER_PROGRAM, "--scenario", scenario, "--port-file",
                                         port_file,         "--record",   record};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const std::string& p : params) {
            args.push_back("--param");
            args.push_back(p);
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, SIMSERVER_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0) {
            pid = 0;
            return;
        }
        for (int i = 0; i < 12000 && port == 0; ++i) {
            std::ifstream in(port_file);
            if (!(in >> port))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Waits (bounded) for the end; the exit status, or -1.
    int wait() {
        int status = 0;
        for (int i = 0; i < 12000 && pid; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    ~Program() {
        if (pid) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

} // namespace simserver
