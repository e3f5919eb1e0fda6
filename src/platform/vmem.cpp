#include "platform/vmem.h"

#include "platform/last_error.h"

#include <cerrno>
#include <cstdint>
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

} // namespace zplat
