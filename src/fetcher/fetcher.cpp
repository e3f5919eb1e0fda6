// The downloader's run: settings, list, "client.sta", entries, certificate, marks.
#include "fetcher/fetcher.h"

#include "archkit/member_name.h"
#include "basekit/diag_log.h"
#include "basekit/exe_path.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/paths.h"
#include "basekit/text_output.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "platform/file_ops.h"
#include "platform/path_map.h"
#include "phrasebook/zorva_param.h"
#include "progentry/prog_entry.h"
#include "services/client_sta.h"
#include "services/installed_mode.h"
#include "sockhub/sockhub.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fetcher {

int ConnectionCode(int status) {
    switch (status) {
    case 0: return 0;
    case -18: return 15;
    case -17: return 14;
    case -15: return 13;
    case -14: return 12;
    case -13: return 11;
    default: return kNoContact;
    }
}

} // namespace fetcher

namespace {

using namespace fetcher;

constexpr const char* kSource = "zupdate/fetcher";
constexpr int kPathMax = 388;
constexpr int kReadBuffer = 61440;
constexpr int kLockLimitMs = 1800000;

#define LOGF(...) SaveToLogFFrm(0, kSource, __LINE__, __VA_ARGS__)

// ---- progress --------------------------------------------------------------------------

struct Progress {
    int position = 0;
    int count = 0;
    uint64_t counted = 0;
    time_t last_second = 0;
    int spinner = 0;
    int last_percentage = -1;
    char* name = nullptr;
} g_progress;
bool g_machine = false;
// The server as the user named it ("host:port"), for the message that it cannot be reached.
std::string g_server;

void PrintProgressLine(const char* name, char spinner, int percentage) {
    if (g_machine) {
        winfprintf(stdout, "%d %d %d %s\n", g_progress.position, g_progress.count, percentage,
                   name);
    } else {
        winfprintf(stdout, "\r%s (%d/%d): |", name, g_progress.position, g_progress.count);
        int width = 58 - ExMazCharLen(name);
        if (width < 10)
            width = 10;
        int bar = width * percentage / 100;
        std::string line(size_t(bar), '=');
        line.append(size_t(width - bar), ' ');
        std::fputs(line.c_str(), stdout);
        std::fprintf(stdout, " %c %d%%", spinner, percentage);
    }
    std::fflush(stdout);
    g_progress.last_percentage = percentage;
}

void AdvanceProgress(uint64_t chunk, uint64_t remaining, int low, int high) {
    uint64_t expected = g_progress.counted + chunk + remaining;
    g_progress.counted += chunk;
    time_t now = std::time(nullptr);
    if (g_progress.counted < expected && now <= g_progress.last_second)
        return;
    g_progress.last_second = now;
    int percentage;
    if (g_progress.counted >= expected || expected == 0)
        percentage = high;
    else if (expected >= 10000)
        percentage = low + int(g_progress.counted / (expected / uint64_t(high - low)));
    else
        percentage = low + int(uint64_t(high - low) * g_progress.counted / expected);
    static const char kSpin[] = {'/', '-', '\\', '|'};
    char c = kSpin[g_progress.spinner];
    g_progress.spinner = (g_progress.spinner + 1) & 3;
    PrintProgressLine(g_progress.name ? g_progress.name : "", c, percentage);
}

// ---- messages --------------------------------------------------------------------------

const char* KeyOf(int code) {
    switch (code) {
    case 1: return "TA_TXT_UPDATE_RUN_WIN_SYNCERC";
    case 3: return "TA_TXT_UPDATE_FETCHER_USAGE";
    case 4: return "TA_TXT_NETLAYER_ERROR_GENERAL";
    case 5: return "TA_TXT_UPDATE_ERROR_FILE";
    case 6: return "TA_TXT_UPDATE_ENOENT_ON_SERVER";
    case 8: return "TA_TXT_UPDATE_FILE_CHANGE_ON_SERVER";
    case 9: return "TA_TXT_UPDATE_CLIENT_STA_FILE_TIMEOUT";
    case 10: return "TA_TXT_UPDATE_OFF_ON_SERVER";
    case 11: return "EVALHOST_747";
    case 12: return "EVALHOST_748";
    case 13: return "EVALHOST_749";
    case 14: return "EVALHOST_755";
    case 15: return "EVALHOST_756";
    case 20: return "TA_TXT_UPDATE_FETCHER_INTERNAL";
    default: return nullptr;
    }
}

void PrintMessage(const char* text) {
    if (!g_machine) {
        winfprintf(stderr, "\n%s\n", text);
        return;
    }
    // Escaped: ASCII as it is, every other character as \u and four hexadecimal digits.
    const char* p = text;
    int32_t left = int32_t(std::strlen(text));
    while (left > 0) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            std::fputc(b, stderr);
            ++p;
            --left;
            continue;
        }
        uint16_t unit = 0;
        int32_t used = 0;
        if (AD_EX_MAZOVIA_To_UTF16(&unit, 1, p, left, &used) != 1 || used <= 0)
            break; // a malformed character ends the output
        std::fprintf(stderr, "\\u%04x", unsigned(unit));
        p += used;
        left -= used;
    }
    std::fflush(stderr);
}

