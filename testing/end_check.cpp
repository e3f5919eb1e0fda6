#include "testing/end_check.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// The suite heap's census: linked in where the binary holds the heap's objects itself, else
// looked up in the libraries loaded (binaries that test only the platform layer have none).
extern "C" __attribute__((weak)) int32_t HeapBlocksInUse(void** data, uint64_t* lengths,
                                                         uint64_t capacity,
                                                         uint64_t* count) noexcept;

namespace zt {

namespace {

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity& o) const { return dev == o.dev && ino == o.ino; }
};

struct Open {
    Identity id;
    std::string target; // what /proc says it points to
};

using Descriptors = std::map<int, Open>;

std::mutex g_mutex;
std::vector<std::pair<int, Identity>> g_kept_fds;
std::vector<std::string> g_kept_texts_always;
// For the current test only:
std::vector<std::string> g_kept_prefixes;
std::uint64_t g_kept_blocks = 0;
bool g_heap_damaged = false;

std::vector<void (*)()>& first_steps() {
    static std::vector<void (*)()> steps;
    return steps;
}

bool identity_of(int fd, Identity& out) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    out = {st.st_dev, st.st_ino};
    return true;
}

// The path a unix socket is bound to, from /proc/net/unix; "" when it has none.
std::string unix_socket_path(const std::string& target) {
    unsigned long inode = 0;
    if (std::sscanf(target.c_str(), "socket:[%lu]", &inode) != 1)
        return {};
    std::FILE* f = std::fopen("/proc/net/unix", "re");
    if (!f)
        return {};
    char line[1024];
    std::string path;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long ino = 0;
        char name[900] = "";
        // Num RefCount Protocol Flags Type St Inode Path
        if (std::sscanf(line, "%*s %*s %*s %*s %*s %*s %lu %899s", &ino, name) >= 1 &&
            ino == inode) {
            path = name;
            break;
        }
    }
    std::fclose(f);
    return path;
}

Descriptors open_descriptors() {
    Descriptors out;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end || fd == own)
            continue;
        Open o;
        if (!identity_of(static_cast<int>(fd), o.id))
            continue;
        char link[PATH_MAX];
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0)
            continue; // closed while the listing was read: not left behind
        o.target = std::string(link, static_cast<std::size_t>(n));
        if (o.target.compare(0, 7, "socket:") == 0)
            if (std::string bound = unix_socket_path(o.target); !bound.empty())
                o.target += " (a unix socket at " + bound + ")";
        out.emplace(static_cast<int>(fd), std::move(o));
    }
    closedir(dir);
    return out;
}

bool kept(int fd, const Open& o) {
    std::lock_guard hold(g_mutex);
    for (const auto& [k, kid] : g_kept_fds)
        if (k == fd && kid == o.id)
            return true;
    for (const std::string& p : g_kept_prefixes)
        if (o.target.find(p) != std::string::npos)
            return true;
    for (const std::string& p : g_kept_texts_always)
        if (o.target.find(p) != std::string::npos)
            return true;
    return false;
}

struct Block {
    std::uintptr_t start;
    std::uint64_t length;
};

// The check's own lists of block addresses live outside the malloc arena that it scans, so
// that they cannot keep a block alive themselves.
template <class T> struct MapAllocator {
    using value_type = T;
    MapAllocator() = default;
    template <class U> MapAllocator(const MapAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) { munmap(p, n * sizeof(T)); }
    template <class U> bool operator==(const MapAllocator<U>&) const { return true; }
};
template <class T> using MapVector = std::vector<T, MapAllocator<T>>;

struct HeapState {
    bool known = false;
    int code = 0;
    MapVector<Block> blocks; // by address
};

using Census = int32_t (*)(void**, uint64_t*, uint64_t, uint64_t*) noexcept;

Census census() {
    static const Census found = [] {
        if (HeapBlocksInUse)
            return static_cast<Census>(&HeapBlocksInUse);
        void* p = dlsym(RTLD_DEFAULT, "HeapBlocksInUse");
        Census c = nullptr;
        static_assert(sizeof c == sizeof p);
        std::memcpy(&c, &p, sizeof c);
        return c;
    }();
    return found;
}

