// The staged entries of a pass: their list, the deletion of the previous run's backups, the
// opening of targets and staged copies, and the swap with its undo.
#include "syncer/syncer.h"

#include "basekit/diag_log.h"
#include "basekit/dir_search.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "basekit/unicode.h"
#include "platform/path_map.h"
#include "services/installed_mode.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace syncer {

namespace {

#define LOGF(...) SaveToLogFFrm(0, kLogSource, __LINE__, __VA_ARGS__)

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool starts_with(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool ends_with(const char* s, const char* suffix) {
    const std::size_t n = std::strlen(s), m = std::strlen(suffix);
    return n > m && std::strcmp(s + n - m, suffix) == 0;
}

// Whether the path names a symbolic link itself (not what it points to).
bool is_symbolic_link(const std::string& path) {
    std::string native;
    struct stat st {};
    return zplat::resolve_path(path, native) && ::lstat(native.c_str(), &st) == 0 &&
           S_ISLNK(st.st_mode);
}

// Status of a path: 1 exists (directory in *is_dir), 0 missing, -1 failed (errno).
int status_of(const std::string& path, bool* is_dir) {
    FileStat st{};
    if (_Stat(path.c_str(), &st) == 0) {
        if (is_dir)
            *is_dir = (st.mode & FILESTAT_DIRECTORY) != 0;
        return 1;
    }
    return errno == ENOENT ? 0 : -1;
}

void note(DeleteFailure& failure, int error, const std::string& path) {
    if (failure.error == 0) {
        failure.error = error ? error : EIO;
        failure.path = path;
    }
}

// Deletes one file, clearing its read-only attribute first.
int erase_file(const std::string& path, std::uint32_t attributes, DeleteFailure& failure) {
    if ((attributes & FIND_ATTR_READ_ONLY) != 0)
        _Chmod(path.c_str(), _S_IREAD | _S_IWRITE);
    if (_EraseF(path.c_str()) != 0) {
        const int e = errno;
        LOGF("erase %d %s", e, path.c_str());
        note(failure, e, path);
        return -1;
    }
    return 0;
}

// The entries of a directory other than "." and ".."; false when the listing failed other than
// by being empty or missing.
struct Listed {
    std::string name;
    std::uint32_t attributes;
};
bool list_directory(const std::string& directory, std::vector<Listed>& out) {
    FindRecord record{};
    const std::string pattern = directory + "\\*";
    int r = FindFirst(pattern.c_str(), &record, FIND_ATTR_DIRECTORY | FIND_ATTR_HIDDEN |
                                                    FIND_ATTR_SYSTEM);
    if (r != 0)
        return errno == ENOENT;
    while (r == 0) {
        if (std::strcmp(record.name, ".") != 0 && std::strcmp(record.name, "..") != 0)
            out.push_back({record.name, record.attributes});
        r = FindNext(&record);
    }
    ZorvaFindClose(&record);
    return errno == ENOENT;
}

struct UndoRecord {
    std::string new_name;
    std::string old_name;
};

void undo(std::vector<UndoRecord>& done) {
    for (auto it = done.rbegin(); it != done.rend(); ++it)
        if (_Rename(it->new_name.c_str(), it->old_name.c_str()) != 0)
            LOGF("undo %d %s %s", errno, it->new_name.c_str(), it->old_name.c_str());
    done.clear();
}

void close_handle(int& handle) {
    if (handle >= 0)
        _Close(handle);
    handle = -1;
}

} // namespace

void StagedList::clear() {
    while (head != nullptr) {
        StagedEntry* e = head;
        head = e->next;
        close_handle(e->target_handle);
        close_handle(e->staged_handle);
        Afree(e);
    }
}

std::string PrefixedPath(const char* path, const char* prefix) {
    std::string p = path;
    if (p.empty() || is_separator(p.back()))
        return p;
    const std::size_t cut = p.find_last_of("\\/");
    p.insert(cut == std::string::npos ? 0 : cut + 1, prefix);
    return p;
}

StagedEntry* AddStagedEntry(StagedList& list, const char* directory, std::size_t directory_length,
                            const char* name, long name_length, std::uint16_t flags) {
    const std::size_t n = name_length < 0 ? std::strlen(name) : static_cast<std::size_t>(name_length);
    const std::size_t size = sizeof(StagedEntry) + directory_length + n + 1;
    auto* e = static_cast<StagedEntry*>(Amalloc(size));
    if (e == nullptr) {
        LOGF("no memory %u", static_cast<unsigned>(size));
        return nullptr;
    }
    e->path = reinterpret_cast<char*>(e + 1);
    std::memcpy(e->path, directory, directory_length);
    for (std::size_t i = 0; i < n; ++i)
        e->path[directory_length + i] = is_separator(name[i]) ? '\\' : name[i];
    e->path[directory_length + n] = 0;
    e->target_handle = -1;
    e->staged_handle = -1;
    e->flags = flags;
    e->member_root = false;
    e->member_root_is_directory = false;
    e->next = list.head;
    list.head = e;
    return e;
}

int EmptyBackupTree(const std::string& path, DeleteFailure& failure) {
    std::vector<Listed> entries;
    if (!list_directory(path, entries)) {
        LOGF("list %d %s", errno, path.c_str());
        return -1;
    }
    for (const Listed& l : entries) {
        const std::string p = path + "\\" + l.name;
        if (p.size() > kMaxWalkPath) {
            LOGF("path too long %s", p.c_str());
            return -1;
        }
        if ((l.attributes & FIND_ATTR_DIRECTORY) != 0 && !is_symbolic_link(p)) {
            if (EmptyBackupTree(p, failure) != 0)
                return -1;
            // Emptied directories go too, so that the backup itself can be removed.
            if (_Rmdir(p.c_str()) != 0) {
                const int e = errno;
                LOGF("rmdir %d %s", e, p.c_str());
                note(failure, e, p);
                return -1;
            }
        } else if (erase_file(p, l.attributes, failure) != 0) {
            return -1;
        }
    }
    return 0;
}

int DeleteLeftoverBackups(DeleteFailure& failure, const std::string& directory) {
    std::vector<Listed> entries;
    if (!list_directory(directory, entries)) {
        LOGF("list %d %s", errno, directory.c_str());
        return -1;
    }
    for (const Listed& l : entries) {
        const std::string p = directory + "\\" + l.name;
        if (p.size() > kMaxWalkPath) {
            LOGF("path too long %s", p.c_str());
            return -1;
        }
        const bool link = is_symbolic_link(p);
        const bool dir = (l.attributes & FIND_ATTR_DIRECTORY) != 0 && !link;
        if (starts_with(l.name.c_str(), "cback.")) {
            if (!dir)
                erase_file(p, l.attributes, failure);
            else if (EmptyBackupTree(p, failure) == 0 && _Rmdir(p.c_str()) != 0) {
                const int e = errno;
                LOGF("rmdir %d %s", e, p.c_str());
                note(failure, e, p);
            }
        } else if (dir && starts_with(l.name.c_str(), "cdback")) {
            if (_RmdirAll(p.c_str()) != 0) {
                const int e = errno;
                LOGF("rmdir all %d %s", e, p.c_str());
                note(failure, e, p);
            }
        } else if (dir) {
            if (DeleteLeftoverBackups(failure, p) != 0)
                return -1;
        } else if (link && starts_with(l.name.c_str(), "cdback")) {
            erase_file(p, 0, failure);
        }
        if (failure.error != 0)
            return -1;
    }
    return 0;
}

int OpenStagedEntries(StagedList& list, int pass) {
    StagedEntry** link = &list.head;
    while (*link != nullptr) {
        StagedEntry* e = *link;
        if ((e->flags & kDirectoryEntry) != 0) {
            bool dir = false;
            const int s = status_of(e->path, &dir);
            if (s < 0) {
                LOGF("stat %d %s", errno, e->path);
                return -1;
            }
            if (s == 1 && dir) {
                link = &e->next;
                continue;
            }
        }
        if (e->member_root && e->member_root_is_directory) {
            link = &e->next;
            continue;
        }
        int share = OPEN_DENY_NONE;
        if (ends_with(e->path, ".exe") || ends_with(e->path, ".dll"))
            share |= OPEN_SHARE_DELETE;
        e->target_handle = _Open(e->path, _O_RDONLY | share);
        if (e->target_handle < 0) {
            const int err = errno;
            if (err == EACCES && pass <= 1)
                return -1;
            if (err != ENOENT) {
                LOGF("open %d %s", err, e->path);
                return -1;
            }
        }
        if ((e->flags & kDirectoryEntry) != 0) {
            link = &e->next;
            continue;
        }
        const std::string staged = StagedPath(e->path);
        e->staged_handle = _Open(staged.c_str(), _O_RDWR | OPEN_DENY_WRITE);
        if (e->staged_handle >= 0) {
            link = &e->next;
            continue;
        }
        if (errno != ENOENT) {
            LOGF("open %d %s", errno, staged.c_str());
            return -1;
        }
        if (e->target_handle < 0 && (e->flags & kRequired) != 0 &&
            (e->flags & kNotRequired) == 0 && !e->member_root) {
            LOGF("required %s", staged.c_str());
            return -1;
        }
        close_handle(e->target_handle);
        *link = e->next;
        Afree(e);
    }
    return 0;
}

namespace {

// A swapped file and the permission bits it is to have.
struct PlacedMode {
    const char* path;
    unsigned mode;
};

// The bits of a staged file that is to take its target's name, from the target as it still
// stands; false (logged) when they could not be found, and the file then keeps its own.
bool placed_mode(const StagedEntry& e, const std::string& staged_path, unsigned& mode) {
    if (installed_mode::mode_for(e.path, staged_path.c_str(), mode))
        return true;
    LOGF("mode %d %s", errno, e.path);
    return false;
}

} // namespace

int SwapStagedEntries(StagedList& list, RenameFailure& failure) {
    std::vector<UndoRecord> done;
    // The bits are given once the whole set is in place, so that an undone swap leaves every
    // staged copy as the downloader made it.
    std::vector<PlacedMode> modes;
    for (StagedEntry* e = list.head; e != nullptr; e = e->next) {
        std::string backup = PrefixedPath(e->path, "cback.");
        bool target = e->target_handle >= 0;
        bool staged = e->staged_handle >= 0;
        close_handle(e->target_handle);
        close_handle(e->staged_handle);
        const std::string staged_path = StagedPath(e->path);
        if (e->member_root && e->member_root_is_directory) {
            bool dir = false;
            const int s = status_of(e->path, &dir);
            if (s < 0) {
                LOGF("stat %d %s", errno, e->path);
                undo(done);
                return -1;
            }
            if (s == 1) {
                target = true;
                if (dir)
                    backup = PrefixedPath(e->path, "cdback.");
            }
            if (status_of(staged_path, nullptr) != 1) {
                LOGF("staged root missing %s", staged_path.c_str());
                undo(done);
                return -1;
            }
            staged = true;
        }
        unsigned mode = 0;
        if ((e->flags & kDirectoryEntry) == 0 && staged &&
            !(e->member_root && e->member_root_is_directory) &&
            placed_mode(*e, staged_path, mode))
            modes.push_back({e->path, mode});
        if (target) {
            if (_Rename(e->path, backup.c_str()) != 0) {
                failure = {errno ? errno : EIO, e->path, backup};
                LOGF("rename %d %s %s", failure.error, e->path, backup.c_str());
                undo(done);
                return -1;
            }
            done.push_back({backup, e->path});
        }
        if ((e->flags & kDirectoryEntry) == 0 && staged) {
            if (_Rename(staged_path.c_str(), e->path) != 0) {
                failure = {errno ? errno : EIO, staged_path, e->path};
                LOGF("rename %d %s %s", failure.error, staged_path.c_str(), e->path);
                undo(done);
                return -1;
            }
            done.push_back({e->path, staged_path});
        }
    }
    for (const PlacedMode& m : modes)
        if (!installed_mode::set_mode(m.path, m.mode))
            LOGF("chmod %d %o %s", errno, m.mode, m.path);
    return 0;
}

} // namespace syncer
