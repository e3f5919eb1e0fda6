// Pointing a test or benchmark program at a private directory before it does anything.
//
// HOME, APPDATA, TMPDIR and XDG_RUNTIME_DIR are set to a fresh directory of the program's own
// (USERPROFILE is removed), so the default log and every file placed by those variables lie
// below it, never in the real user's files.  Needs no test framework.
#pragma once

#include <string>

namespace zt {

// A fresh directory "<base>/<prefix>-XXXXXX" (base: ZORVA_TEST_BASE or /tmp); "" on failure.
std::string make_temp_dir(const char* prefix);

// The program's own directory; "" before isolate_test_binary has run.
const std::string& binary_temp_dir();
// Makes the directory and points the variables at it (a child of a test keeps the variables
// its parent gave it); exits with 2 when the directory cannot be made.  end_test_binary
// removes it again.
void isolate_test_binary();
void end_test_binary();

} // namespace zt
