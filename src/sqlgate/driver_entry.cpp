// The loader's calls of the library entry: process attach when the driver is loaded, process
// detach when it is unloaded.  Only the shared library links this file; the tests of the
// driver's modules call DriverEntry themselves.
#include "sqlgate/driver_frame.h"

namespace {

__attribute__((constructor)) void driver_loaded() { DriverEntry(nullptr, kDriverProcessAttach); }

__attribute__((destructor)) void driver_unloaded() { DriverEntry(nullptr, kDriverProcessDetach); }

} // namespace
