#include "platform/vmem.h"

#include "platform/last_error.h"
#include "platform/fd_io.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zplat {

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

namespace {
std::size_t round_to_pages(std::size_t size) {
    std::size_t p = page_size();
    return (size + p - 1) / p * p;
}
} // namespace

void* vm_reserve(std::size_t size, bool huge) {
    if (size == 0) {
        set_last_error(kErrorInvalidParameter);
        return nullptr;
    }
    size = round_to_pages(size);
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    void* p = MAP_FAILED;
    if (huge)
        p = mmap(nullptr, size, PROT_NONE, flags | MAP_HUGETLB, -1, 0);
    if (p == MAP_FAILED)
        p = mmap(nullptr, size, PROT_NONE, flags, -1, 0);
    if (p == MAP_FAILED) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    return p;
}

bool vm_commit(void* addr, std::size_t size) {
    if (mprotect(addr, round_to_pages(size), PROT_READ | PROT_WRITE) != 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    return true;
}

void* vm_alloc(std::size_t size) {
    if (size == 0) {
        set_last_error(kErrorInvalidParameter);
        return nullptr;
    }
    void* p = mmap(nullptr, round_to_pages(size), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    return p;
}

void* vm_alloc_aligned(std::size_t size, std::size_t alignment) {
    std::size_t page = page_size();
    if (size == 0 || alignment < page || (alignment & (alignment - 1)) != 0 ||
        size > SIZE_MAX - alignment) {
        set_last_error(kErrorInvalidParameter);
        return nullptr;
    }
    size = round_to_pages(size);
    // Over-map by the alignment less a page, then cut off what lies before and after.
    std::size_t span = size + alignment - page;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    auto base = reinterpret_cast<std::uintptr_t>(p);
    std::uintptr_t start = (base + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    std::size_t head = start - base;
    std::size_t tail = span - head - size;
    if (head)
        munmap(p, head);
    if (tail)
        munmap(reinterpret_cast<void*>(start + size), tail);
    return reinterpret_cast<void*>(start);
}

bool vm_decommit(void* addr, std::size_t size) {
    size = round_to_pages(size);
    if (madvise(addr, size, MADV_DONTNEED) != 0 || mprotect(addr, size, PROT_NONE) != 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    return true;
}

bool vm_release(void* addr, std::size_t size) {
    if (munmap(addr, round_to_pages(size)) != 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    return true;
}

std::size_t vm_committed_size(const void*, std::size_t size) { return round_to_pages(size); }

void* vm_reserve_aligned(std::size_t size, std::size_t alignment) {
    std::size_t page = page_size();
    if (alignment < page)
        alignment = page;
    if (size == 0 || (alignment & (alignment - 1)) != 0 || size > SIZE_MAX - 2 * alignment) {
        set_last_error(kErrorInvalidParameter);
        return nullptr;
    }
    size = round_to_pages(size);
    std::size_t span = size + alignment - page;
    void* p = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    auto base = reinterpret_cast<std::uintptr_t>(p);
    std::uintptr_t start = (base + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    std::size_t head = start - base;
    std::size_t tail = span - head - size;
    if (head)
        munmap(p, head);
    if (tail)
        munmap(reinterpret_cast<void*>(start + size), tail);
    return reinterpret_cast<void*>(start);
}

namespace {

// A figure of /proc/meminfo ("Name:  123 kB"), without allocating; false when it is missing.
bool meminfo_value(const char* name, std::uint64_t* value) {
    char text[8192];
    int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const std::int64_t n = read_full(fd, text, sizeof text - 1);
    close(fd);
    if (n < 0)
        return false;
    const std::size_t length = static_cast<std::size_t>(n);
    text[length] = 0;
    std::size_t name_length = std::strlen(name);
    for (const char* line = text; *line;) {
        if (std::strncmp(line, name, name_length) == 0 && line[name_length] == ':') {
            const char* p = line + name_length + 1;
            while (*p == ' ' || *p == '\t')
                ++p;
            std::uint64_t v = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                v = v * 10 + static_cast<std::uint64_t>(*p - '0');
            *value = v;
            return true;
        }
        const char* eol = std::strchr(line, '\n');
        if (!eol)
            break;
        line = eol + 1;
    }
    return false;
}

} // namespace

std::size_t vm_large_page_size() {
    std::uint64_t kib = 0;
    if (!meminfo_value("Hugepagesize", &kib) || kib == 0) {
        set_last_error(kErrorNotSupported);
        return 0;
    }
    return static_cast<std::size_t>(kib * 1024);
}

bool vm_large_pages_allowed() {
    std::uint64_t pages = 0;
    if (!meminfo_value("HugePages_Total", &pages) || pages == 0) {
        set_last_error(kErrorNotAllAssigned);
        return false;
    }
    return true;
}

bool vm_commit_large(void* addr, std::size_t size) {
    // Large pages are had only by a mapping of their own.  It is made elsewhere first and then
    // moved over the reserved range in one step, so that a failure leaves the reservation as
    // it was and never opens a hole in it.
    void* fresh = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
    if (fresh == MAP_FAILED) {
        set_last_error_from_errno(errno);
        return false;
    }
    void* moved = mremap(fresh, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, addr);
    if (moved == MAP_FAILED) {
        set_last_error_from_errno(errno);
        munmap(fresh, size);
        return false;
    }
    return true;
}

std::uint64_t physical_memory_total() {
    long pages = sysconf(_SC_PHYS_PAGES);
    return pages > 0 ? static_cast<std::uint64_t>(pages) * page_size() : 0;
}

std::uint64_t physical_memory_available() {
    std::uint64_t kib = 0;
    if (meminfo_value("MemAvailable", &kib))
        return kib * 1024;
    long pages = sysconf(_SC_AVPHYS_PAGES);
    return pages > 0 ? static_cast<std::uint64_t>(pages) * page_size() : 0;
}

} // namespace zplat
