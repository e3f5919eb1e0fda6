// The index memory pool.  Regions of address space are reserved without access, each
// aligned to its page size (and to the large-page size when large pages are in use) so that
// every page, and every large page, of it can be committed in place; pages are committed in
// order from a region's first, and a region is released whole at the end.
//
// Large pages come from the system's pool of them, up to a budget fixed at the start; where
// one cannot be had, the page is committed normally.
#include "basekit/index_pool.h"

#include "basekit/diag_log.h"
#include "basekit/index_pool_internal.h"
#include "platform/last_error.h"
#include "platform/vmem.h"

#include <algorithm>
#include <bit>

namespace basekit::index_pool {

namespace {

constexpr char kSource[] = "t/opndxmem";
// Places of the log records.
enum : int32_t {
    kLogUnitRefused = 60,
    kLogLargePageSize = 100,
    kLogLargePageRatio = 110,
    kLogLockMemory = 120,
    kLogReserveTooSmall = 130,
    kLogReserve = 140,
    kLogFirstLargeCommit = 150,
    kLogFirstCommit = 160,
    kLogExtendLargeCommit = 170,
    kLogExtendCommit = 180,
    kLogDecommit = 190,
    kLogRelease = 200,
};

// Every record of the pool goes through here.
void log_failure(int32_t place, const char* format, uint64_t a = 0, uint64_t b = 0) {
    SaveToLogFFrm(0, kSource, place, format, static_cast<unsigned>(a), static_cast<unsigned>(b));
}

// A unit below 5 gives no whole entry per page; above 25 a page would outgrow the address
// space.
constexpr unsigned kMinUnit = 5;
constexpr unsigned kMaxUnit = 25;
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kEntryBytes = 32;
constexpr uint64_t kSpareMiB = 256; // left to the system by a growth step unless forced

const SystemServices kSystem = {
    zplat::physical_memory_total,  zplat::physical_memory_available, zplat::vm_large_page_size,
    zplat::vm_large_pages_allowed, zplat::vm_commit_large,
};
const SystemServices* g_services = &kSystem;

struct Pool {
    NdxMemRegion* active_first = nullptr;
    NdxMemRegion* active_last = nullptr;
    NdxMemRegion* full_first = nullptr;
    unsigned page_shift = 0;  // P
    unsigned large_shift = 0; // L, 0 without large pages
    uint64_t entries_per_page = 0;
    uint64_t large_budget = 0; // large pages still to hand out
    bool large = false;
};
Pool g_pool;

uint16_t saturated16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF)); }

uint64_t round_up(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

char* page_address(NdxMemRegion* r, uint64_t page) {
    return reinterpret_cast<char*>(r) + (page << g_pool.page_shift);
}

// Commits pages normally; a page smaller than the system's takes the system page holding it.
bool commit_normal(void* addr, uint64_t bytes) {
    uint64_t page = zplat::page_size();
    auto start = reinterpret_cast<uintptr_t>(addr) & ~(page - 1);
    uint64_t end = round_up(reinterpret_cast<uintptr_t>(addr) + bytes, page);
    return zplat::vm_commit(reinterpret_cast<void*>(start), end - start);
}

// One large-page step at the region's next page: the pages it covers and the large pages it
// counts.  False when the step would not lie inside the region on a large-page boundary.
struct LargeStep {
    uint64_t pages, large_pages, bytes;
};
bool large_step(NdxMemRegion* r, uint64_t page, uint64_t reserved_pages, LargeStep* step) {
    unsigned p = g_pool.page_shift, l = g_pool.large_shift;
    *step = p < l ? LargeStep{uint64_t{1} << (l - p), 1, uint64_t{1} << l}
                  : LargeStep{1, uint64_t{1} << (p - l), uint64_t{1} << p};
    auto addr = reinterpret_cast<uintptr_t>(page_address(r, page));
    return page + step->pages <= reserved_pages && (addr & ((uintptr_t{1} << l) - 1)) == 0;
}

// Calls the client for the entries of `count` newly committed pages, entry 0 left out.
void initialise_pages(NdxMemRegion* r, uint64_t count, NdxMemClient* client) {
    for (uint64_t k = 0; k < count; ++k) {
        char* page = page_address(r, r->pages_committed);
        for (uint64_t j = 1; j < g_pool.entries_per_page; ++j)
            client->callback(client, page + kEntryBytes * j);
        ++r->pages_committed;
    }
}

uint64_t reserved_large_pages(const NdxMemRegion* r) {
    unsigned p = g_pool.page_shift, l = g_pool.large_shift;
    return p < l ? uint64_t{r->pages_reserved} >> (l - p) : uint64_t{r->pages_reserved} << (p - l);
}

void append_active(NdxMemRegion* r) {
    r->next = nullptr;
    if (g_pool.active_last)
        g_pool.active_last->next = r;
    else
        g_pool.active_first = r;
    g_pool.active_last = r;
}

void release_region(NdxMemRegion* r) {
    uint64_t reserved = uint64_t{r->pages_reserved} << g_pool.page_shift;
    uint64_t committed =
        round_up(uint64_t{r->pages_committed} << g_pool.page_shift, zplat::page_size());
    if (committed && !zplat::vm_decommit(r, std::min(committed, reserved)))
        log_failure(kLogDecommit, "%u", zplat::last_error());
    if (!zplat::vm_release(r, reserved))
        log_failure(kLogRelease, "%u", zplat::last_error());
}

uint32_t saturated32(uint64_t v) {
    return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFF));
}

