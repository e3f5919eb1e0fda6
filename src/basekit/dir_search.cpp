// Directory searches.  Each FindRecord address ever used gets one node in a process-wide list,
// reused by every later search on that address and freed at process exit; the list lock is
// held only while a node is found or made, never while a directory is read.
#include "basekit/dir_search.h"

#include "basekit/chartab.h"
#include "basekit/file_diag.h"
#include "basekit/file_names.h"
#include "basekit/mazovia.h"
#include "basekit/wildmask.h"
#include "platform/dir_reader.h"
#include "platform/last_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>

struct SearchNode {
    SearchNode* next = nullptr;
    FindRecord* owner = nullptr;
    std::uint32_t attribute_mask = 0;
    std::unique_ptr<zplat::DirReader> search; // null when no search is open
    // Set for a pattern with a short extension and no star.  Names here have no short (8.3)
    // forms whose extension could differ from the long name's, so nothing is filtered by it.
    std::uint32_t short_name_filter = 0;
    std::string mask;      // the pattern's last component, EX_MAZOVIA
    std::string bare_mask; // for a mask "x.*", "x": names without an extension; else empty
};

namespace {

constexpr const char* kInvalidPatternFormat = "diraccw(%d) %s";
constexpr std::size_t kMaxName = 387;
constexpr std::uint32_t kFilteredAttributes = 0x16; // directory, system, hidden

constinit std::mutex g_list_lock;
SearchNode* g_list = nullptr;
std::once_flag g_exit_handler;

void close_all_searches() {
    std::lock_guard guard(g_list_lock);
    while (SearchNode* n = g_list) {
        g_list = n->next;
        delete n;
    }
}

// Whether a name matches the mask of a search.  The one place where searches match names.
bool search_mask_matches(const SearchNode& node, const char* name) {
    return TstMskNoCase(node.mask.c_str(), name) != 0 ||
           (!node.bare_mask.empty() && TstMskNoCase(node.bare_mask.c_str(), name) != 0);
}

// "x.*" also takes "x": an empty extension is still an extension (so "*.*" takes every name).
void set_mask(SearchNode& node, std::string mask) {
    node.mask = std::move(mask);
    const std::size_t n = node.mask.size();
    if (n >= 3 && node.mask[n - 2] == '.' && node.mask[n - 1] == '*')
        node.bare_mask = node.mask.substr(0, n - 2);
    else
        node.bare_mask.clear();
}

SearchNode* node_for(FindRecord* record) {
    std::call_once(g_exit_handler, [] { std::atexit(close_all_searches); });
    std::lock_guard guard(g_list_lock);
    for (SearchNode* n = g_list; n; n = n->next)
        if (n->owner == record)
            return n;
    auto* n = new (std::nothrow) SearchNode();
    if (!n)
        return nullptr;
    n->owner = record;
    n->next = g_list;
    g_list = n;
    return n;
}

// The node of a record that a search was started on, or NULL.
SearchNode* node_of(FindRecord* record) {
    if (!record || !record->node || record->node->owner != record)
        return nullptr;
    return record->node;
}

int not_found() {
    zplat::set_error(zplat::kErrorNoMoreFiles, ENOENT);
    return -1;
}

// The last component of a pattern starts after its last separator.
std::size_t mask_start(const char* pattern) {
    std::size_t start = 0;
    for (std::size_t i = 0; pattern[i]; ++i)
        if (pattern[i] == '\\' || pattern[i] == '/')
            start = i + 1;
    return start;
}

bool short_extension(const char* pattern, std::size_t mask_at) {
    const char* dot = std::strrchr(pattern + mask_at, '.');
    if (!dot)
        return false;
    const std::size_t len = std::strlen(dot); // the dot included
    return len >= 1 && len <= 4 && !std::strchr(dot, '*');
}

void dos_date_time(const struct timespec& t, std::uint16_t& date, std::uint16_t& time_of_day) {
    struct tm tm;
    const time_t s = t.tv_sec;
    if (!localtime_r(&s, &tm) || tm.tm_year < 80) {
        date = (1 << 5) | 1; // 1980-01-01, the first day the form can hold
        time_of_day = 0;
        return;
    }
    if (tm.tm_year > 207) {
        date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        time_of_day = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    date = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) |
                                      tm.tm_mday);
    time_of_day =
        static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Reads entries until one is acceptable and fills the record with it.
int deliver_next(SearchNode* node, FindRecord* record, int lower) {
    if (!node->search)
        return not_found();
    std::string name;
    zplat::DirReader::Entry e;
    for (;;) {
        if (!node->search->next(e)) {
            node->search.reset(); // the node stays for the next search
            return not_found();
        }
        if (!basekit::name_from_native(e.name, name) || name.size() > kMaxName)
            continue;
        if (!search_mask_matches(*node, name.c_str()))
            continue;
        // What the directory itself tells decides most skips before any status is read.
        if (e.kind_known) {
            std::uint32_t quick = e.is_directory ? zplat::kAttrDirectory : 0;
            if (e.name[0] == '.' && e.name[1] != '\0' && std::strcmp(e.name, "..") != 0)
                quick |= zplat::kAttrHidden;
            if (quick && !(quick & node->attribute_mask))
                continue;
        }
        zplat::FileInfo info;
        if (!node->search->info(e.name, info))
            continue; // gone meanwhile
        const std::uint32_t filtered = info.attributes & kFilteredAttributes;
        if (filtered && !(filtered & node->attribute_mask))
            continue;
        record->attributes = info.attributes;
        record->size = static_cast<std::uint32_t>(info.size);
        dos_date_time(info.write_time, record->date, record->time);
        std::memcpy(record->name, name.c_str(), name.size() + 1);
        if (lower & 0xFF)
            AsciiStrLwr(record->name);
        return 0;
    }
}

} // namespace