HeapState heap_state() {
    HeapState s;
    const Census c = census();
    if (!c)
        return s;
    s.known = true;
    MapVector<void*> data;
    MapVector<uint64_t> lengths;
    uint64_t count = 0;
    for (;;) {
        s.code = c(data.data(), lengths.data(), data.size(), &count);
        if (count <= data.size())
            break;
        data.resize(count + count / 4 + 16);
        lengths.resize(data.size());
    }
    s.blocks.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        s.blocks.push_back({reinterpret_cast<std::uintptr_t>(data[i]), lengths[i]});
    std::sort(s.blocks.begin(), s.blocks.end(),
              [](const Block& a, const Block& b) { return a.start < b.start; });
    return s;
}

// Blocks that appeared during a test and that nothing the process keeps points to.  A block
// counts as kept when a pointer into it lies in the writable data of a loaded object, in the
// main malloc arena (the C++ containers of process-wide tables), in a block that was there
// before the test, or in a block kept that way.  Like a leak checker's scan, this finds the
// block whose last pointer the test dropped, and passes over the tables a module makes once
// for the whole process.
class Reach {
  public:
    Reach(const MapVector<Block>& fresh) : fresh_(fresh), marked_(fresh.size(), false) {}

    // Reads memory the sanitizers would call another object's (it is read as plain words).
    __attribute__((no_sanitize("address"))) void scan(std::uintptr_t from, std::uintptr_t to) {
        from = (from + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
        for (std::uintptr_t at = from; at + sizeof(void*) <= to; at += sizeof(void*))
            mark(*reinterpret_cast<const volatile std::uintptr_t*>(at));
    }

    // Scans the blocks marked so far until no more are found.
    void close() {
        while (!pending_.empty()) {
            const Block b = fresh_[pending_.back()];
            pending_.pop_back();
            scan(b.start, b.start + b.length);
        }
    }

    MapVector<Block> unmarked() const {
        MapVector<Block> out;
        for (std::size_t i = 0; i < fresh_.size(); ++i)
            if (!marked_[i])
                out.push_back(fresh_[i]);
        return out;
    }

  private:
    void mark(std::uintptr_t word) {
        auto it = std::upper_bound(fresh_.begin(), fresh_.end(), word,
                                   [](std::uintptr_t w, const Block& b) { return w < b.start; });
        if (it == fresh_.begin())
            return;
        --it;
        if (word >= it->start + (it->length ? it->length : 1))
            return;
        const std::size_t i = static_cast<std::size_t>(it - fresh_.begin());
        if (!marked_[i]) {
            marked_[i] = true;
            pending_.push_back(i);
        }
    }

    const MapVector<Block>& fresh_;
    MapVector<bool> marked_;
    MapVector<std::size_t> pending_;
};

// The writable data of one loaded object and this thread's block of its thread-local data.
int scan_object(dl_phdr_info* info, std::size_t, void* arg) {
    auto* reach = static_cast<Reach*>(arg);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W)) {
            const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            reach->scan(start, start + ph.p_memsz);
        } else if (ph.p_type == PT_TLS && info->dlpi_tls_data) {
            const auto start = reinterpret_cast<std::uintptr_t>(info->dlpi_tls_data);
            reach->scan(start, start + ph.p_memsz);
        }
    }
    return 0;
}

