#include "platform/path_map.h"

#include "platform/file_internal.h"
#include "platform/last_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zplat {

namespace {

constexpr const char* kDrivesVar = "ZORVA_DRIVES";
constexpr std::string_view kNullDevice = "/dev/null";

// A Linux path as its components below "/".
using Parts = std::vector<std::string>;

bool is_sep(char c) { return c == '/' || c == '\\'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i]))
            return false;
    return true;
}

// Adds the components of `s`: empty ones and "." are dropped, ".." takes the last one away
// unless only `floor` are left (the root of the drive).
void add_components(std::string_view s, Parts& parts, std::size_t floor) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_sep(s[i]))
            ++i;
        std::size_t j = i;
        while (j < s.size() && !is_sep(s[j]))
            ++j;
        std::string_view c = s.substr(i, j - i);
        if (c == "..") {
            if (parts.size() > floor)
                parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.emplace_back(c);
        }
        i = j;
    }
}

struct DriveTable {
    std::array<Parts, 26> roots;
    std::array<bool, 26> mapped{};
};

DriveTable parse_drive_table(const char* spec) {
    DriveTable t;
    t.mapped['C' - 'A'] = true; // at "/"
    std::string_view s = spec ? spec : "";
    while (!s.empty()) {
        std::size_t semi = s.find(';');
        std::string_view e = s.substr(0, semi);
        s = semi == std::string_view::npos ? std::string_view() : s.substr(semi + 1);
        if (e.size() < 3 || !is_letter(e[0]))
            continue;
        std::size_t k = e[1] == ':' ? 2 : 1;
        if (k + 1 >= e.size() || e[k] != '=' || e[k + 1] != '/')
            continue;
        int drive = ascii_upper(e[0]) - 'A';
        t.roots[drive].clear();
        add_components(e.substr(k + 1), t.roots[drive], 0);
        t.mapped[drive] = true;
    }
    return t;
}

std::mutex g_drive_mutex;
// Never destroyed: other libraries' destructors still map paths while the process exits.
std::shared_ptr<const DriveTable>& g_drives = *new std::shared_ptr<const DriveTable>;

std::shared_ptr<const DriveTable> drive_table() {
    std::lock_guard lock(g_drive_mutex);
    if (!g_drives)
        g_drives = std::make_shared<const DriveTable>(parse_drive_table(std::getenv(kDrivesVar)));
    return g_drives;
}

// The drive whose root is the longest prefix of `parts`, or -1.
int drive_of(const DriveTable& t, const Parts& parts) {
    int best = -1;
    for (int d = 0; d < 26; ++d) {
        const Parts& root = t.roots[d];
        if (!t.mapped[d] || root.size() > parts.size())
            continue;
        if (best >= 0 && root.size() <= t.roots[best].size())
            continue;
        bool prefix = true;
        for (std::size_t i = 0; prefix && i < root.size(); ++i)
            prefix = root[i] == parts[i];
        if (prefix)
            best = d;
    }
    return best;
}

bool cwd_parts(Parts& out) {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) {
        set_last_error_from_errno(errno);
        return false;
    }
    bool absolute = cwd[0] == '/'; // not so when it lies outside the process's root
    if (absolute)
        add_components(cwd, out, 0);
    std::free(cwd);
    return absolute || fail(kErrorPathNotFound, ENOENT);
}

// A path after mapping, before the disk is consulted.
struct Lexical {
    Parts parts;
    std::size_t floor = 0; // components that belong to the drive's root
    bool trailing = false; // the path ended in a separator
};

bool lexical(std::string_view path, const DriveTable& drives, Lexical& lx) {
    if (path.empty())
        return fail(kErrorPathNotFound, ENOENT);
    if (path.find('\0') != std::string_view::npos)
        return fail(kErrorInvalidName, EINVAL);
    std::string_view s = path;
    if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1])) {
        if (s.size() < 4 || (s[2] != '?' && s[2] != '.') || !is_sep(s[3]))
            return fail(kErrorBadNetpath, ENOENT);
        std::string_view rest = s.substr(4);
        if (rest.size() >= 3 && is_letter(rest[0]) && rest[1] == ':' && is_sep(rest[2]))
            s = rest;
        else if (ascii_iequals(rest, "NUL"))
            s = kNullDevice;
        else if (rest.size() >= 4 && ascii_iequals(rest.substr(0, 3), "UNC") && is_sep(rest[3]))
            return fail(kErrorBadNetpath, ENOENT);
        else
            return fail(kErrorBadPathname, EINVAL);
    } else if (ascii_iequals(s, "NUL") || ascii_iequals(s, "NUL:")) {
        s = kNullDevice;
    }

    std::string_view rest = s;
    if (s[0] == '/') {
        lx.floor = 0;
    } else if (s.size() >= 2 && is_letter(s[0]) && s[1] == ':') {
        int drive = ascii_upper(s[0]) - 'A';
        if (!drives.mapped[drive])
            return fail(kErrorPathNotFound, ENOENT);
        lx.parts = drives.roots[drive];
        lx.floor = lx.parts.size();
        rest = s.substr(2);
        if (rest.empty() || !is_sep(rest[0])) {
            // "D:name" is relative to the current directory when that lies on D:.
            Parts cwd;
            if (!cwd_parts(cwd))
                return false;
            if (drive_of(drives, cwd) == drive)
                lx.parts = std::move(cwd);
        }
    } else {
        Parts cwd;
        if (!cwd_parts(cwd))
            return false;
        int drive = drive_of(drives, cwd);
        lx.floor = drive < 0 ? 0 : drives.roots[drive].size();
        if (s[0] == '\\') // the root of the current drive
            cwd.resize(lx.floor);
        lx.parts = std::move(cwd);
    }
    add_components(rest, lx.parts, lx.floor);
    lx.trailing = is_sep(s.back()) && !lx.parts.empty();

    std::size_t length = 1;
    for (const auto& p : lx.parts) {
        if (p.size() > NAME_MAX)
            return fail(kErrorFilenameExcedRange, ENAMETOOLONG);
        length += p.size() + 1;
    }
    if (length >= PATH_MAX)
        return fail(kErrorFilenameExcedRange, ENAMETOOLONG);
    return true;
}

