// Capture of the calling thread's return addresses.
//
// The frames come from libgcc's unwinder, driven by the modules' unwind tables.  A return
// address is kept only when it lies in an executable segment of a loaded module (found with
// dl_iterate_phdr) and the bytes before it are a call:
//  - a relative call (E8 rel32) to a place in the same segment, where either the previous kept
//    frame lies in that segment too, or it is the first kept frame and this library's own code
//    is in that segment, or the target is an import stub (a PLT entry: a jump through a slot);
//  - or an indirect call, seen as an FF byte 2 or 3 places before the address.
// An execute-only segment is accepted without reading it.  So a stale or forged address on
// the stack, one that no call left there, is not reported as a caller.
//
// The segment table lives on the stack of the capture for the usual number of modules and
// moves to the suite heap only for a process with very many.
#include "basekit/stack_capture.h"

#include "basekit/heap.h"
#include "basekit/stack_capture_internal.h"

#include <link.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct CodeRegion {
    std::uintptr_t start;
    std::uintptr_t end; // exclusive
    std::uintptr_t base;
    bool readable;
    char module[20];
};

constexpr int kLocalRegions = 96;

struct RegionTable {
    CodeRegion* regions;
    int count;
    int capacity;
    int needed; // how many there were, also those that did not fit
};

void copy_module_name(char (&out)[20], const char* path) {
    const char* name = path ? std::strrchr(path, '/') : nullptr;
    name = name ? name + 1 : (path ? path : "");
    std::size_t n = std::strlen(name);
    if (n > sizeof out - 1)
        n = sizeof out - 1;
    std::memcpy(out, name, n);
    out[n] = 0;
}

// The main program appears in the module list without a name.
const char* executable_path() {
    static const struct ExePath {
        char path[4096];
        ExePath() {
            ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
            path[n > 0 ? n : 0] = 0;
        }
    } exe;
    return exe.path;
}

int add_module_regions(dl_phdr_info* info, std::size_t, void* arg) {
    auto* table = static_cast<RegionTable*>(arg);
    const char* name = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : nullptr;
    bool first = table->needed == 0 && table->count == 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X) || ph.p_memsz == 0)
            continue;
        ++table->needed;
        if (table->count == table->capacity)
            continue;
        CodeRegion& r = table->regions[table->count++];
        r.start = info->dlpi_addr + ph.p_vaddr;
        r.end = r.start + ph.p_memsz;
        r.base = info->dlpi_addr;
        r.readable = (ph.p_flags & PF_R) != 0;
        copy_module_name(r.module, name ? name : (first ? executable_path() : ""));
    }
    return 0;
}

bool has(const CodeRegion& r, std::uintptr_t a) { return a >= r.start && a < r.end; }

// True when `len` bytes at `a` lie inside the region and equal `bytes`.
bool bytes_at(const CodeRegion& r, std::uintptr_t a, const unsigned char* bytes, std::size_t len) {
    if (a < r.start || a > r.end || r.end - a < len)
        return false;
    return std::memcmp(reinterpret_cast<const void*>(a), bytes, len) == 0;
}

// A PLT entry: a jump through an import slot, possibly with a bnd prefix, possibly after an
// endbr64 where the module was built for indirect-branch tracking.
bool is_import_stub(const CodeRegion& r, std::uintptr_t target) {
    static const unsigned char jmp[] = {0xFF, 0x25};
    static const unsigned char bnd_jmp[] = {0xF2, 0xFF, 0x25};
    static const unsigned char endbr64[] = {0xF3, 0x0F, 0x1E, 0xFA};
    if (bytes_at(r, target, jmp, 2) || bytes_at(r, target, bnd_jmp, 3))
        return true;
    return bytes_at(r, target, endbr64, 4) &&
           (bytes_at(r, target + 4, jmp, 2) || bytes_at(r, target + 4, bnd_jmp, 3));
}

struct Walk {
    const CodeRegion* regions;
    int region_count;
    std::uintptr_t limit;
    std::uintptr_t own_code;
    StackEntry* entries;
    int next;                      // index of the entry to fill, counting down
    const CodeRegion* last_region; // region of the previous kept frame
};

bool follows_call(const Walk& w, const CodeRegion& r, std::uintptr_t ra) {
    if (!r.readable)
        return true;
    const auto* p = reinterpret_cast<const unsigned char*>(ra);
    if (ra - r.start >= 5 && p[-5] == 0xE8) {
        std::int32_t rel;
        std::memcpy(&rel, p - 4, sizeof rel);
        std::uintptr_t target = ra + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(rel));
        if (has(r, target)) {
            if (w.last_region == &r)
                return true;
            if (!w.last_region && has(r, w.own_code))
                return true;
            if (is_import_stub(r, target))
                return true;
        }
    }
    return (ra - r.start >= 2 && p[-2] == 0xFF) || (ra - r.start >= 3 && p[-3] == 0xFF);
}

