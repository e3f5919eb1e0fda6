// The main function of every test binary.
//
// Before the first test, the binary's user directories (HOME, APPDATA, TMPDIR, the runtime
// directory) and with them the default log are pointed at a fresh directory of its own, so
// that no test, not even one that forgets its fixture, reads or writes the real user's files
// or log.  A child started by a test (testing/child.h) keeps what its parent gave it.
//
// After each test the end check (testing/end_check.h) fails it when it left a descriptor open
// or suite-heap blocks allocated that it did not have at its start.
#include "testing/end_check.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    zt::isolate_test_binary();
    ::testing::InitGoogleTest(&argc, argv);
    // Appended after the printer, so that its OnTestEnd (called in reverse order) comes first
    // and the printer already shows the test as failed.
    ::testing::UnitTest::GetInstance()->listeners().Append(zt::new_end_check_listener());
    int rc = RUN_ALL_TESTS();
    zt::end_test_binary();
    return rc;
}
