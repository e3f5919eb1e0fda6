// The heap's report files: damage reports ("memb0000.txt" and on, in the temporary
// directory) and allocation-stack dumps, each opened by a table of the process's modules.
//
// Everything here runs under the heap lock, often while the heap is damaged: it writes through
// a small buffer on the stack with plain system calls, and takes what memory it needs (the
// module table) from the system, never from the suite heap or the C library.
#include "basekit/heap_debug.h"
#include "basekit/heap_impl.h"
#include "platform/vmem.h"
#include "platform/fd_io.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace basekit::heap_debug {

namespace {

constexpr char kModuleName[] = "allockb";
constexpr std::size_t kMaxTempDirLength = 243; // longer names get no report file
constexpr std::size_t kReportHistory = 5947;   // records of the history chain in a report
constexpr std::size_t kMaxModules = 42;
constexpr std::size_t kModuleNameBytes = 16;

// Output through a buffer of 928 bytes, written when full and at the end.
class Writer {
  public:
    explicit Writer(int fd) : fd_(fd) {}
    ~Writer() {
        flush();
        close(fd_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void put(const char* s, std::size_t n) {
        while (n > 0) {
            if (count_ == sizeof buffer_)
                flush();
            std::size_t k = std::min(n, sizeof buffer_ - count_);
            std::memcpy(buffer_ + count_, s, k);
            count_ += k;
            s += k;
            n -= k;
        }
    }
    void put(const char* s) { put(s, std::strlen(s)); }
    void line_end() { put("\r\n", 2); }
    void decimal(uint64_t v) {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n > 0)
            put(&digits[--n], 1);
    }
    // Exactly 16 upper-case hexadecimal digits, or with `trim` no leading zeros.
    void hex(uint64_t v, bool trim = false) {
        char digits[16];
        for (int i = 15; i >= 0; --i, v >>= 4)
            digits[i] = "0123456789ABCDEF"[v & 15];
        int start = 0;
        while (trim && start < 15 && digits[start] == '0')
            ++start;
        put(digits + start, 16 - start);
    }

  private:
    void flush() {
        zplat::write_all(fd_, buffer_, count_); // on a full disk the rest is dropped
        count_ = 0;
    }

    int fd_;
    std::size_t count_ = 0;
    char buffer_[928];
};

struct Module {
    uint64_t start, end;
    char name[kModuleNameBytes + 1];
};

// Memory of the system for one file's module table.
struct ModuleTable {
    Module entries[kMaxModules];
    std::size_t count;
    char path[PATH_MAX];

    const Module* find(uint64_t address) const {
        for (std::size_t i = 0; i < count; ++i)
            if (address >= entries[i].start && address < entries[i].end)
                return &entries[i];
        return nullptr;
    }
};

bool has_system32_directory(const char* path) {
    constexpr char kDir[] = "system32";
    for (const char* p = path; *p; ++p) {
        if (*p != '/' && *p != '\\')
            continue;
        if (strncasecmp(p + 1, kDir, 8) == 0 && (p[9] == '/' || p[9] == '\\'))
            return true;
    }
    return false;
}

// The name a module has in the table: its file name, without a 3-letter extension, cut to 16.
void table_name(const char* path, char* out) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    std::size_t n = std::strlen(base);
    if (n > 4 && base[n - 4] == '.')
        n -= 4;
    n = std::min(n, kModuleNameBytes);
    std::memcpy(out, base, n);
    out[n] = 0;
}

struct ModuleWalk {
    Writer* out;
    ModuleTable* table;
    bool own_found;
};

int visit_module(struct dl_phdr_info* info, std::size_t, void* arg) {
    auto* walk = static_cast<ModuleWalk*>(arg);
    uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        low = std::min<uint64_t>(low, ph.p_vaddr);
        high = std::max<uint64_t>(high, ph.p_vaddr + ph.p_memsz);
    }
    if (low > high)
        return 0;
    uint64_t start = info->dlpi_addr + low, end = info->dlpi_addr + high;
    const char* path = info->dlpi_name ? info->dlpi_name : "";
    ModuleTable* table = walk->table;
    if (path[0] == 0 && table) {
        // The program itself: its path as the system knows it.
        ssize_t n = readlink("/proc/self/exe", table->path, sizeof table->path - 1);
        table->path[n > 0 ? n : 0] = 0;
        path = table->path;
    }
    Writer& out = *walk->out;
    out.put(" ");
    out.hex(start);
    out.put(" ");
    out.hex(end);
    out.put(" - ");
    out.put(path);
    out.line_end();
    if (!table || has_system32_directory(path))
        return 0;
    // This module takes the first entry; the others follow in the order met.
    auto here = reinterpret_cast<uint64_t>(&visit_module);
    bool own = here >= start && here < end;
    Module* slot = nullptr;
    if (own) {
        slot = &table->entries[0];
        walk->own_found = true;
    } else if (table->count < kMaxModules) {
        slot = &table->entries[table->count++];
    }
    if (slot) {
        slot->start = start;
        slot->end = end;
        table_name(path, slot->name);
    }
    return 0;
}

