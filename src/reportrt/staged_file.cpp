// Staged export files.
#include "reportrt/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace reportrt {

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!staging_.empty()) {
        ::unlink(staging_.c_str());
        staging_.clear();
    }
}

bool StagedFile::open(const std::string& target, std::string& error) {
    discard();
    target_ = target;
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        error = "The export file name names a directory.";
        return false;
    }
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(rd()));
        std::string name = dir + "." + base + suffix + ".part";
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            staging_ = name;
            return true;
        }
        if (errno != EEXIST) {
            error = "The export file cannot be created: " + std::string(std::strerror(errno)) + ".";
            return false;
        }
    }
    error = "The export file cannot be created.";
    return false;
}

bool StagedFile::write(std::string_view data, std::string& error) {
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = "The export file cannot be written: " + std::string(std::strerror(errno)) + ".";
            discard();
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool StagedFile::commit(std::string& error) {
    if (fd_ < 0) {
        error = "The export file is not open.";
        return false;
    }
    bool ok = ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok && ::rename(staging_.c_str(), target_.c_str()) == 0) {
        staging_.clear();
        return true;
    }
    error = "The export file cannot be completed: " + std::string(std::strerror(errno)) + ".";
    discard();
    return false;
}

} // namespace reportrt