int ReportFetchResult(int code, const char* file) {
    if (code == 0)
        return 0;
    const char* key = KeyOf(code);
    if (!key) {
        LOGF("no message for code %d", code);
        key = "TA_TXT_UPDATE_FETCHER_INTERNAL";
    }
    char* owned = nullptr;
    const char* text = nullptr;
    std::string naming_server;
    if (code == 5 || code == 6 || code == 8) {
        owned = AllocZorvaParamTextEx(key, 0, file ? file : "");
        text = owned;
    } else {
        text = GetZorvaText(key);
        if (code == kNoContact && text && *text && !g_server.empty()) {
            naming_server = std::string(text) + " (" + g_server + ")";
            text = naming_server.c_str();
        }
    }
    if (!text || !*text) {
        LOGF("message %s missing", key);
        Afree(owned);
        return kInternal;
    }
    PrintMessage(text);
    Afree(owned);
    return code;
}

// ---- settings ----------------------------------------------------------------------------

struct Settings {
    std::string host, port, cert_path;
    bool port_given = false, cert_given = false;
    bool machine = false, own_dir = false, all = false;
};

bool ParseArgs(int argc, char** argv, Settings& s) {
    bool positional = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] == '-') {
            char o = a[1];
            if ((o == 'j' || o == 'r' || o == 'a') && a[2] == 0) {
                (o == 'j' ? s.machine : o == 'r' ? s.own_dir : s.all) = true;
            } else if (o == 'k' || o == 'p') {
                const char* v = a + 2;
                if (!*v) {
                    if (i + 1 >= argc)
                        return false;
                    v = argv[++i];
                }
                if (o == 'k') {
                    if (!*v)
                        return false;
                    s.cert_path = v;
                    s.cert_given = true;
                } else {
                    if (s.port_given)
                        return false;
                    s.port = v;
                    s.port_given = true;
                }
            } else {
                return false;
            }
        } else {
            if (positional)
                return false;
            positional = true;
            const char* colon = std::strchr(a, ':');
            if (colon) {
                s.host.assign(a, size_t(colon - a));
                if (!s.port_given)
                    s.port = colon + 1;
            } else {
                s.host = a;
            }
        }
    }
    if (!positional)
        return false;
    return true;
}

// The user's own allowance for a fetch without the server certificate: a regular file, not a
// link, owned by the user and writable by nobody else, in a directory of the user's that
// nobody else can write.
bool UnauthenticatedAllowed() {
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h == '/')
        base = std::string(h) + "/.config";
    else
        return false;
    std::string dir = base + "/zorva";
    std::string file = dir + "/fetcher-allow-unauthenticated";
    struct stat ds {}, fs {};
    uid_t me = geteuid();
    if (lstat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode) || ds.st_uid != me ||
        (ds.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    if (lstat(file.c_str(), &fs) != 0 || !S_ISREG(fs.st_mode) || fs.st_uid != me ||
        (fs.st_mode & (S_IWGRP | S_IWOTH)))
        return false;
    return true;
}

