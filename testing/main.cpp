// The main function of every test binary.
//
// Before the first test, the binary's user directories (HOME, APPDATA, TMPDIR, the runtime
// directory) and with them the default log are pointed at a fresh directory of its own, so
// that no test, not even one that forgets its fixture, reads or writes the real user's files
// or log.  A child started by a test (testing/child.h) keeps what its parent gave it.
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    zt::isolate_test_binary();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    zt::end_test_binary();
    return rc;
}
