// drvsetup, the console program that registers the suite's ODBC driver with unixODBC:
//
//   drvsetup -i [-v 20_32] [-d]      register both driver names
//   drvsetup -u [-v version] [-d]    remove both names, every usage count of them
//   drvsetup -c [-v version]         exit 0 when either name is registered
//   drvsetup -l                      the installed ODBC driver names
//   drvsetup -list [-v version]      this build's drivers: name, file version, file
//
// Output goes to standard output; the exit code is 0 on success and -1 on any failure.
#pragma once

namespace drvsetup {

// The whole run.
int DrvsetupMain(int argc, char** argv);

// Runs a command line (split into its arguments, never through a shell), waits for it and
// gives its exit code; -1, after a diagnostic line, when it cannot be started or its exit code
// cannot be read.
int RunTwinInstaller(const char* command_line);

} // namespace drvsetup
