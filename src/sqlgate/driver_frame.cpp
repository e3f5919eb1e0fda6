// Load and unload of the driver, its private heap and the installer binding's lock.
#include "sqlgate/driver_frame.h"

#include "basekit/heap.h"
#include "basekit/heap_impl.h"
#include "sqlgate/driver_frame_internal.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"
#include "sqlgate/odbc_headers.h"

#include <dlfcn.h>
#include <pthread.h>
#include <string.h>

#include <atomic>

namespace {

// Plain words and locks only: the driver leaves no destructor behind it at unload.
char g_module_path[4096];
void* g_module = nullptr;
bool g_heap_live = false;
pthread_mutex_t g_installer_lock;
bool g_installer_lock_live = false;

std::atomic<int64_t> g_fail_at{0};
std::atomic<bool> g_fail_sticky{false};
std::atomic<uint64_t> g_allocations{0};

// Counts one allocation; true when the seam makes it fail.
bool allocation_fails() {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    int64_t n = g_fail_at.load(std::memory_order_relaxed);
    if (n <= 0)
        return false;
    if (n == 1) {
        if (!g_fail_sticky.load(std::memory_order_relaxed))
            g_fail_at.store(0, std::memory_order_relaxed);
        return true;
    }
    g_fail_at.compare_exchange_strong(n, n - 1, std::memory_order_relaxed);
    return false;
}

void keep_module(void* module) {
    g_module = module;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&DriverEntry), &info) && info.dli_fname) {
        strncpy(g_module_path, info.dli_fname, sizeof g_module_path - 1);
        g_module_path[sizeof g_module_path - 1] = 0;
    }
}

} // namespace

int DriverEntry(void* module, int reason) noexcept {
    const int result = EngineLinkDllMain(module, reason);
    if (reason == kDriverProcessAttach) {
        keep_module(module);
        OdbcHeapCreate();
        EnginePoolInit();
        HandleRegistryInit();
        InstallerLinkInit();
    } else if (reason == kDriverProcessDetach) {
        HandleRegistryDone();
        EnginePoolDone();
        InstallerLinkDone();
        DsnDialogUnregister();
        OdbcHeapDestroy();
        g_module = nullptr;
    }
    return result;
}

const char* DriverModulePath() noexcept { return g_module_path; }

void OdbcHeapCreate() noexcept {
    // The compiled-in copy's heap is ready before any constructor runs; from here on it is the
    // driver's to take down.
    g_heap_live = true;
}

void OdbcHeapDestroy() noexcept {
    if (!g_heap_live)
        return;
    g_heap_live = false;
    basekit::destroy_default_heap();
}

void* OdbcHeapAlloc(uint64_t size) noexcept {
    if (allocation_fails())
        return nullptr;
    // The heap gives null for 0 bytes; a record of the driver may be empty.
    return Amalloc(size ? size : 1);
}

void* OdbcHeapCalloc(uint64_t count, uint64_t size) noexcept {
    if (allocation_fails())
        return nullptr;
    if (count == 0 || size == 0)
        return Acalloc(1, 1);
    return Acalloc(count, size);
}

void* OdbcHeapRealloc(void* block, uint64_t size) noexcept {
    if (allocation_fails())
        return nullptr;
    return Arealloc(block, size ? size : 1);
}

int OdbcHeapFree(void* block) noexcept {
    Afree(block);
    return 1;
}

void OdbcHeapFailAt(int64_t n, bool sticky) noexcept {
    g_fail_sticky.store(sticky, std::memory_order_relaxed);
    g_fail_at.store(n, std::memory_order_relaxed);
}

uint64_t OdbcHeapAllocationCount() noexcept {
    return g_allocations.load(std::memory_order_relaxed);
}

void InstallerLinkInit() noexcept {
    if (!g_installer_lock_live) {
        pthread_mutex_init(&g_installer_lock, nullptr);
        g_installer_lock_live = true;
    }
}

void InstallerLinkDone() noexcept {
    if (g_installer_lock_live) {
        pthread_mutex_destroy(&g_installer_lock);
        g_installer_lock_live = false;
    }
}

void InstallerLinkLock() noexcept { pthread_mutex_lock(&g_installer_lock); }

void InstallerLinkUnlock() noexcept { pthread_mutex_unlock(&g_installer_lock); }
