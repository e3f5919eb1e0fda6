// Which paths a peer may name.  A served path must lie beneath the served root, the directory
// the temporary-path hook returns, once ".." is resolved and letter case matched as the file
// layer matches it, and no component beneath the root may be a symbolic link (a link could
// lead anywhere).  Nothing else checks who the peer is, so without a hook nothing is served.
#include "remotefiles/served_paths_internal.h"

#include "platform/path_map.h"
#include "remotefiles/slot_table_internal.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

namespace remotefiles {
namespace {

bool beneath_root(const char* expanded) {
    const TerminalPathFunc hook = temp_path_hook();
    const char* root = hook ? hook() : nullptr;
    if (!root || !*root)
        return false;
    std::string nroot, npath;
    if (!zplat::resolve_path(root, nroot) || !zplat::resolve_path(expanded, npath))
        return false;
    while (nroot.size() > 1 && nroot.back() == '/')
        nroot.pop_back();
    while (npath.size() > 1 && npath.back() == '/')
        npath.pop_back();
    const std::size_t n = nroot == "/" ? 0 : nroot.size();
    if (npath.size() <= n + 1 || npath.compare(0, n, nroot) != 0 || npath[n] != '/')
        return false;
    for (std::size_t pos = n + 1; pos <= npath.size();) {
        std::size_t end = npath.find('/', pos);
        if (end == std::string::npos)
            end = npath.size();
        const std::string prefix = npath.substr(0, end);
        struct stat st {};
        if (lstat(prefix.c_str(), &st) != 0)
            return errno == ENOENT; // what does not exist yet cannot be a link
        if (S_ISLNK(st.st_mode))
            return false;
        pos = end + 1;
    }
    return true;
}

} // namespace

bool served_path_allowed(const char* expanded) {
    const int saved = errno;
    bool ok = false;
    try {
        ok = beneath_root(expanded);
    } catch (...) {
        ok = false;
    }
    errno = saved;
    return ok;
}

bool is_port_name(const char* name) {
    if (strncmp(name, "\\\\.\\", 4) == 0)
        name += 4;
    if (strncasecmp(name, "COM", 3) != 0 && strncasecmp(name, "LPT", 3) != 0)
        return false;
    const char* d = name + 3;
    if (*d < '1' || *d > '9')
        return false;
    int v = 0;
    for (; *d >= '0' && *d <= '9'; ++d) {
        v = v * 10 + (*d - '0');
        if (v > 255)
            return false;
    }
    if (*d == ':')
        ++d;
    return *d == '\0';
}

} // namespace remotefiles