// ---- the list ------------------------------------------------------------------------------

struct ListRecord {
    uint8_t* block = nullptr;
    uint32_t expected = 0;
    uint32_t received = 0;
    int error = 0;
    bool off = false;
};

int ReceiveListChunk(uint64_t user, const void* data, uint32_t length, uint32_t more,
                     int32_t status) {
    ListRecord* r = reinterpret_cast<ListRecord*>(user);
    if (status == 1) {
        r->off = true;
        r->error = -1;
        return 1;
    }
    if (status != 0) {
        LOGF("list status %d", int(status));
        r->error = -1;
        return 1;
    }
    if (length == 0)
        return 0;
    if (!r->block) {
        uint64_t total = uint64_t(length) + more;
        if (total > 0x7FFFFFFF) {
            LOGF("list of %llu bytes", static_cast<unsigned long long>(total));
            r->error = -1;
            return 1;
        }
        r->expected = uint32_t(total);
        r->block = static_cast<uint8_t*>(Amalloc(total));
        if (!r->block) {
            LOGF("no memory for a list of %u bytes", unsigned(r->expected));
            r->error = -1;
            return 1;
        }
    } else if (uint64_t(r->received) + length + more != r->expected) {
        LOGF("%u %u %u %u", unsigned(r->received), unsigned(length), unsigned(more),
             unsigned(r->expected));
        r->error = -1;
        return 1;
    }
    if (uint64_t(r->received) + length > r->expected) {
        r->error = -1;
        return 1;
    }
    std::memcpy(r->block + r->received, data, length);
    r->received += length;
    return 0;
}

struct FetchEntry {
    FetchEntry* next;
    const char* name;
    uint32_t size;
    uint16_t flags;
    uint8_t digest[20];
    char text[1];
};

struct EntryWalk {
    ClientStaContext base;
    FetchEntry* head = nullptr;
    FetchEntry** tail = &head;
    bool failed = false;
    bool unsafe = false;
};

void AppendFetchEntry(ClientStaContext* context, const char* name, uint32_t size, uint16_t flags,
                      const uint8_t* digest) {
    EntryWalk* w = reinterpret_cast<EntryWalk*>(context);
    size_t n = std::strlen(name);
    // A name from the server becomes a path below the target directory: refuse anything that
    // could land outside it.
    if (!archkit::member_name_is_safe(std::string_view(name, n))) {
        LOGF("unsafe name in the list: %s", name);
        w->unsafe = true;
        return;
    }
    FetchEntry* e = static_cast<FetchEntry*>(Amalloc(n + 49));
    if (!e) {
        LOGF("no memory for an entry of %u bytes", unsigned(n));
        w->failed = true;
        return;
    }
    e->next = nullptr;
    e->size = size;
    e->flags = flags;
    std::memcpy(e->digest, digest, 20);
    std::memcpy(e->text, name, n + 1);
    e->name = e->text;
    *w->tail = e;
    w->tail = &e->next;
}

// ---- files -----------------------------------------------------------------------------------

bool IsSep(char c) { return c == '\\' || c == '/'; }

int TargetFileExists(const char* dir, const char* name) {
    size_t dl = std::strlen(dir);
    if (dl >= 195) {
        LOGF("directory of %u bytes", unsigned(dl));
        return 22;
    }
    std::string path = dir;
    if (dl && !IsSep(dir[dl - 1]))
        path += '\\';
    path += name;
    if (path.size() >= size_t(kPathMax)) {
        LOGF("path of %u bytes", unsigned(path.size()));
        return 22;
    }
    int fd = _Open(path.c_str(), _O_RDONLY);
    if (fd >= 0) {
        _Close(fd);
        return 0;
    }
    int e = errno;
    if (e != ENOENT)
        LOGF("%s %d", path.c_str(), e);
    return e;
}

