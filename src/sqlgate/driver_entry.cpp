// The loader's calls of the library entry: process attach when the driver is loaded, process
// detach when it is unloaded.  Only the shared library links this file; the tests of the
// driver's modules call DriverEntry themselves.
#include "platform/file_version.h"
#include "sqlgate/driver_frame.h"

// The driver file's version, as SQLGetInfo and OdbcFileVersion report it.
ZORVA_FILE_VERSION(120, 37, 20, 32);

namespace {

__attribute__((constructor)) void driver_loaded() { DriverEntry(nullptr, kDriverProcessAttach); }

__attribute__((destructor)) void driver_unloaded() { DriverEntry(nullptr, kDriverProcessDetach); }

} // namespace
