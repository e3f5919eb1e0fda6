// The driver facade: the driver's ANSI entry points under the same names, each a jump through
// a slot to the driver's own function (the forwarders are generated from facade.exports).
//
// The slots are filled when the facade is loaded, by name, from the handle of the driver the
// facade needs (already loaded by then, as the facade's needed library), never from the
// process's global scope: the facade's exports carry the driver's names, so a lookup there
// could find the facade itself, or another library exporting the same names (the driver
// manager's), and loop or leave the driver.
#include "platform/file_version.h"

#include <dlfcn.h>

#include <cstdint>

// The driver file's version, the same as the driver's.
ZORVA_FILE_VERSION(120, 37, 20, 32);

extern "C" {
// The generated tables (hidden symbols of the assembler file).
extern void* facade_forward_slots[];
extern const char* const facade_forward_names[];
extern const std::uint32_t facade_forward_count;

// Where a slot jumps when the driver lacks the name: a failure in the function's own terms,
// never a jump to address 0.  SQL functions answer SQL_ERROR; the set-up functions FALSE and
// OdbcFileVersion a null pointer.
__attribute__((visibility("hidden"))) long facade_missing_error() noexcept { return -1; }
__attribute__((visibility("hidden"))) long facade_missing_false() noexcept { return 0; }
}

namespace {

void* driver_handle = nullptr;

__attribute__((constructor)) void facade_loaded() noexcept {
    // RTLD_NOLOAD: only the copy loaded as the facade's dependency, never a search.
    driver_handle = dlopen(SQLFACADE_DRIVER_SONAME, RTLD_NOW | RTLD_NOLOAD);
    if (driver_handle == nullptr)
        return;
    for (std::uint32_t i = 0; i < facade_forward_count; ++i) {
        if (void* fn = dlsym(driver_handle, facade_forward_names[i]))
            facade_forward_slots[i] = fn;
    }
}

__attribute__((destructor)) void facade_unloaded() noexcept {
    if (driver_handle != nullptr)
        dlclose(driver_handle);
}

} // namespace