int TargetDirExists(const char* dir, const char* name) {
    size_t dl = std::strlen(dir);
    if (dl > 194)
        return 22;
    const char* last = nullptr;
    for (const char* p = name; *p; ++p)
        if (IsSep(*p))
            last = p;
    if (!*name || !last)
        return 2;
    std::string path = std::string(dir) + name;
    if (path.size() > 387) {
        LOGF("path of %u bytes", unsigned(path.size()));
        return 22;
    }
    path.resize(dl + size_t(last - name));
    FileStat st;
    if (_Stat(path.c_str(), &st) != 0) {
        int e = errno;
        if (e == ENOENT)
            return 2;
        LOGF("%s %d", path.c_str(), e);
        return e;
    }
    if (st.mode & FILESTAT_DIRECTORY)
        return 0;
    LOGF("%s not a directory", path.c_str());
    return 20;
}

struct Sha1 {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Sha1() {
        if (ctx)
            EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    }
    ~Sha1() { EVP_MD_CTX_free(ctx); }
    void update(const void* d, size_t n) {
        if (ctx)
            EVP_DigestUpdate(ctx, d, n);
    }
    bool equals(const uint8_t* digest) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        return ctx && EVP_DigestFinal_ex(ctx, out, &n) == 1 && n == 20 &&
               std::memcmp(out, digest, 20) == 0;
    }
};

// Hashes an open file of `size` bytes; 0, or -1 for a read failure.
int HashFile(int fd, uint32_t size, uint8_t* buffer, int low, int high, bool& equal,
             const uint8_t* digest) {
    Sha1 h;
    g_progress.counted = 0;
    uint64_t done = 0;
    for (;;) {
        int n = _Read(fd, buffer, kReadBuffer);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += uint64_t(n);
        h.update(buffer, size_t(n));
        AdvanceProgress(uint64_t(n), done < size ? size - done : 0, low, high);
    }
    equal = h.equals(digest);
    return 0;
}


struct FileRecord {
    int fd = -1;
    int error = 0;
    const char* staged_name = nullptr; // the staged path without the target directory
    const char* message_name = nullptr;
    Sha1* sha = nullptr;
    bool required = false;
};

int ReceiveFileChunk(uint64_t user, const void* data, uint32_t length, uint32_t more,
                     int32_t status) {
    FileRecord* r = reinterpret_cast<FileRecord*>(user);
    if (status == 0) {
        AdvanceProgress(length, more, 40, 100);
        r->sha->update(data, length);
        if (length) {
            int n = _Write(r->fd, data, int(length));
            if (n != int(length)) {
                int e = n < 0 ? errno : ENOSPC;
                LOGF("%s %d", r->staged_name, e);
                r->error = ReportFetchResult(kFileError, r->staged_name);
                return 1;
            }
        }
        return 0;
    }
    if (status == 3) {
        if (r->required) {
            LOGF("%s not on the server", r->message_name);
            r->error = ReportFetchResult(kMissingOnServer, r->message_name);
        }
        return 1;
    }
    LOGF("%s status %d", r->message_name, int(status));
    r->error = ReportFetchResult(kMissingOnServer, r->message_name);
    return 1;
}

// Removes the new copy of an in-place file that did not take its name (by the Linux name: a
// copy already given a read-only mode goes too).
void DiscardNewCopy(const std::string& path) {
    std::string native;
    if (installed_mode::native_of(path.c_str(), native) && ::unlink(native.c_str()) != 0 &&
        errno != ENOENT)
        LOGF("%s %d", path.c_str(), errno);
}

