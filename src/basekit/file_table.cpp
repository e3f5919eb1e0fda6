#include "basekit/file_table.h"

#include "basekit/heap.h"
#include "platform/last_error.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace basekit {

namespace {

struct DescriptorTable {
    DescriptorSlot** pages = nullptr;
    std::uint32_t page_count = 0;
    std::int32_t free_head = -1;
};

constinit std::mutex g_table_lock;
constinit DescriptorTable g_table;

DescriptorSlot* slot_at(std::int32_t number) {
    return &g_table.pages[number / kSlotsPerPage][number % kSlotsPerPage];
}

void reset(DescriptorSlot& s) {
    s.handle = nullptr;
    s.flags = 0;
    s.mode = 0;
    s.text = nullptr;
    s.lock_flags = 0;
}

// Adds one page; false when memory cannot be had (the table is as it was).
bool grow() {
    const std::uint32_t n = g_table.page_count;
    auto** pages = static_cast<DescriptorSlot**>(Amalloc((n + 1ull) * sizeof(DescriptorSlot*)));
    if (!pages)
        return false;
    auto* page = static_cast<DescriptorSlot*>(Amalloc(kSlotsPerPage * sizeof(DescriptorSlot)));
    if (!page) {
        Afree(pages);
        return false;
    }
    if (n)
        std::memcpy(pages, g_table.pages, n * sizeof(DescriptorSlot*));
    const std::int32_t first = static_cast<std::int32_t>(n) * kSlotsPerPage;
    for (int i = 0; i < kSlotsPerPage; ++i) {
        reset(page[i]);
        page[i].link = i + 1 < kSlotsPerPage ? first + i + 1 : -1;
    }
    pages[n] = page;
    Afree(g_table.pages);
    g_table.pages = pages;
    g_table.page_count = n + 1;
    g_table.free_head = first;
    return true;
}

// The slot of an open descriptor, or null.  Called with the lock held.
DescriptorSlot* lookup(int fd) {
    const std::int64_t v = static_cast<std::int64_t>(fd) - kFirstDescriptor;
    const std::int64_t page = v >> 8;
    if (static_cast<std::uint64_t>(page) >= g_table.page_count || !g_table.pages[page])
        return nullptr;
    DescriptorSlot* s = &g_table.pages[page][v & 0xFF];
    return s->link == kInUse ? s : nullptr;
}

bool bad_descriptor() {
    zplat::set_error(zplat::kErrorInvalidHandle, EBADF);
    return false;
}

} // namespace

int take_slot(std::uint32_t flags, std::uint32_t mode) {
    std::lock_guard guard(g_table_lock);
    if (g_table.free_head < 0 && !grow()) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return -1;
    }
    const std::int32_t number = g_table.free_head;
    DescriptorSlot* s = slot_at(number);
    g_table.free_head = s->link;
    s->link = kInUse;
    s->flags = flags;
    s->mode = mode;
    return kFirstDescriptor + number;
}

void fill_slot(int fd, zplat::File* handle, TextFile* text) {
    std::lock_guard guard(g_table_lock);
    if (DescriptorSlot* s = lookup(fd)) {
        s->handle = handle;
        s->text = text;
    }
}

bool find_descriptor(int fd, Descriptor& out) {
    std::lock_guard guard(g_table_lock);
    const DescriptorSlot* s = lookup(fd);
    if (!s || (!s->handle && !s->text)) // a slot whose open has not finished yet
        return bad_descriptor();
    out.handle = s->handle;
    out.text = s->text;
    out.flags = s->flags;
    out.lock_flags = s->lock_flags;
    return true;
}

bool set_lock_flags(int fd, std::uint32_t set, std::uint32_t clear) {
    std::lock_guard guard(g_table_lock);
    DescriptorSlot* s = lookup(fd);
    if (!s)
        return bad_descriptor();
    s->lock_flags = (s->lock_flags & ~clear) | set;
    return true;
}

bool release_slot(int fd, Descriptor& out) {
    std::lock_guard guard(g_table_lock);
    DescriptorSlot* s = lookup(fd);
    if (!s)
        return bad_descriptor();
    out.handle = s->handle;
    out.text = s->text;
    out.flags = s->flags;
    out.lock_flags = s->lock_flags;
    reset(*s);
    s->link = g_table.free_head;
    g_table.free_head = fd - kFirstDescriptor;
    if (out.handle && out.handle->deletes_on_close()) {
        for (std::uint32_t p = 0; p < g_table.page_count; ++p) {
            for (int i = 0; i < kSlotsPerPage; ++i) {
                const DescriptorSlot& other = g_table.pages[p][i];
                if (other.link == kInUse && other.handle &&
                    out.handle->pass_delete_on_close(*other.handle))
                    return true;
            }
        }
    }
    return true;
}

} // namespace basekit