// This thread's values of thread-specific keys (a key never made reads as NULL).
void scan_thread_keys(Reach& reach) {
    for (unsigned k = 0; k < PTHREAD_KEYS_MAX; ++k) {
        void* v = pthread_getspecific(static_cast<pthread_key_t>(k));
        if (v) {
            const auto at = reinterpret_cast<std::uintptr_t>(&v);
            reach.scan(at, at + sizeof v);
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// glibc's further arenas (those malloc gives other threads) are made of heaps of at most
// 64 MiB, each aligned to that size, whose first word points to the arena's state; that state
// lies at the start of the arena's first heap.  The main thread's blocks come from them too:
// its per-thread cache hands out again chunks of another arena that this thread freed, so a
// process-wide table made on the main thread may lie in any of them.
constexpr std::uintptr_t kArenaHeapSize = std::uintptr_t{64} << 20;
constexpr std::uintptr_t kArenaStateOffset = 256; // the heap's own record comes first

struct Range {
    std::uintptr_t from, to;
};

bool starts_a_range(std::uintptr_t at, const Range* ranges, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (ranges[i].from == at)
            return true;
    return false;
}

bool is_arena_heap(const Range& r, const Range* ranges, std::size_t count) {
    if (r.from % kArenaHeapSize != 0 || r.to - r.from < sizeof(void*))
        return false;
    const std::uintptr_t state = *reinterpret_cast<const std::uintptr_t*>(r.from);
    const std::uintptr_t first = state & ~(kArenaHeapSize - 1);
    return state - first < kArenaStateOffset && starts_a_range(first, ranges, count) &&
           *reinterpret_cast<const std::uintptr_t*>(first) == state;
}
#endif

// The malloc arenas: the brk heap of the main thread and the heaps of the further arenas, or
// under AddressSanitizer the space of its allocator (x86-64 layout), where the C++ containers
// of process-wide tables live.
void scan_malloc_arena(Reach& reach) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr unsigned long kSanitizerSpace = 0x600000000000UL, kSanitizerEnd = 0x640000000000UL;
#else
    // The writable mappings without a file; on the stack, which the scan does not read.
    constexpr std::size_t kMaxRanges = 4096;
    Range anonymous[kMaxRanges];
    std::size_t anonymous_count = 0;
#endif
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0;
        char perms[8] = "";
        int name_at = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &from, &to, perms, &name_at) < 3 ||
            perms[0] != 'r' || perms[1] != 'w')
            continue;
#if defined(__SANITIZE_ADDRESS__)
        (void)name_at;
        if (from >= kSanitizerSpace && to <= kSanitizerEnd)
            reach.scan(from, to);
#else
        if (std::strstr(line, "[heap]"))
            reach.scan(from, to);
        else if (name_at > 0 && (line[name_at] == '\0' || line[name_at] == '\n') &&
                 anonymous_count < kMaxRanges)
            anonymous[anonymous_count++] = Range{from, to};
#endif
    }
    std::fclose(maps);
#if !defined(__SANITIZE_ADDRESS__)
    for (std::size_t i = 0; i < anonymous_count; ++i)
        if (is_arena_heap(anonymous[i], anonymous, anonymous_count))
            reach.scan(anonymous[i].from, anonymous[i].to);
#endif
}

MapVector<Block> left_behind(const HeapState& before, const HeapState& after) {
    MapVector<Block> fresh, old;
    for (const Block& b : after.blocks) {
        auto it = std::lower_bound(before.blocks.begin(), before.blocks.end(), b.start,
                                   [](const Block& x, std::uintptr_t s) { return x.start < s; });
        if (it != before.blocks.end() && it->start == b.start)
            old.push_back(b);
        else
            fresh.push_back(b);
    }
    if (fresh.empty())
        return fresh;
    Reach reach(fresh);
    dl_iterate_phdr(scan_object, &reach);
    scan_malloc_arena(reach);
    scan_thread_keys(reach);
    for (const Block& b : old)
        reach.scan(b.start, b.start + b.length);
    reach.close();
    return reach.unmarked();
}

// The window layer gives each thread a message queue with a wake descriptor on first use, and
// the main thread's lasts as long as the process: where the layer is loaded, it is made before
// the first test, so that it is part of every test's start.
void make_main_thread_queue() {
    if (void* status = dlsym(RTLD_DEFAULT, "zui_get_queue_status")) {
        using Status = unsigned (*)() noexcept;
        Status f;
        std::memcpy(&f, &status, sizeof f);
        f();
    }
}

class FirstSteps : public testing::Environment {
  public:
    void SetUp() override {
        make_main_thread_queue();
        // The platform's descriptor-passing endpoint, opened by the first hand-over of a
        // process, stays for the process.
        keep_descriptors_to("/fdpass.");
        for (auto step : first_steps())
            step();
    }
};

