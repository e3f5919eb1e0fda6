// What the index pool asks of the system, gathered so that tests can stand in for it: the
// memory figures and the large-page services.
#pragma once

#include <cstddef>
#include <cstdint>

namespace basekit::index_pool {

struct SystemServices {
    uint64_t (*physical_total)();     // bytes
    uint64_t (*physical_available)(); // bytes
    // The large-page size, or 0 with the last error set.
    std::size_t (*large_page_size)();
    // Whether the process may have large pages; false with the last error set.
    bool (*large_pages_allowed)();
    // Commits a large-page-aligned range in large pages; false with the last error set.
    bool (*commit_large)(void* addr, std::size_t size);
};

// The system's own services.
const SystemServices& system_services();
// Replaces the services (NULL: the system's own again).
void set_services(const SystemServices* services);

} // namespace basekit::index_pool
