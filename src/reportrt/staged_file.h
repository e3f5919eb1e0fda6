// An export written under a staging name beside its target and renamed into place only when
// complete, so that a failed export leaves neither a half target nor the staging file.
#pragma once

#include <string>
#include <string_view>

namespace reportrt {

class StagedFile {
  public:
    StagedFile() = default;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // `target` is a Linux path.
    bool open(const std::string& target, std::string& error);
    bool write(std::string_view data, std::string& error);
    // Flushes, closes and renames the staging file onto the target (replacing it).
    bool commit(std::string& error);

  private:
    void discard();
    std::string target_;
    std::string staging_;
    int fd_ = -1;
};

} // namespace reportrt