std::string native_string(const Parts& parts, bool trailing) {
    if (parts.empty())
        return "/";
    std::string s;
    for (const auto& p : parts) {
        s += '/';
        s += p;
    }
    if (trailing)
        s += '/';
    return s;
}

bool windows_string(const DriveTable& drives, const Parts& parts, bool trailing, std::string& out) {
    int drive = drive_of(drives, parts);
    if (drive < 0)
        return fail(kErrorBadPathname, EINVAL);
    std::string s(1, static_cast<char>('A' + drive));
    s += ":\\";
    std::size_t first = drives.roots[drive].size();
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (i > first)
            s += '\\';
        s += parts[i];
    }
    if (trailing && parts.size() > first)
        s += '\\';
    out = std::move(s);
    return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The one entry of `dir` that equals `name` without regard to ASCII case (the first in byte
// order where there are several).
bool find_without_case(const std::string& dir, std::string_view name, std::string& found) {
    DIR* d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d)
        return false;
    bool any = false;
    while (const dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == ".." || !ascii_iequals(n, name))
            continue;
        if (!any || n < found) {
            found = n;
            any = true;
        }
    }
    closedir(d);
    return any;
}

// Names with no more ASCII letters than this may be found by asking for each spelling.
constexpr int kMaxProbeLetters = 6;

// The same answer as find_without_case for a `name` that is not in `dir` as spelled, found by
// asking for each other spelling of its ASCII letters, smallest in byte order first, while
// there are no more of them than `max_probes`: a directory read costs about as much as
// `max_probes` lookups.  `path` is the directory, a "/" and `name`; it is left as it was.
// 1: found, 0: no such name, -1: not decided here (too many spellings, or a lookup failed
// otherwise than with ENOENT), so the directory must be read.
int probe_without_case(std::string& path, std::string_view name, std::size_t max_probes,
                       std::string& found, struct stat& st) {
    std::size_t letters[kMaxProbeLetters];
    int k = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!is_letter(name[i]))
            continue;
        if (k == kMaxProbeLetters)
            return -1;
        letters[k++] = i;
    }
    const unsigned spellings = 1u << k;
    if (spellings - 1 > max_probes)
        return -1;
    const std::size_t at = path.size() - name.size();
    int result = 0;
    // Bit k-1-j of v chooses the case of the j-th letter, 0 for upper: counting up then gives
    // the spellings in byte order, as upper-case letters sort before lower-case ones.
    for (unsigned v = 0; v < spellings; ++v) {
        bool exact = true;
        for (int j = 0; j < k; ++j) {
            char c = name[letters[j]];
            char w = (v >> (k - 1 - j)) & 1u ? ascii_lower(c) : ascii_upper(c);
            path[at + letters[j]] = w;
            exact = exact && w == c;
        }
        if (exact) // known to be missing
            continue;
        if (lstat(path.c_str(), &st) == 0) {
            found.assign(path, at, name.size());
            result = 1;
            break;
        }
        if (errno != ENOENT) {
            result = -1;
            break;
        }
    }
    path.replace(at, name.size(), name);
    return result;
}

} // namespace

bool native_path(std::string_view path, std::string& out) {
    Lexical lx;
    if (!lexical(path, *drive_table(), lx))
        return false;
    out = native_string(lx.parts, lx.trailing);
    return true;
}

bool resolve_path(std::string_view path, std::string& out) {
    return detail::resolve_path_missing(path, out, false, nullptr);
}