// Sets up the large-page budget; false when large pages are not to be used.
bool prepare_large_pages(unsigned share, uint64_t physical) {
    const SystemServices& sys = *g_services;
    std::size_t size = sys.large_page_size();
    if (size == 0 || !std::has_single_bit(size)) {
        log_failure(kLogLargePageSize, "%u", size ? size : zplat::last_error());
        return false;
    }
    unsigned l = static_cast<unsigned>(std::countr_zero(size));
    unsigned p = g_pool.page_shift;
    if (p < l && l - p > 15) {
        log_failure(kLogLargePageRatio, "%u %u", l, p);
        return false;
    }
    if (!sys.large_pages_allowed()) {
        zplat::WinError error = zplat::last_error();
        if (error != zplat::kErrorNotAllAssigned)
            log_failure(kLogLockMemory, "%u", error);
        return false;
    }
    g_pool.large_shift = l;
    uint64_t budget = physical >> l;
    if (share < 100)
        budget = budget <= 10000 ? share * budget / 100 : share * (budget / 100);
    g_pool.large_budget = budget;
    return true;
}

} // namespace

const SystemServices& system_services() { return kSystem; }

void set_services(const SystemServices* services) { g_services = services ? services : &kSystem; }

} // namespace basekit::index_pool

using namespace basekit::index_pool;

uint32_t OpNdxMemBegin(uint32_t size_mib, uint32_t large_share, NdxMemClient* client) noexcept {
    if (!client || !client->callback)
        return 0;
    // The sizes belong to the regions built with them: a second start needs an end first.
    if (g_pool.active_first || g_pool.full_first)
        return 0;
    unsigned unit = client->unit_exponent;
    if (unit < kMinUnit || unit > kMaxUnit) {
        log_failure(kLogUnitRefused, "%u", unit);
        return 0;
    }
    const SystemServices& sys = *g_services;
    uint64_t physical = sys.physical_total();
    uint64_t target = size_mib == 0xFFFFFFFF ? physical / (5 * kMiB) : size_mib;

    Pool& pool = g_pool;
    pool.page_shift = 2 * unit - 5;
    pool.entries_per_page = uint64_t{1} << (unit - 5);
    pool.large_shift = 0;
    pool.large_budget = 0;
    unsigned share = large_share & 0xFF;
    pool.large = share != 0 && prepare_large_pages(share, physical);

    unsigned p = pool.page_shift, l = pool.large_shift;
    unsigned unit_shift = std::max({20u, p, l}) - 20;
    uint64_t unit_mib = uint64_t{1} << unit_shift;    // A
    uint64_t region_max_mib = uint64_t{1} << (p - 5); // 32768 pages
    uint64_t alignment = uint64_t{1} << std::max(p, pool.large ? l : 0u);
    uint64_t made = 0;

    for (uint64_t missing = target; missing > 0;) {
        uint64_t r_mib = round_up(std::min(missing, region_max_mib), unit_mib);
        void* base = nullptr;
        while (!(base = zplat::vm_reserve_aligned(r_mib * kMiB, alignment))) {
            zplat::WinError error = zplat::last_error();
            if (error != zplat::kErrorNotEnoughMemory && error != zplat::kErrorOutOfMemory) {
                log_failure(kLogReserve, "%u", error);
                break;
            }
            if (r_mib / 2 < unit_mib) {
                log_failure(kLogReserveTooSmall, "%u %u", r_mib, unit_shift);
                break;
            }
            r_mib = round_up(r_mib / 2, unit_mib);
        }
        if (!base)
            break;
        missing = r_mib >= missing ? 0 : missing - r_mib;

        auto* region = static_cast<NdxMemRegion*>(base);
        uint64_t reserved_pages = (r_mib * kMiB) >> p;
        uint64_t pages = 0, large_pages = 0;
        LargeStep step;
        if (pool.large && large_step(region, 0, reserved_pages, &step) &&
            step.large_pages <= pool.large_budget) {
            if (sys.commit_large(base, step.bytes)) {
                pages = step.pages;
                large_pages = step.large_pages;
                pool.large_budget -= large_pages;
            } else {
                log_failure(kLogFirstLargeCommit, "%u", zplat::last_error());
            }
        }
        if (pages == 0) {
            if (!commit_normal(base, uint64_t{1} << p)) {
                log_failure(kLogFirstCommit, "%u %u", zplat::last_error(), p);
                zplat::vm_release(base, r_mib * kMiB);
                return 0;
            }
            pages = 1;
        }
        // The header lies in the first page, committed now.
        region->pages_reserved = saturated16(reserved_pages);
        region->pages_committed = 0;
        region->large_committed = saturated16(large_pages);
        region->large_quota = saturated16(large_pages);
        append_active(region);
        initialise_pages(region, pages, client);
        made += pages * pool.entries_per_page;
    }

    // What is left of the budget goes to the regions in order, as far as each can take it.
    for (NdxMemRegion* r = pool.active_first; r && pool.large_budget > 0; r = r->next) {
        uint64_t room = reserved_large_pages(r) -
                        std::min<uint64_t>(r->large_committed, reserved_large_pages(r));
        uint64_t add = std::min(room, pool.large_budget);
        r->large_quota = saturated16(r->large_quota + add);
        pool.large_budget -= add;
    }
    return saturated32(made);
}