// Gives the complete new copy of an in-place file the target's name in one step: whoever has
// the old file open or mapped keeps it.  A target that may not be replaced (read-only, or held
// open without leave to delete it) first moves aside to its backup name.
int PutInPlace(const std::string& fresh, const std::string& target, const std::string& backup) {
    unsigned mode = 0;
    std::string from, to;
    if (!installed_mode::mode_for(target.c_str(), fresh.c_str(), mode) ||
        !installed_mode::set_mode(fresh.c_str(), mode) ||
        !installed_mode::native_of(fresh.c_str(), from) ||
        !installed_mode::native_of(target.c_str(), to)) {
        LOGF("%s %d", fresh.c_str(), errno);
        return ReportFetchResult(kFileError, target.c_str());
    }
    if (zplat::move_file(from, to, true))
        return 0;
    LOGF("%s %s %d", fresh.c_str(), target.c_str(), errno);
    if (_Rename(target.c_str(), backup.c_str()) != 0) {
        LOGF("%s %s %d", target.c_str(), backup.c_str(), errno);
        return ReportFetchResult(kFileError, target.c_str());
    }
    if (_Rename(fresh.c_str(), target.c_str()) != 0) {
        LOGF("%s %s %d", fresh.c_str(), target.c_str(), errno);
        if (_Rename(backup.c_str(), target.c_str()) != 0)
            LOGF("%s %s %d", backup.c_str(), target.c_str(), errno);
        return ReportFetchResult(kFileError, target.c_str());
    }
    return 0;
}

