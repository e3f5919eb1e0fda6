// Points HOME, APPDATA, TMPDIR and the diagnostic log of this test binary into a directory of
// its own before the first test, so no test reaches the user's files or log.
#include "basekit/diag_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateDirectories : public ::testing::Environment {
  public:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "schemakit-tests-XXXXXX");
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        for (const char* v : {"HOME", "APPDATA", "TMPDIR"})
            setenv(v, dir_.c_str(), 1);
        SetErrorLogName((dir_ + "/zorva.log").c_str());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

  private:
    std::string dir_;
};

[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new PrivateDirectories);

} // namespace