uint32_t OpNdxMemExtend(int32_t force, NdxMemClient* client) noexcept {
    Pool& pool = g_pool;
    if (!client || !client->callback || !pool.active_first)
        return 0;
    while (pool.active_first &&
           pool.active_first->pages_committed >= pool.active_first->pages_reserved) {
        NdxMemRegion* full = pool.active_first;
        pool.active_first = full->next;
        if (!pool.active_first)
            pool.active_last = nullptr;
        full->next = pool.full_first;
        pool.full_first = full;
    }
    NdxMemRegion* r = pool.active_first;
    if (!r)
        return 0;
    const SystemServices& sys = *g_services;
    unsigned p = pool.page_shift;
    if ((force & 0xFF) == 0) {
        uint64_t available_mib = sys.physical_available() / kMiB;
        uint64_t step =
            std::max(uint64_t{1} << p, pool.large ? uint64_t{1} << pool.large_shift : 0);
        if (step > kMiB)
            available_mib -= std::min(available_mib, step / kMiB);
        if (available_mib < kSpareMiB)
            return 0;
    }
    char* next = page_address(r, r->pages_committed);
    LargeStep step;
    if (pool.large && r->large_committed < r->large_quota) {
        if (large_step(r, r->pages_committed, r->pages_reserved, &step) &&
            sys.commit_large(next, step.bytes)) {
            r->large_committed = saturated16(r->large_committed + step.large_pages);
            initialise_pages(r, step.pages, client);
            return saturated32(step.pages * pool.entries_per_page);
        }
        log_failure(kLogExtendLargeCommit, "%u", zplat::last_error());
    }
    if (!commit_normal(next, uint64_t{1} << p)) {
        log_failure(kLogExtendCommit, "%u", zplat::last_error());
        return 0;
    }
    initialise_pages(r, 1, client);
    return saturated32(pool.entries_per_page);
}

void OpNdxMemEnd(void) noexcept {
    Pool& pool = g_pool;
    for (NdxMemRegion* list : {pool.active_first, pool.full_first}) {
        for (NdxMemRegion* r = list; r;) {
            NdxMemRegion* next = r->next;
            release_region(r);
            r = next;
        }
    }
    pool.active_first = pool.active_last = pool.full_first = nullptr;
}

void InfoNdxMem(NdxMemInfo* info) noexcept {
    if (!info)
        return;
    const Pool& pool = g_pool;
    *info = NdxMemInfo{};
    info->page_mode = pool.large ? 2 : 1;
    unsigned p = pool.page_shift;
    uint64_t usable = pool.entries_per_page ? pool.entries_per_page - 1 : 0;
    uint64_t reserved_mib = 0, committed_mib = 0, large_mib = 0;
    uint32_t committed_entries = 0, reserved_entries = 0;
    auto add = [](uint32_t sum, uint64_t v) { return saturated32(uint64_t{sum} + v); };
    for (const NdxMemRegion* list : {pool.active_first, pool.full_first}) {
        for (const NdxMemRegion* r = list; r; r = r->next) {
            reserved_mib += (uint64_t{r->pages_reserved} << p) / kMiB;
            committed_mib += (uint64_t{r->pages_committed} << p) / kMiB;
            large_mib += (uint64_t{r->large_committed} << pool.large_shift) / kMiB;
            committed_entries = add(committed_entries, r->pages_committed * usable);
            reserved_entries = add(reserved_entries, r->pages_reserved * usable);
        }
    }
    info->reserved_mib = static_cast<int32_t>(reserved_mib);
    info->committed_mib = static_cast<int32_t>(committed_mib);
    info->committed_entries = committed_entries;
    info->reserved_entries = reserved_entries;
    info->large_mib = static_cast<int32_t>(large_mib);
}
