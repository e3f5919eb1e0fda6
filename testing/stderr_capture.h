// Captures what the process writes to standard error (file descriptor 2) for the life of the
// object, into a file of the test's own temporary directory.
#pragma once

#include "testing/temp_dir.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace zt {

class StderrCapture {
  public:
    explicit StderrCapture(const TempDir& dir) : path_(dir.file("stderr.txt")) {
        std::fflush(stderr);
        saved_ = dup(2);
        int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { stop(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and returns everything written meanwhile.
    std::string stop() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            saved_ = -1;
        }
        return TempDir::read(path_);
    }

  private:
    std::string path_;
    int saved_ = -1;
};

} // namespace zt
