// A fresh temporary directory per test, with TMPDIR, HOME and APPDATA pointed into it, so
// that code which places its files by those variables writes nowhere else.
#pragma once

#include "testing/isolate.h"

#include <gtest/gtest.h>

#include <string>

namespace zt {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Writes (replacing) a file below the directory; returns its path.
    std::string write(const std::string& name, const std::string& content) const;
    // Reads a whole file; fails the test when it cannot be read.
    static std::string read(const std::string& path);

  private:
    std::string path_;
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    Saved saved_[3];
};

// Fixture form: every test of the suite gets its own directory in `tmp`.
class TempDirTest : public ::testing::Test {
  protected:
    TempDir tmp;
};

} // namespace zt
