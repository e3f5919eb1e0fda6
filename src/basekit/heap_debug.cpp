// The heap's debugging aids: the settings and their file "mem.cfg", which faults get a report,
// the run-time switches and the dump at exit.  With their defaults (no settings file) the
// aids only remember what report_damage was told and write the first damage report.
#include "basekit/heap_debug.h"

#include "basekit/heap_check.h"
#include "basekit/heap_impl.h"
#include "platform/user_dirs.h"
#include "platform/vmem.h"
#include "platform/fd_io.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace basekit::heap_debug {

namespace {

constexpr char kSettingsFile[] = "mem.cfg";
constexpr std::size_t kSettingsBytes = 128;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// What may follow a key, "rem" or a value.
bool ends_word(const char* p, const char* end) {
    return p == end || is_blank(*p) || *p == '=' || *p == '\r' || *p == '\n';
}

bool starts_with(const char* p, const char* end, const char* word, std::size_t n) {
    return static_cast<std::size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

// Reads the value after "key ... =" at p; stores it when it is 0..255 and ends properly.
void read_value(const char* p, const char* end, uint8_t* target) {
    while (p < end && is_blank(*p))
        ++p;
    unsigned value = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
        if (value >= 256)
            return;
    }
    if (p == end || is_blank(*p) || *p == '\n')
        *target = static_cast<uint8_t>(value);
}

// Decides one setting from the first line that names it with "=".
void apply_setting(const char* text, const char* end, const char* key, uint8_t* target) {
    std::size_t key_length = std::strlen(key);
    for (const char* line = text; line < end;) {
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', end - line));
        const char* line_end = eol ? eol : end;
        const char* p = line;
        while (p < line_end && is_blank(*p))
            ++p;
        bool comment = starts_with(p, line_end, "rem", 3) && ends_word(p + 3, end);
        if (!comment && starts_with(p, line_end, key, key_length) &&
            ends_word(p + key_length, end)) {
            const char* q = p + key_length;
            while (q < line_end && is_blank(*q))
                ++q;
            if (q < line_end && *q == '=') {
                read_value(q + 1, end, target);
                return;
            }
        }
        line = eol ? eol + 1 : end;
    }
}

// Asks the per-user temporary directory once, for the settings file and the reports.
void learn_temp_dir(HeapDebugState& state) {
    std::string dir;
    if (!zplat::temp_dir(dir, zplat::PathForm::native))
        return;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    if (dir.size() < sizeof state.temp_dir)
        std::memcpy(state.temp_dir, dir.c_str(), dir.size() + 1);
}

// Reads "mem.cfg" when it is a regular file of this user's; false when there is none.
bool read_settings_file(HeapDebugState& state) {
    char path[sizeof state.temp_dir + sizeof kSettingsFile];
    std::snprintf(path, sizeof path, "%s%s", state.temp_dir, kSettingsFile);
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    char text[kSettingsBytes];
    std::size_t length = 0;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    if (ok) {
        const std::int64_t n = zplat::read_full(fd, text, sizeof text);
        ok = n >= 0;
        length = ok ? static_cast<std::size_t>(n) : 0;
    }
    close(fd);
    if (ok)
        apply_settings_text(state, text, length);
    return ok;
}

void dump_at_exit_locked(Heap& heap, void*) {
    HeapDebugState& state = heap.debug();
    std::size_t dir_length = std::strlen(state.temp_dir);
    if (!state.settings_file_read || !state.save_stack || dir_length == 0 || dir_length > 243)
        return;
    char path[sizeof state.temp_dir + 32];
    for (int i = 0; i <= 99999; ++i) {
        std::snprintf(path, sizeof path, "%smem%05d.txt", state.temp_dir, i);
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            write_stack_dump(heap, fd);
            return;
        }
        if (errno != EEXIST)
            return;
    }
}

void dump_at_exit() { default_heap().run_locked(dump_at_exit_locked, nullptr); }

std::atomic<uint8_t> g_switch{0};

} // namespace

void apply_settings_text(HeapDebugState& state, const char* text, std::size_t length) {
    char lowered[kSettingsBytes];
    std::size_t n = 0;
    for (std::size_t i = 0; i < length && i < kSettingsBytes; ++i) {
        char c = text[i];
        if (c == '\r')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        lowered[n++] = c;
    }
    const char* end = lowered + n;
    apply_setting(lowered, end, "checklevel", &state.check_level);
    apply_setting(lowered, end, "savestack", &state.save_stack);
    apply_setting(lowered, end, "stackoffset", &state.stack_offset);
}

