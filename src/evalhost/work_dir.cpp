// The host's work directory.  The directory is made with the system's own calls on the Linux
// path, since what lies under the name decides what may be done with it: only a plain
// directory of this user is emptied and reused.
#include "evalhost/work_dir.h"

#include "basekit/diag_log.h"
#include "basekit/last_error.h"
#include "platform/dir_tree.h"
#include "platform/user_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr size_t kShortPath = 195;

struct WorkDirState {
    std::string path;   // the system's form; empty until made
    std::string native; // the Linux path
    bool made = false;
};
WorkDirState& state() {
    static WorkDirState* s = new WorkDirState(); // process-wide, never destroyed
    return *s;
}

void log_failure(int line) { SaveToLog(0, "t/workdir(%d) %d %u", line, errno, GetLastError()); }

bool ours(const std::string& native) {
    struct stat st {};
    return ::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool make_work_dir() {
    WorkDirState& s = state();
    std::string win, native;
    if (!zplat::temp_dir(win) || !zplat::temp_dir(native, zplat::PathForm::native)) {
        log_failure(__LINE__);
        return false;
    }
    char name[32];
    std::snprintf(name, sizeof name, "ZORVA%x.TMP", unsigned(::getpid()));
    std::string n = native + "/" + name;
    std::string w = win + "\\" + name;
    if (::mkdir(n.c_str(), 0700) != 0) {
        if (errno != EEXIST) {
            log_failure(__LINE__);
            return false;
        }
        if (ours(n)) {
            // A leftover of an earlier process with this id: emptied and made again.
            if (!zplat::remove_tree(n) || ::mkdir(n.c_str(), 0700) != 0) {
                log_failure(__LINE__);
                return false;
            }
        } else {
            // Something else holds the name (a link, another user's directory): left alone,
            // and a fresh private directory of the same name taken instead.
            SaveToLog(0, "t/workdir(%d) %s %d", __LINE__, w.c_str(), EEXIST);
            std::string pattern = n + ".XXXXXX";
            if (!::mkdtemp(pattern.data())) {
                log_failure(__LINE__);
                return false;
            }
            n = pattern;
            w = win + "\\" + n.substr(n.rfind('/') + 1);
        }
    }
    if (w.size() > kShortPath)
        SaveToLog(0, "t/workdir(%d) %s %d", __LINE__, w.c_str(), int(w.size()));
    s.path = w;
    s.native = n;
    s.made = true;
    return true;
}

} // namespace

extern "C" {

const char* GetWorkDir(void) noexcept {
    try {
        WorkDirState& s = state();
        if (s.path.empty() && !make_work_dir())
            return "";
        return s.path.c_str();
    } catch (...) {
        return "";
    }
}

void RemoveWorkDir(void) noexcept {
    try {
        WorkDirState& s = state();
        if (s.path.empty() || !s.made)
            return;
        struct stat st {};
        bool gone = ::lstat(s.native.c_str(), &st) != 0 && errno == ENOENT;
        if (gone || zplat::remove_tree(s.native)) {
            s.path.clear();
            s.native.clear();
            s.made = false;
        } else {
            log_failure(__LINE__);
        }
    } catch (...) {
    }
}

const char* GetTempDirPath(void) noexcept {
    static std::string* path = nullptr;
    try {
        if (!path) {
            std::string t;
            if (!zplat::temp_dir(t))
                return "";
            path = new std::string(t + "\\");
        }
        return path->c_str();
    } catch (...) {
        return "";
    }
}

const char* FormatLocalTime(int64_t seconds) noexcept {
    static char buffer[64];
    std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!::localtime_r(&t, &tm))
        return "";
    std::snprintf(buffer, sizeof buffer, "%4d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

int WildcardMatch(const char* pattern, const char* text) noexcept {
    if (!pattern || !text)
        return 0;
    auto same = [](char p, char t) { return p == '/' ? (t == '/' || t == '\\') : p == t; };
    while (*pattern) {
        if (*pattern == '*') {
            ++pattern;
            if (!*pattern)
                return 1;
            while (*text && !same(*pattern, *text))
                ++text;
            if (!*text)
                return 0;
            continue;
        }
        if (!*text || !same(*pattern, *text))
            return 0;
        ++pattern;
        ++text;
    }
    return *text == 0;
}

} // extern "C"