int DownloadClientFile(uint64_t context, const char* dir, const char* name,
                       const uint8_t* digest, uint16_t flags, uint32_t size, bool& staged) {
    size_t dl = std::strlen(dir), nl = std::strlen(name);
    if (dl + nl + 9 > 387) {
        LOGF("%u %u", unsigned(dl), unsigned(nl));
        return ReportFetchResult(kInternal, nullptr);
    }
    bool in_place = flags & kEntryInPlace;
    std::string target = std::string(dir) + name;
    std::string rel_dir, base = name;
    if (const char* last = std::strrchr(name, '\\'), *last2 = std::strrchr(name, '/');
        last || last2) {
        const char* l = last > last2 ? last : last2;
        rel_dir.assign(name, size_t(l - name) + 1);
        base = l + 1;
    }
    for (char& c : rel_dir)
        if (c == '/')
            c = '\\';
    std::string staged_rel = rel_dir + (in_place ? "" : "clidown.") + base;
    std::string staged_path = std::string(dir) + staged_rel;
    std::string backup_path = std::string(dir) + rel_dir + "cback." + base;
    // An in-place file's new copy, written beside it until complete.
    std::string fresh_path = std::string(dir) + rel_dir + "clinew." + base;
    std::string message_name = in_place ? staged_path : base;
    // Each directory of the name below the target directory.
    for (size_t i = 0; i < rel_dir.size(); ++i) {
        if (rel_dir[i] != '\\')
            continue;
        std::string d = std::string(dir) + rel_dir.substr(0, i);
        if (_Mkdir(d.c_str()) != 0 && errno != EEXIST) {
            LOGF("%s %d", d.c_str(), errno);
            return ReportFetchResult(kFileError, d.c_str());
        }
    }
    uint8_t* buffer = static_cast<uint8_t*>(Amalloc(kReadBuffer));
    if (!buffer) {
        LOGF("no memory for the read buffer");
        return ReportFetchResult(kInternal, nullptr);
    }
    g_progress.counted = 0;
    g_progress.spinner = 0;
    g_progress.last_second = 0;
    g_progress.last_percentage = -1;
    Afree(g_progress.name);
    g_progress.name = static_cast<char*>(Amalloc(nl + 1));
    if (g_progress.name)
        std::memcpy(g_progress.name, name, nl + 1);
    int result = -1;
    // Installed copy.
    int fd = _Open(target.c_str(), _O_RDONLY);
    if (fd < 0 && errno != ENOENT) {
        LOGF("%s %d", target.c_str(), errno);
        result = ReportFetchResult(kFileError, target.c_str());
    } else if (fd >= 0) {
        FileStat st;
        bool equal = false;
        if (_Fstat(fd, &st) != 0) {
            result = ReportFetchResult(kFileError, target.c_str());
        } else if (uint32_t(st.size) == size) {
            if (HashFile(fd, size, buffer, 20, 40, equal, digest) != 0) {
                LOGF("%s %d", target.c_str(), errno);
                result = ReportFetchResult(kFileError, target.c_str());
            } else if (equal) {
                result = 0;
                if (!in_place && _EraseF(staged_path.c_str()) != 0 && errno != ENOENT) {
                    LOGF("%s %d", staged_path.c_str(), errno);
                    result = ReportFetchResult(kFileError, staged_path.c_str());
                }
            }
        }
        _Close(fd);
    }
    if (result < 0) {
        staged = true;
        // Staged copy from an earlier run.
        if (!in_place) {
            int sfd = _Open(staged_path.c_str(), _O_RDONLY);
            if (sfd < 0 && errno != ENOENT) {
                LOGF("%s %d", staged_path.c_str(), errno);
                result = ReportFetchResult(kFileError, staged_path.c_str());
            } else if (sfd >= 0) {
                FileStat st;
                bool equal = false;
                if (_Fstat(sfd, &st) == 0 && uint32_t(st.size) == size) {
                    if (HashFile(sfd, size, buffer, 0, 20, equal, digest) != 0) {
                        LOGF("%s %d", staged_path.c_str(), errno);
                        result = ReportFetchResult(kFileError, staged_path.c_str());
                    } else if (equal) {
                        result = 0;
                    }
                }
                _Close(sfd);
            }
        }
    }
    if (result < 0) {
        int out = -1;
        if (in_place) {
            // An in-place file is never written where it stands (a process that maps it would
            // lose its pages, and a broken download would leave it half written): the copy
            // is made anew beside it, whatever a leftover of an earlier run was.
            DiscardNewCopy(fresh_path);
            out = _Open3(fresh_path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
            if (out < 0)
                LOGF("%s %d", fresh_path.c_str(), errno);
        } else {
            // A symbolic link planted at the staged path would make the download write
            // wherever it points: it is never followed.
            std::string native;
            struct stat link_info {};
            if (zplat::resolve_path(staged_path, native) &&
                lstat(native.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
                LOGF("%s is a symbolic link", staged_path.c_str());
                errno = ELOOP;
            } else {
                out = _Open3(staged_path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
            }
        }
        if (out < 0) {
            result = ReportFetchResult(kFileError, staged_path.c_str());
        } else {
            Sha1 sha;
            FileRecord rec;
            rec.fd = out;
            rec.staged_name = staged_rel.c_str();
            rec.message_name = message_name.c_str();
            rec.sha = &sha;
            rec.required = flags & kEntryTerminal;
            g_progress.counted = 0;
            int t = FileReadSockCntx(context, name, ReceiveFileChunk,
                                     reinterpret_cast<uint64_t>(&rec));
            if (t == 0) {
                if (rec.error) {
                    result = rec.error;
                } else if (sha.equals(digest)) {
                    result = 0;
                } else {
                    LOGF("%s digest differs", staged_path.c_str());
                    result = ReportFetchResult(size == 0 && digest[0] == 0 ? kMissingOnServer
                                                                           : kChangedOnServer,
                                               message_name.c_str());
                }
            } else {
                LOGF("%s transfer %d", name, t);
                result = ReportFetchResult(ConnectionCode(t), nullptr);
            }
            // The new copy is on the disk before it takes the name.
            if (in_place && result == 0 && _Flush(out) != 0) {
                LOGF("%s %d", fresh_path.c_str(), errno);
                result = ReportFetchResult(kFileError, staged_path.c_str());
            }
            _Close(out);
            if (in_place && result == 0)
                result = PutInPlace(fresh_path, staged_path, backup_path);
            if (in_place && result != 0)
                DiscardNewCopy(fresh_path);
        }
    }
    Afree(buffer);
    if (result == 0)
        PrintProgressLine(name, '-', 100);
    else if (g_progress.last_percentage < 0)
        PrintProgressLine(name, '-', 0);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    Afree(g_progress.name);
    g_progress.name = nullptr;
    return result;
}

int CopyServerCertificate(const char* cert_path, const char* dir) {
    char source[kPathMax];
    int n = std::snprintf(source, sizeof source, "%scert\\certificate.der", dir);
    if (n < 0 || n >= kPathMax) {
        LOGF("certificate path too long");
        return ReportFetchResult(kFileError, "");
    }
    int fd = _Open(source, _O_RDONLY);
    if (fd < 0) {
        LOGF("%s %d", source, errno);
        return ReportFetchResult(kFileError, source);
    }
    FileStat st;
    if (_Fstat(fd, &st) != 0 || st.size < 0) {
        LOGF("%s %d", source, errno);
        _Close(fd);
        return ReportFetchResult(kFileError, source);
    }
    char* block = static_cast<char*>(Amalloc(uint64_t(st.size) + 1));
    if (!block || _Read(fd, block, st.size) != st.size) {
        LOGF("%s %d", source, errno);
        Afree(block);
        _Close(fd);
        return ReportFetchResult(kFileError, source);
    }
    _Close(fd);
    int out = _Open(cert_path, _O_WRONLY | _O_TRUNC | _O_BINARY);
    if (out < 0 || _Write(out, block, st.size) != st.size) {
        LOGF("%s %d", cert_path, errno);
        if (out >= 0)
            _Close(out);
        Afree(block);
        return ReportFetchResult(kFileError, cert_path);
    }
    _Close(out);
    Afree(block);
    return 0;
}

struct Run {
    char* cert = nullptr;
    uint32_t cert_length = 0;
    uint64_t context = 0;
    int sta = -1;
    ListRecord list;
    EntryWalk walk;
    ~Run() {
        Afree(cert);
        CloseFileTransferSockCntx(&context);
        if (sta >= 0)
            _Close(sta);
        for (FetchEntry* e = walk.head; e;) {
            FetchEntry* next = e->next;
            Afree(e);
            e = next;
        }
        Afree(list.block);
        Afree(g_progress.name);
        g_progress.name = nullptr;
    }
};

int Fetch(int argc, char** argv) {
    Settings s;
    s.port = "5580";
    if (!ParseArgs(argc, argv, s))
        return ReportFetchResult(kUsage, nullptr);
    g_machine = s.machine;
    Run run;
    if (s.cert_given) {
        if (s.cert_path.size() >= size_t(kPathMax)) {
            LOGF("certificate path of %u bytes", unsigned(s.cert_path.size()));
            return ReportFetchResult(kFileError, "");
        }
        const char* p = s.cert_path.c_str();
        int fd = _Open(p, _O_RDWR | _O_BINARY);
        if (fd < 0) {
            LOGF("%s %d", p, errno);
            return ReportFetchResult(kFileError, p);
        }
        FileStat st;
        if (_Fstat(fd, &st) != 0) {
            LOGF("%s %d", p, errno);
            _Close(fd);
            return ReportFetchResult(kFileError, p);
        }
        run.cert = st.size > 0 ? static_cast<char*>(Amalloc(uint64_t(st.size))) : nullptr;
        if (!run.cert) {
            LOGF("%s: no certificate block (%d bytes)", p, int(st.size));
            _Close(fd);
            return ReportFetchResult(kInternal, nullptr);
        }
        int n = _Read(fd, run.cert, st.size);
        _Close(fd);
        if (n != st.size) {
            LOGF("%s %d", p, errno);
            return ReportFetchResult(kFileError, p);
        }
        run.cert_length = uint32_t(st.size);
    } else if (!UnauthenticatedAllowed()) {
        // Without the server certificate nothing vouches for the files, which the client
        // then runs: refuse unless the user allowed it in a setting of his own.
        LOGF("updates need the server certificate (-k)");
        PrintMessage("fetcher: updates need the server certificate (-k)");
        if (!g_machine)
            std::fputc('\n', stderr);
        return kInternal;
    } else {
        LOGF("warning: fetching without the server certificate");
        std::fprintf(stderr, "fetcher: warning: fetching without the server certificate\n");
    }
    char dir[kPathMax] = ".\\";
    if (s.own_dir && GetExePath(dir) != 0) {
        LOGF("no program directory");
        return ReportFetchResult(kInternal, nullptr);
    }
    if (WinNetInit(nullptr, -1) != 0) {
        LOGF("network start failed");
        return ReportFetchResult(kNoContact, nullptr);
    }
    g_server = s.host + ":" + s.port;
    int st = UsrOpenFileTransferSockCntx(&run.context, s.host.c_str(), s.port.c_str(), run.cert,
                                         run.cert_length);
    if (st != 0) {
        LOGF("open %s:%s %d", s.host.c_str(), s.port.c_str(), st);
        return ReportFetchResult(ConnectionCode(st), nullptr);
    }
    st = FileReadSockCntx(run.context, "", ReceiveListChunk, reinterpret_cast<uint64_t>(&run.list));
    if (st != 0) {
        LOGF("list %d", st);
        return ReportFetchResult(ConnectionCode(st), nullptr);
    }
    if (run.list.off)
        return ReportFetchResult(kUpdatesOff, nullptr);
    if (run.list.error)
        return ReportFetchResult(kInternal, nullptr);
    if (run.list.block) {
        uint8_t stamp[20];
        run.walk.base.callback = AppendFetchEntry;
        if (ClientStaWalk(run.list.block, int32_t(run.list.received), &run.walk.base, stamp) < 0 ||
            run.walk.failed || run.walk.unsafe)
            return ReportFetchResult(kInternal, nullptr);
    }
    char sta_path[kPathMax];
    int n = std::snprintf(sta_path, sizeof sta_path, "%sclient.sta", dir);
    if (n < 0 || n >= kPathMax - 1) {
        LOGF("client.sta path too long");
        return ReportFetchResult(kInternal, nullptr);
    }
    for (int waited = 0;;) {
        run.sta = _Open3(sta_path, _O_RDWR | _O_CREAT | _O_BINARY | OPEN_DENY_NONE,
                         _S_IREAD | _S_IWRITE);
        if (run.sta < 0) {
            LOGF("%s %d", sta_path, errno);
            return ReportFetchResult(kFileError, sta_path);
        }
        if (_LockfF(run.sta) == 0)
            break;
        _Close(run.sta);
        run.sta = -1;
        if (waited > kLockLimitMs)
            return ReportFetchResult(kStaTimeout, nullptr);
        usleep(100000);
        waited += 100;
    }
    if (!run.list.block ||
        ClientStaWrite(run.list.block, int32_t(run.list.received), run.sta) != 0) {
        LOGF("%s not written", sta_path);
        return ReportFetchResult(kFileError, sta_path);
    }
    Afree(run.list.block);
    run.list.block = nullptr;
    int count = 0;
    for (FetchEntry* e = run.walk.head; e; e = e->next)
        ++count;
    bool staged = false;
    int position = 0;
    for (FetchEntry* e = run.walk.head; e; e = e->next) {
        g_progress.position = ++position;
        g_progress.count = count;
        if (e->flags & kEntryNever)
            continue;
        bool take = s.all || ((e->flags & kEntryTerminal) && !(e->flags & kEntryWhereExists));
        if (!take) {
            int t = TargetFileExists(dir, e->name);
            if (t == 0) {
                take = true;
            } else if (t == 2) {
                if (e->flags & kEntryTerminal) {
                    int d = TargetDirExists(dir, e->name);
                    if (d == 0)
                        take = true;
                    else if (d != 2)
                        return ReportFetchResult(kFileError, e->name);
                }
            } else {
                return ReportFetchResult(kFileError, e->name);
            }
        }
        if (!take)
            continue;
        int r = DownloadClientFile(run.context, dir, e->name, e->digest, e->flags, e->size, staged);
        if (r != 0)
            return r;
    }
    if (s.cert_given) {
        int r = CopyServerCertificate(s.cert_path.c_str(), dir);
        if (r != 0)
            return r;
    }
    if (ClientStaSetState(run.sta, staged ? CLIENT_STA_MARK_COMPLETE
                                          : CLIENT_STA_MARK_COMPLETE | CLIENT_STA_MARK_APPLIED) != 0)
        return ReportFetchResult(kFileError, sta_path);
    return staged ? ReportFetchResult(kStaged, nullptr) : kUpToDate;
}

} // namespace

int ProgramMain(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        // Help asked for: the usage on standard output, and no error.
        winfprintf(stdout, "%s\n", GetZorvaText("TA_TXT_UPDATE_FETCHER_USAGE"));
        return 0;
    }
    try {
        return Fetch(argc, argv);
    } catch (...) {
        return kInternal;
    }
}
