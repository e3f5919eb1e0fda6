// Folders made for the logic under a checked parent.  A generated name carries the process id
// and a counter, so two hosts never meet on one; "exists" only counts as success for a folder
// that is a directory.
#include "evalhost/work_folders.h"

#include "basekit/diag_log.h"
#include "basekit/errno_names.h"
#include "basekit/file_layer.h"
#include "basekit/paths.h"
#include "evalhost/work_dir.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "schemakit/path_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kSource = "d/filecomm";
constexpr int kBufferSize = 388;
constexpr int kGeneratedNames = 10001;

int fail(char* buffer, int err, const char* call, const std::string& tried) {
    if (buffer) {
        const char* acr = GetErrnoErrAcr(SystemErrnoToZorvaErrno(uint32_t(err)));
        PutZorvaParamEx(buffer, kBufferSize, acr, call, tried.c_str());
    }
    return 0;
}

int done(char* buffer, const std::string& path) {
    if (buffer) {
        std::strncpy(buffer, path.c_str(), kBufferSize - 1);
        buffer[kBufferSize - 1] = 0;
    }
    return 1;
}

bool too_long(const std::string& path) {
    if (path.size() <= size_t(kBufferSize - 1))
        return false;
    SaveToLogFFrm(0, kSource, __LINE__, "%s", path.c_str());
    return true;
}

int make_work_dir(char* buffer, const char* name) {
    char checked[kBufferSize];
    if (!PathCheckErr(checked, buffer ? buffer : ".")) {
        if (buffer)
            std::memcpy(buffer, checked, kBufferSize);
        return 0;
    }
    const std::string parent = checked;
    if (name) {
        std::string path = parent + name;
        if (too_long(path))
            return fail(buffer, ENAMETOOLONG, "mkdir()", path);
        if (_Mkdir(path.c_str()) == 0)
            return done(buffer, path);
        int err = errno;
        if (err != EEXIST)
            return fail(buffer, err, "mkdir()", path);
        FileStat st{};
        if (_Stat(path.c_str(), &st) != 0)
            return fail(buffer, errno, "stat()", path);
        if (!(st.mode & FILESTAT_DIRECTORY))
            return fail(buffer, EEXIST, "stat()", path);
        return done(buffer, path);
    }
    std::string path;
    for (int counter = 0; counter < kGeneratedNames; ++counter) {
        char generated[40];
        std::snprintf(generated, sizeof generated, "zorva%x_%x", unsigned(::getpid()),
                      unsigned(counter));
        path = parent + generated;
        if (too_long(path))
            return fail(buffer, ENAMETOOLONG, "mkdir()", path);
        if (_Mkdir(path.c_str()) == 0)
            return done(buffer, path);
        if (errno != EEXIST)
            return fail(buffer, errno, "mkdir()", path);
    }
    return fail(buffer, EEXIST, "mkdir()", path);
}

} // namespace

extern "C" {

int MakeWorkDir(char* buffer, const char* name) noexcept {
    try {
        return make_work_dir(buffer, name);
    } catch (...) {
        return fail(buffer, ENOMEM, "mkdir()", "");
    }
}

int MakeTerminalWorkDir(char* buffer, const char* name) noexcept {
    if (!buffer)
        return 0;
    char expanded[kBufferSize];
    if (!TerminalPathExpandErr(expanded, kBufferSize, buffer, GetWorkDir, 0)) {
        std::memcpy(buffer, expanded, kBufferSize);
        buffer[kBufferSize - 1] = 0;
        return 0;
    }
    std::memcpy(buffer, expanded, kBufferSize);
    return MakeWorkDir(buffer, name);
}

int WorkFolderMkdir(const char* path) noexcept { return _Mkdir(path); }
int WorkFolderMkdirAt(const char* path) noexcept { return _Mkdir(path); }

} // extern "C"
