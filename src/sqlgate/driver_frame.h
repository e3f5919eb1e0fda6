// The frame of the ODBC driver library: what happens when it is loaded and unloaded, and the
// private heap from which every record and buffer of the driver comes.
//
// The driver compiles in its own copy of the run-time library, so its heap is that copy's
// heap: it shares nothing with a libbasekit.so in the same process, is made at load and is
// given back to the system, with whatever it still holds, at unload.
#pragma once

#include <stdint.h>

// The library entry's reasons, numbered as the loader of the original platform numbers them.
constexpr int kDriverProcessDetach = 0;
constexpr int kDriverProcessAttach = 1;
constexpr int kDriverThreadAttach = 2;
constexpr int kDriverThreadDetach = 3;

// The library entry: the engine link's entry first, for every reason; then at process attach
// the module, the heap, the engine pool's lock, the handle registry and the installer
// binding's lock, and at process detach the same taken down in the order of the frame.
// Returns 1.
int DriverEntry(void* module, int reason) noexcept;

// The path of the driver library itself (from the module kept at attach), or "" before it.
const char* DriverModulePath() noexcept;

// The private heap.  Alloc and Realloc leave the contents as they are; Calloc clears them.
// Every one gives null when memory cannot be had; Realloc then leaves the old block valid, and
// with a null block it allocates.
void OdbcHeapCreate() noexcept;
void OdbcHeapDestroy() noexcept;
void* OdbcHeapAlloc(uint64_t size) noexcept;
void* OdbcHeapCalloc(uint64_t count, uint64_t size) noexcept;
void* OdbcHeapRealloc(void* block, uint64_t size) noexcept;
int OdbcHeapFree(void* block) noexcept; // nonzero on success (a null block included)

// The lock under which the ODBC installer library is bound by name; created at attach,
// deleted at detach.
void InstallerLinkInit() noexcept;
void InstallerLinkDone() noexcept;
void InstallerLinkLock() noexcept;
void InstallerLinkUnlock() noexcept;

// Unregisters the data-source dialog's window class at unload; a class that was never
// registered is no failure.
void DsnDialogUnregister() noexcept;