bool detail::resolve_path_missing(std::string_view path, std::string& out, bool missing,
                                  struct stat* parent_status, bool* unchecked) {
    if (parent_status)
        parent_status->st_mode = 0;
    if (unchecked)
        *unchecked = false;
    Lexical lx;
    if (!lexical(path, *drive_table(), lx))
        return false;
    std::string full = native_string(lx.parts, lx.trailing);
    struct stat st;
    int saved = errno;
    if (!missing && (lstat(full.c_str(), &st) == 0 || errno != ENOENT)) {
        errno = saved;
        out = std::move(full);
        return true;
    }
    // A name about to be made, of few letters: its other spellings are asked for at once.
    // One found shows that the directory is there as spelled.
    constexpr std::size_t kQuickProbes = 7;
    if (unchecked && missing && !lx.trailing && lx.parts.size() > lx.floor + 1) {
        std::string found;
        const int probed = probe_without_case(full, lx.parts.back(), kQuickProbes, found, st);
        if (probed == 0)
            *unchecked = true;
        if (probed >= 0) {
            if (probed == 1)
                full.replace(full.size() - found.size(), found.size(), found);
            errno = saved;
            out = std::move(full);
            return true;
        }
    }
    // Walk down from the drive's root, taking the names that are there.
    std::string cur;
    cur.reserve(full.size() + 1);
    for (std::size_t i = 0; i < lx.floor; ++i)
        (cur += '/') += lx.parts[i];
    std::size_t i = lx.floor;
    // The size of `cur` where it was looked up (else 0), to tell how large the directory is,
    // and whether the next name is already known to be missing as spelled.
    off_t cur_size = 0;
    bool next_missing = false;
    // Most often only the last name is missing (a file about to be made): where its directory
    // is there as given, the walk starts at that name, already known to be missing.
    if (lx.parts.size() > lx.floor + 1) {
        std::string_view parent(full);
        parent = parent.substr(0, parent.size() - lx.trailing - lx.parts.back().size() - 1);
        std::string p(parent);
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (parent_status)
                *parent_status = st;
            cur = std::move(p);
            cur_size = st.st_size;
            i = lx.parts.size() - 1;
            // Unless a trailing separator made the lookup follow a link that the name is.
            next_missing = !lx.trailing;
        }
    }
    std::string found;
    for (; i < lx.parts.size(); ++i) {
        const std::string& name = lx.parts[i];
        const std::size_t dir_len = cur.size();
        (cur += '/') += name;
        if (!next_missing && lstat(cur.c_str(), &st) == 0) {
            cur_size = st.st_size;
            continue;
        }
        if (!next_missing && errno != ENOENT) {
            cur.resize(dir_len);
            break;
        }
        next_missing = false;
        // A directory read costs about one lookup per 256 bytes of directory.
        std::size_t max_probes = std::max<std::size_t>(7, static_cast<std::size_t>(cur_size) / 256);
        int probed = probe_without_case(cur, name, max_probes, found, st);
        if (probed == 1) {
            cur.replace(dir_len + 1, name.size(), found);
            cur_size = st.st_size;
            continue;
        }
        cur.resize(dir_len);
        if (probed == 0 || !find_without_case(cur, name, found))
            break;
        (cur += '/') += found;
        cur_size = 0;
    }
    for (; i < lx.parts.size(); ++i)
        (cur += '/') += lx.parts[i];
    if (cur.empty())
        cur = "/";
    else if (lx.trailing)
        cur += '/';
    errno = saved;
    out = std::move(cur);
    return true;
}

bool windows_path(std::string_view native, std::string& out) {
    if (native.empty())
        return fail(kErrorPathNotFound, ENOENT);
    if (native.find('\0') != std::string_view::npos || native.find('\\') != std::string_view::npos)
        return fail(kErrorInvalidName, EINVAL);
    Parts parts;
    if (native[0] != '/' && !cwd_parts(parts))
        return false;
    add_components(native, parts, 0);
    return windows_string(*drive_table(), parts, false, out);
}

bool full_path(std::string_view path, std::string& out) {
    auto drives = drive_table();
    Lexical lx;
    if (!lexical(path, *drives, lx))
        return false;
    return windows_string(*drives, lx.parts, lx.trailing, out);
}

bool current_directory(std::string& out) {
    Parts parts;
    if (!cwd_parts(parts))
        return false;
    return windows_string(*drive_table(), parts, false, out);
}

bool set_current_directory(std::string_view path) {
    std::string native;
    if (!resolve_path(path, native))
        return false;
    if (chdir(native.c_str()) != 0) {
        if (errno == ENOTDIR)
            return fail(kErrorDirectory, ENOTDIR);
        set_error_for_path(errno, native);
        return false;
    }
    return true;
}

void set_error_for_path(int err, const std::string& native) {
    set_error_for_path(err, native.c_str());
}

void set_error_for_path(int err, const char* native) {
    if (err != ENOENT) {
        set_last_error_from_errno(err);
        errno = err;
        return;
    }
    struct stat st;
    char parent[PATH_MAX];
    bool folder = detail::parent_dir(native, parent, sizeof parent) && stat(parent, &st) == 0 &&
                  S_ISDIR(st.st_mode);
    set_error(folder ? kErrorFileNotFound : kErrorPathNotFound, err);
}

void reload_drive_table() {
    auto t = std::make_shared<const DriveTable>(parse_drive_table(std::getenv(kDrivesVar)));
    std::lock_guard lock(g_drive_mutex);
    g_drives = std::move(t);
}

} // namespace zplat