class EndCheck : public testing::EmptyTestEventListener {
  public:
    void OnTestStart(const testing::TestInfo&) override {
        {
            std::lock_guard hold(g_mutex);
            g_kept_blocks = 0;
            g_kept_prefixes.clear();
            g_heap_damaged = false;
        }
        before_fds_ = open_descriptors();
        before_heap_ = heap_state();
    }

    void OnTestEnd(const testing::TestInfo&) override {
        std::uint64_t allowed;
        bool damaged_on_purpose;
        {
            std::lock_guard hold(g_mutex);
            allowed = g_kept_blocks;
            damaged_on_purpose = g_heap_damaged;
        }
        std::ostringstream what;
        const HeapState heap = heap_state();
        if (heap.known && heap.code != 0 && before_heap_.code == 0 && !damaged_on_purpose)
            what << "\n  the suite heap is damaged: its check gives fault code " << heap.code;
        if (heap.known && heap.code == 0 && !damaged_on_purpose) {
            const MapVector<Block> left = left_behind(before_heap_, heap);
            if (left.size() > allowed) {
                std::uint64_t bytes = 0;
                for (const Block& b : left)
                    bytes += b.length;
                what << "\n  " << left.size() << (left.size() == 1 ? " block" : " blocks")
                     << " of the suite heap (" << bytes
                     << " bytes) allocated during the test, not freed and pointed to by nothing"
                        " the process keeps; the first at "
                     << reinterpret_cast<const void*>(left.front().start) << ", "
                     << left.front().length
                     << " bytes: free them, or say zt::keep_blocks(n) where they are kept on"
                        " purpose";
            }
        }
        // A descriptor that a library's own thread holds for a moment (a display connection
        // being tried, a resolver) can be open at one look and gone at the next: only one
        // that two looks in a row find, as the same file, is left behind.
        const Descriptors first = open_descriptors();
        const Descriptors second = open_descriptors();
        for (const auto& [fd, now] : second) {
            auto seen = first.find(fd);
            if (seen == first.end() || seen->second.id != now.id)
                continue;
            auto was = before_fds_.find(fd);
            if (was != before_fds_.end() && was->second.id == now.id)
                continue;
            if (kept(fd, now))
                continue;
            what << "\n  descriptor " << fd << " -> " << now.target
                 << (was == before_fds_.end() ? " was opened and not closed"
                                              : " now names another file than at the start")
                 << ": close it, or say zt::keep_descriptor(" << fd
                 << ") where it is kept on purpose";
        }
        const std::string text = what.str();
        if (!text.empty())
            ADD_FAILURE() << "the test did not clean up after itself (testing/end_check.h):"
                          << text;
    }

  private:
    Descriptors before_fds_;
    HeapState before_heap_;
};

} // namespace

void keep_descriptor(int fd) {
    Identity id;
    if (!identity_of(fd, id))
        return;
    std::lock_guard hold(g_mutex);
    for (auto& [k, kid] : g_kept_fds)
        if (k == fd) {
            kid = id;
            return;
        }
    g_kept_fds.emplace_back(fd, id);
}

void keep_descriptors_opened_by(const std::function<void()>& make) {
    const Descriptors before = open_descriptors();
    make();
    for (const auto& [fd, now] : open_descriptors()) {
        auto was = before.find(fd);
        if (was == before.end() || !(was->second.id == now.id))
            keep_descriptor(fd);
    }
}

void keep_descriptors_to(const char* text) {
    const bool in_test = testing::UnitTest::GetInstance()->current_test_info() != nullptr;
    std::lock_guard hold(g_mutex);
    (in_test ? g_kept_prefixes : g_kept_texts_always).emplace_back(text);
}

void heap_damaged_on_purpose() {
    std::lock_guard hold(g_mutex);
    g_heap_damaged = true;
}

bool before_first_test(void (*make)()) {
    first_steps().push_back(make);
    return true;
}

void keep_blocks(std::uint64_t count) {
    std::lock_guard hold(g_mutex);
    g_kept_blocks += count;
}

testing::TestEventListener* new_end_check_listener() {
    testing::AddGlobalTestEnvironment(new FirstSteps);
    return new EndCheck;
}

} // namespace zt
