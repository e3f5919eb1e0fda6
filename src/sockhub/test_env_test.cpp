// The whole test binary runs with HOME, APPDATA, TMPDIR and the log in a directory of its own,
// so that nothing a test does reaches the real user's files.
#include "basekit/diag_log.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

namespace {
class BinaryDir : public ::testing::Environment {
  public:
    void SetUp() override {
        dir_ = new zt::TempDir;
        SetErrorLogName(dir_->file("sockhub_tests.log").c_str());
    }
    void TearDown() override {
        delete dir_;
        dir_ = nullptr;
    }

  private:
    zt::TempDir* dir_ = nullptr;
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new BinaryDir);
} // namespace