// Writes the module list, and fills `table` (when given) for the addresses that follow.
void write_modules(Writer& out, ModuleTable* table) {
    if (table)
        table->count = 1; // entry 0 waits for this module
    ModuleWalk walk{&out, table, false};
    dl_iterate_phdr(visit_module, &walk);
    out.line_end();
    if (table && !walk.own_found) {
        std::memmove(&table->entries[0], &table->entries[1], (table->count - 1) * sizeof(Module));
        --table->count;
    }
}

// An address: 16 digits, and where a module holds it, its name and the offset in it.
void write_address(Writer& out, uint64_t address, const ModuleTable* table) {
    out.hex(address);
    const Module* m = table ? table->find(address) : nullptr;
    if (!m)
        return;
    out.put("  ");
    out.put(m->name);
    out.put("+0x");
    out.hex(address - m->start, true);
}

void write_addresses(Writer& out, const StackRecord& r, const ModuleTable* table) {
    for (uint64_t a : r.addresses) {
        if (a == 0)
            break;
        out.put("\t");
        write_address(out, a, table);
        out.line_end();
    }
}

class TableMemory {
  public:
    TableMemory() : table_(static_cast<ModuleTable*>(zplat::vm_alloc(sizeof(ModuleTable)))) {}
    ~TableMemory() {
        if (table_)
            zplat::vm_release(table_, sizeof(ModuleTable));
    }
    TableMemory(const TableMemory&) = delete;
    TableMemory& operator=(const TableMemory&) = delete;
    ModuleTable* get() const { return table_; }

  private:
    ModuleTable* table_;
};