int FindFirst2(const char* pattern, FindRecord* record, int attribute_mask, int lower) noexcept {
    if (!record || !pattern) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return -1;
    }
    try {
        SearchNode* node = node_for(record);
        if (!node) {
            zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
            return -1;
        }
        record->node = node;
        node->attribute_mask = static_cast<std::uint32_t>(attribute_mask);
        node->search.reset();
        const std::int32_t valid = ExMazStrLen(pattern, nullptr);
        if (pattern[valid] != '\0') {
            basekit::file_diag(1, nullptr, 0, kInvalidPatternFormat, __LINE__, pattern + valid);
            zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
            return -1;
        }
        const std::size_t at = mask_start(pattern);
        node->short_name_filter = short_extension(pattern, at) ? 1 : 0;
        std::string mask(pattern + at);
        // Bracket classes: the whole directory, filtered by the caller.
        if (mask.find('[') != std::string::npos)
            mask = "*";
        set_mask(*node, std::move(mask));
        std::string dir(pattern, at);
        if (dir.empty())
            dir = ".";
        std::string native;
        if (basekit::name_to_native(dir.c_str(), native) != basekit::NameResult::ok)
            return not_found();
        node->search = zplat::DirReader::open(native);
        if (!node->search)
            return not_found();
        return deliver_next(node, record, lower);
    } catch (const std::bad_alloc&) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return -1;
    }
}

int FindFirst(const char* pattern, FindRecord* record, int attribute_mask) noexcept {
    return FindFirst2(pattern, record, attribute_mask, 1);
}

int FindNext2(FindRecord* record, int lower) noexcept {
    SearchNode* node = node_of(record);
    if (!node)
        return not_found();
    try {
        return deliver_next(node, record, lower);
    } catch (const std::bad_alloc&) {
        zplat::set_error(zplat::kErrorNotEnoughMemory, ENOMEM);
        return -1;
    }
}

int FindNext(FindRecord* record) noexcept { return FindNext2(record, 1); }

int ZorvaFindClose(FindRecord* record) noexcept {
    if (SearchNode* node = node_of(record))
        node->search.reset();
    return 0;
}