void on_first_operation(Heap& heap) {
    HeapDebugState& state = heap.debug();
    state.settings_read = true;
    learn_temp_dir(state);
    if (!read_settings_file(state))
        return;
    state.settings_file_read = true;
    // Only the process's own heap lives until exit; a heap of a compiled-in copy is
    // registered with that copy's module and dumped when it is unloaded.
    if (&heap == &default_heap())
        std::atexit(dump_at_exit);
}

bool header_in_heap(const Heap& heap, const void* header) {
    auto addr = reinterpret_cast<uintptr_t>(header);
    if (addr == 0 || (addr & 15) != 0)
        return false;
    auto* region = reinterpret_cast<const HeapRegion*>(addr & ~(kClassRegionAlignment - 1));
    if (heap.region_kind(region) == RegionSet::kClassRegion) {
        auto first = reinterpret_cast<uintptr_t>(region + 1);
        return addr >= first && addr <= first + region->capacity;
    }
    region = reinterpret_cast<const HeapRegion*>(addr - sizeof(HeapRegion));
    return heap.region_kind(region) == RegionSet::kLargeRegion;
}

void report_fault(Heap& heap, int code, const BlockHeader* header, uint64_t extra, bool readable) {
    HeapDebugState& state = heap.debug();
    state.last_damage = code;
    ++state.damage_count;
    StackRecord* record = readable ? record_of(heap, header) : nullptr;
    if (record) {
        if (record->flags & kRecordReported)
            return;
        record->flags |= kRecordReported;
    } else {
        if (state.damage_reported)
            return;
        state.damage_reported = true;
    }
    uint64_t length = readable ? (header->state & kBlockLengthMask) : ~uint64_t{0};
    write_damage_report(heap, code, header, length, extra);
}

void report_damage(Heap& heap, int code, const void* header, uint64_t extra) {
    // A misplaced pointer is never read; another is read only once it is known to lie in
    // one of the heap's regions.
    bool misplaced = code == kDamageFreeMisplaced || code == kDamageReallocMisplaced;
    bool readable = !misplaced && header_in_heap(heap, header);
    report_fault(heap, code, static_cast<const BlockHeader*>(header), extra, readable);
}

void on_destroy(Heap& heap) {
    HeapDebugState& state = heap.debug();
    for (RecordPage* page = state.pages; page;) {
        RecordPage* next = page->next;
        zplat::vm_release(page, sizeof(RecordPage));
        page = next;
    }
    state.pages = nullptr;
    state.queue_first = state.queue_last = state.history = nullptr;
    state.queue_count = 0;
    state.save_stack = 0;
    state.patterned_region = nullptr;
}

} // namespace basekit::heap_debug

// ---- exports ----

namespace {

struct SwitchArgs {
    int32_t* capture;
    int32_t* check;
    int32_t* check_level;
    uint8_t* stack_offset;
};

void switch_locked(basekit::Heap& heap, void* arg) {
    auto* a = static_cast<SwitchArgs*>(arg);
    basekit::HeapDebugState& state = heap.debug();
    if (a->capture && *a->capture == 1) {
        state.save_stack = 1;
        if (a->stack_offset)
            state.stack_offset = *a->stack_offset;
    } else if (a->capture && *a->capture == 2) {
        state.save_stack = 0;
    }
    if (a->check && *a->check == 1)
        state.check_level = a->check_level ? static_cast<uint8_t>(*a->check_level & 0xFF) : 0;
    else if (a->check && *a->check == 2)
        state.check_level = 0;
    if (a->capture)
        *a->capture = state.save_stack ? 1 : 2;
    if (a->check)
        *a->check = state.check_level ? 1 : 2;
    if (a->check_level)
        *a->check_level = state.check_level;
    if (a->stack_offset)
        *a->stack_offset = state.stack_offset;
}

} // namespace

int32_t IsKBAlloc(int32_t* capture, int32_t* check, int32_t* check_level,
                  uint8_t* stack_offset) noexcept {
    SwitchArgs args{capture, check, check_level, stack_offset};
    basekit::default_heap().run_locked(switch_locked, &args);
    return 0;
}

uint8_t CFSetOnOff(uint8_t on) noexcept {
    return basekit::heap_debug::g_switch.exchange(on ? 1 : 0, std::memory_order_relaxed);
}

uint8_t CFGetOnOff(void) noexcept {
    return basekit::heap_debug::g_switch.load(std::memory_order_relaxed);
}