// Opens the report file for appending; on first use creates the first free one of
// "memb0000.txt" to "memb9999.txt".  -1 when there is none.
int open_report_file(HeapDebugState& state, bool* created) {
    std::size_t dir_length = std::strlen(state.temp_dir);
    if (dir_length == 0 || dir_length > kMaxTempDirLength)
        return -1;
    char path[sizeof state.temp_dir + 32];
    if (state.report_number >= 0) {
        std::snprintf(path, sizeof path, "%smemb%04d.txt", state.temp_dir, state.report_number);
        int fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        state.report_number = -1; // removed meanwhile: start a new one
    }
    for (int i = 0; i <= 9999; ++i) {
        std::snprintf(path, sizeof path, "%smemb%04d.txt", state.temp_dir, i);
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            state.report_number = i;
            *created = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

void write_damage_report(Heap& heap, int code, const BlockHeader* header, uint64_t length,
                         uint64_t extra) {
    HeapDebugState& state = heap.debug();
    int saved_errno = errno;
    bool created = false;
    int fd = open_report_file(state, &created);
    if (fd < 0) {
        errno = saved_errno;
        return;
    }
    // The module table serves only the report that creates the file; later ones print bare
    // addresses.
    TableMemory memory;
    ModuleTable* table = created ? memory.get() : nullptr;
    {
        Writer out(fd);
        if (created)
            write_modules(out, table);
        out.put("--------------------------------------------");
        out.line_end();
        out.put("Heap is destroyed at alloc address ");
        out.hex(reinterpret_cast<uint64_t>(header));
        out.put(", size ");
        out.decimal(length);
        out.put(", ");
        out.put(kModuleName);
        out.put("(");
        out.decimal(static_cast<uint64_t>(code));
        out.put("), extra is ");
        out.decimal(extra);
        out.put(", GetCurrentProcessId is ");
        out.decimal(static_cast<uint64_t>(getpid()));
        out.put(".");
        out.line_end();
        if (!state.history) {
            out.put("No information about last allocated block.");
            out.line_end();
        } else {
            out.put("Last blocks allocated in context:");
            out.line_end();
            const StackRecord* r = state.history;
            for (std::size_t i = 0; r && i < kReportHistory; ++i, r = r->history) {
                out.put("\tstack offset ");
                out.decimal(r->skip);
                out.put(", stack flags ");
                out.put(r->flags & kRecordInUse ? "alloc" : "free");
                out.put(", block hdr addr ");
                out.hex(reinterpret_cast<uint64_t>(r->block));
                out.put(":");
                out.line_end();
                write_addresses(out, *r, table);
            }
        }
    }
    errno = saved_errno;
}

namespace {

// One line of the dump: the blocks in use that share a skip count and seven addresses.
struct Group {
    const StackRecord* first;
    uint64_t count;
    uint64_t bytes;
};

bool same_stack(const StackRecord& a, const StackRecord& b) {
    return a.skip == b.skip && std::memcmp(a.addresses, b.addresses, sizeof a.addresses) == 0;
}

uint64_t stack_hash(const StackRecord& r) {
    uint64_t h = r.skip * 0x9E3779B97F4A7C15ull;
    for (uint64_t a : r.addresses)
        h = (h ^ a) * 0x100000001B3ull + (h >> 29);
    return h;
}

void write_stack_dump_to(HeapDebugState& state, int fd);

} // namespace

void write_stack_dump(Heap& heap, int fd) {
    int saved_errno = errno;
    write_stack_dump_to(heap.debug(), fd);
    errno = saved_errno;
}

namespace {

void write_stack_dump_to(HeapDebugState& state, int fd) {
    TableMemory memory;
    Writer out(fd);
    write_modules(out, memory.get());

    std::size_t in_use = 0;
    for_each_record(state, [&](const StackRecord& r) { in_use += (r.flags & kRecordInUse) != 0; });
    if (in_use > 0) {
        // Groups in the order their first record is met, found through an index of slots.
        std::size_t slots = 2;
        while (slots < 2 * in_use)
            slots *= 2;
        std::size_t bytes = in_use * sizeof(Group) + slots * sizeof(uint32_t);
        void* scratch = zplat::vm_alloc(bytes);
        if (scratch) {
            auto* groups = static_cast<Group*>(scratch);
            auto* index = reinterpret_cast<uint32_t*>(groups + in_use); // group + 1, 0 empty
            std::size_t group_count = 0;
            for_each_record(state, [&](const StackRecord& r) {
                if (!(r.flags & kRecordInUse))
                    return;
                std::size_t i = stack_hash(r) & (slots - 1);
                while (index[i] != 0 && !same_stack(*groups[index[i] - 1].first, r))
                    i = (i + 1) & (slots - 1);
                if (index[i] == 0) {
                    groups[group_count] = Group{&r, 0, 0};
                    index[i] = static_cast<uint32_t>(++group_count);
                }
                Group& g = groups[index[i] - 1];
                ++g.count;
                g.bytes += r.block->state & kBlockLengthMask;
            });
            for (std::size_t g = 0; g < group_count; ++g) {
                out.put("Save stack ");
                out.decimal(groups[g].count);
                out.put(", stack offset ");
                out.decimal(groups[g].first->skip);
                out.put(", mem size ");
                out.decimal(groups[g].bytes);
                out.put(" :");
                out.line_end();
                write_addresses(out, *groups[g].first, memory.get());
                out.line_end();
            }
            zplat::vm_release(scratch, bytes);
        }
    }
}

} // namespace

} // namespace basekit::heap_debug