_Unwind_Reason_Code visit_frame(_Unwind_Context* ctx, void* arg) {
    auto& w = *static_cast<Walk*>(arg);
    int before_insn = 0;
    std::uintptr_t ra = _Unwind_GetIPInfo(ctx, &before_insn);
    // libgcc's context for a return address holds the call frame address of the frame just
    // left: the stack pointer at that return address.
    std::uintptr_t sp = _Unwind_GetCFA(ctx);
    if (ra == 0)
        return _URC_END_OF_STACK;
    if (sp < w.limit || ra < 6)
        return _URC_NO_REASON;
    const CodeRegion* region = nullptr;
    for (int i = 0; i < w.region_count; ++i) {
        if (has(w.regions[i], ra)) {
            region = &w.regions[i];
            break;
        }
    }
    if (!region || !follows_call(w, *region, ra))
        return _URC_NO_REASON;
    StackEntry& e = w.entries[w.next];
    e.address = ra;
    e.offset = static_cast<std::uint32_t>(ra) - static_cast<std::uint32_t>(region->base);
    std::memcpy(e.module, region->module, sizeof e.module);
    w.last_region = region;
    return --w.next < 0 ? _URC_END_OF_STACK : _URC_NO_REASON;
}

void clear_entry(StackEntry& e) {
    e.address = 0;
    e.offset = 0;
    std::memset(e.module, 0, sizeof e.module);
}

} // namespace

int32_t MSaveStack(const void* stack_limit, StackEntry* entries, uint8_t* bytes,
                   int32_t count) noexcept {
    if (!entries)
        return 0;
    // A count below 1 fills nothing and clears the byte area's first byte, as a count of 0
    // does, yet is answered as given: callers compare the result with what they passed.
    const int32_t given = count;
    if (count < 0)
        count = 0;
    if (bytes)
        std::memset(bytes, 0, static_cast<std::size_t>((count - 1) / 8 + 1));
    if (count == 0)
        return given;

    CodeRegion local[kLocalRegions];
    RegionTable table{local, 0, kLocalRegions, 0};
    dl_iterate_phdr(add_module_regions, &table);
    CodeRegion* big = nullptr;
    if (table.needed > table.capacity) {
        big = static_cast<CodeRegion*>(Amalloc(sizeof(CodeRegion) * table.needed));
        if (big) {
            // Modules may have come and gone in between; whatever fits is taken.
            table = RegionTable{big, 0, table.needed, 0};
            dl_iterate_phdr(add_module_regions, &table);
        }
    }

    Walk w{};
    w.regions = table.regions;
    w.region_count = table.count;
    w.limit = reinterpret_cast<std::uintptr_t>(stack_limit);
    w.own_code = reinterpret_cast<std::uintptr_t>(&MSaveStack);
    w.entries = entries;
    w.next = count - 1;
    _Unwind_Backtrace(visit_frame, &w);
    for (int i = 0; i <= w.next; ++i)
        clear_entry(entries[i]);
    Afree(big);
    return count;
}

__attribute__((noinline)) int32_t SaveStackC(SavedStack* stack) noexcept {
    if (!stack)
        return 0;
    // The frames at or above this function's own call frame: the first is the return into
    // its caller.
    return MSaveStack(__builtin_dwarf_cfa(), stack->entries, stack->trailing, 10);
}

namespace basekit {

void stack_text(const StackEntry* entries, FormatOutputFunc out, void* user) {
    char piece[128];
    static const char title[] = "stack :\n";
    out(user, title, sizeof title - 1);
    for (int i = 0; i < 10; ++i) {
        const StackEntry& e = entries[i];
        int n = e.module[0]
                    ? zsnprintf(piece, sizeof piece, "\t:%s+0x%x\n", e.module, e.offset)
                    : zsnprintf(piece, sizeof piece, "\t:%p\n", reinterpret_cast<void*>(e.address));
        if (n > static_cast<int>(sizeof piece) - 1)
            n = sizeof piece - 1;
        if (n > 0)
            out(user, piece, n);
    }
    out(user, "\n\n", 2);
}

} // namespace basekit

namespace {

struct MemoryText {
    char* dest;
    int capacity;
    int used;
    int total;
};

int append_if_fits(void* user, const char* piece, int len) {
    auto& m = *static_cast<MemoryText*>(user);
    m.total += len;
    if (m.dest && len <= m.capacity - m.used) {
        std::memcpy(m.dest + m.used, piece, static_cast<std::size_t>(len));
        m.used += len;
    }
    return len;
}

struct StreamText {
    FILE* stream;
    int printed;
};

int print_piece(void* user, const char* piece, int len) {
    auto& s = *static_cast<StreamText*>(user);
    std::size_t n = std::fwrite(piece, 1, static_cast<std::size_t>(len), s.stream);
    s.printed += static_cast<int>(n);
    return static_cast<int>(n);
}

} // namespace

int32_t StackToMemoryC(char* dest, int32_t capacity, const StackEntry* entries) noexcept {
    if (!entries)
        return 0;
    MemoryText m{dest, capacity > 0 ? capacity : 0, 0, 0};
    basekit::stack_text(entries, append_if_fits, &m);
    return m.total;
}

int32_t SaveStackToFileC(FILE* stream, const StackEntry* entries) noexcept {
    if (!entries || !stream)
        return 0;
    StreamText s{stream, 0};
    basekit::stack_text(entries, print_piece, &s);
    return s.printed;
}
