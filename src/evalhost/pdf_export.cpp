// Running the export tool.  The tool is started from an argument vector (no path or text can
// break its command line), with the private Java runtime, the two stream files as its standard
// output and error, and an environment without JDK_JAVA_OPTIONS; the host's own environment
// stays as it is.  Passwords travel only in the tool's arguments and are never logged.
#include "evalhost/pdf_export.h"

#include "evalhost/host_helpers.h"
#include "evalhost/session_info.h"
#include "evalhost/terminal_files.h"
#include "evalhost/work_dir.h"

#include "basekit/base64.h"
#include "basekit/diag_log.h"
#include "basekit/exe_path.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/paths.h"
#include "basekit/unicode.h"
#include "filecore/line_io.h"
#include "javart/java_runtime.h"
#include "platform/last_error.h"
#include "platform/path_map.h"
#include "platform/process_spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kSource = "t/evalhost/pdf_export";
constexpr int kUniqueTries = 100;
constexpr int kPollMs = 250;
constexpr uint32_t kToolSuccess = 6;
constexpr uint32_t kToolRefused = 7;
constexpr int kErrorStreamMax = 15999;
constexpr unsigned kRetryEraseUs = 1000 * 1000;
constexpr const char* kHiddenVariable = "JDK_JAVA_OPTIONS";

// A new file of the work directory whose name begins with `prefix`, created exclusively; its
// path (descriptor in *fd when asked, else closed), or "" when none could be made.
std::string work_file(const char* prefix, int* fd = nullptr, bool binary = true) {
    for (int i = 0; i < kUniqueTries; ++i) {
        char* name = MakeUniqueTmpName(GetWorkDir(), prefix);
        if (!name)
            return {};
        const std::string path = name;
        Afree(name);
        const int h = _Open3(path.c_str(),
                             _O_WRONLY | _O_CREAT | _O_EXCL | _O_TRUNC | (binary ? _O_BINARY : 0),
                             _S_IREAD | _S_IWRITE);
        if (h >= 0) {
            if (fd)
                *fd = h;
            else
                _Close(h);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void erase(const std::string& path) {
    if (path.empty())
        return;
    if (_EraseF(path.c_str()) != 0 && errno != ENOENT) {
        usleep(kRetryEraseUs);
        _EraseF(path.c_str());
    }
}

std::string absolute(const std::string& path) {
    char buffer[388];
    const unsigned n = GetFullPathNameExMaz(path.c_str(), sizeof buffer, buffer, nullptr);
    return n >= 1 && n < sizeof buffer ? std::string(buffer) : path;
}

// The Linux form of a path, in UTF-8, for the program outside the system, matched against the
// disk (the system's paths ignore letter case; a program outside it does not).
std::string native(const std::string& path) {
    const int32_t need = EX_MAZOVIA_To_UTF8(nullptr, path.c_str(), static_cast<int32_t>(path.size()));
    std::string utf8(static_cast<std::size_t>(need > 0 ? need : 0) + 1, '\0');
    if (need > 0)
        EX_MAZOVIA_To_UTF8(utf8.data(), path.c_str(), static_cast<int32_t>(path.size()));
    utf8.resize(static_cast<std::size_t>(need > 0 ? need : 0));
    std::string out;
    return zplat::resolve_path(utf8, out) ? out : utf8;
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    base64_encode(bytes.data(), bytes.size(), out.data(), out.size(), 0);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// One argument quoted by the rules the platform's splitting reverses.
void append_quoted(std::string& line, const std::string& arg) {
    if (!line.empty())
        line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            line.append(backslashes * 2 + 1, '\\');
        else
            line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

const char* format_option(ExportFormat f) {
    switch (f) {
    case ExportFormat::utf_text:
        return "-utf";
    case ExportFormat::mazovia_text:
        return "-maz";
    case ExportFormat::text:
        return "-txt";
    case ExportFormat::html:
        return "-htm";
    case ExportFormat::spreadsheet:
        return "-xls";
    default:
        return "-noprinter";
    }
}

// The tool's error stream, logged when it holds anything.
void log_error_stream(const std::string& path) {
    const int fd = _Open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        return;
    std::string text(kErrorStreamMax, '\0');
    const int n = _Read(fd, text.data(), kErrorStreamMax);
    _Close(fd);
    if (n <= 0)
        return;
    text.resize(static_cast<std::size_t>(n));
    // The tool writes Mazovia text, which is EX_MAZOVIA's one-byte subset.
    SaveToLog(0, "Papyrex error stream\n[[\n%s\n]]", text.c_str());
}

struct Files {
    std::string driver, data, work_copy, serr, sout;
    ~Files() {
        erase(data);
        erase(driver);
        erase(serr);
        erase(sout);
    }
};

int run(const char* file_name, const std::string& requested, const ExportOptions& o) {
    Files f;
    // 1: the driver file.
    {
        f.driver = work_file("exp");
        if (f.driver.empty())
            return 0;
    }
    const int driver_fd = WriteDriverFile(f.driver.c_str());
    if (driver_fd < 0)
        return 0;
    // 2: the report data from the server.
    int data_fd = -1;
    f.data = work_file("exp", &data_fd, false);
    const bool fetched = !f.data.empty() && ServerFileFetch(data_fd, file_name);
    if (data_fd >= 0)
        _Close(data_fd);
    if (!fetched) {
        _Close(driver_fd);
        return 0;
    }
    // 3, 4: append mode only when the output can be read.
    bool append = false;
    if (o.append_pdf) {
        const int probe = _Open(requested.c_str(), _O_RDONLY | _O_BINARY);
        if (probe >= 0) {
            _Close(probe);
            append = true;
        }
    }
    _Close(driver_fd);
    // 5, 6: the output (the work copy in append mode) made empty, then the copy.
    std::string output = requested;
    if (append) {
        f.work_copy = work_file("exp");
        output = f.work_copy;
    }
    bool opened = !output.empty();
    if (opened) {
        const int out = _Open3(output.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                               _S_IREAD | _S_IWRITE);
        opened = out >= 0;
        if (opened)
            _Close(out);
    }
    if (opened && append)
        opened = BFileCopy(requested.c_str(), output.c_str(), 1, nullptr, 0, nullptr, 0) != 0;
    if (!opened) {
        ReportToServer("FILE_1_707", 0, 1, absolute(requested).c_str());
        erase(f.work_copy);
        return 0;
    }
    int result = 0;
    [&] {
        // 7: the stream files.
        int serr_fd = -1, sout_fd = -1;
        f.serr = work_file("serr", &serr_fd);
        f.sout = work_file("sout", &sout_fd);
        if (serr_fd < 0 || sout_fd < 0) {
            if (serr_fd >= 0)
                _Close(serr_fd);
            if (sout_fd >= 0)
                _Close(sout_fd);
            return;
        }
        _Close(serr_fd);
        _Close(sout_fd);
        // 8: the runtime.
        const char* java = FindJavaExe();
        if (!java) {
            ReportToServer("DIAL_1_1278", 0, 0, "");
            return;
        }
        std::string java_path = java;
        if (java_path.size() >= 2 && java_path.front() == '"' && java_path.back() == '"')
            java_path = java_path.substr(1, java_path.size() - 2);
        char exe_dir[400] = {};
        GetExePath(exe_dir);
        // 9, 10: the arguments in their order.
        std::vector<std::string> args = {native(java_path), "-Xmx512M", "-jar",
                                         native(std::string(exe_dir) + "Papyrex.jar"),
                                         native(f.data), base64(native(output)), native(f.driver),
                                         format_option(o.format)};
        if (o.compress_pdf)
            args.push_back("-compress" + std::to_string(o.compression_level));
        if (o.protect_pdf) {
            args.push_back("-protect");
            if (o.allow_copy_pdf)
                args.push_back("-allowcopy");
            if (o.allow_print_pdf)
                args.push_back("-allowprint");
            args.push_back("-upass" + base64(o.user_password));
            args.push_back("-apass" + base64(o.admin_password));
        }
        if (append)
            args.push_back("-append");
        zplat::SpawnRequest request;
        for (const std::string& a : args)
            append_quoted(request.command_line, a);
        request.use_environment = true;
        const std::string hidden = std::string(kHiddenVariable) + "=";
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, hidden.c_str(), hidden.size()) != 0)
                request.environment.emplace_back(*e);
        // 11, 12: the streams as the tool's standard output and error.
        const int out_fd = ::open(native(f.sout).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const int err_fd = ::open(native(f.serr).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        request.std_fds[1] = out_fd;
        request.std_fds[2] = err_fd;
        zplat::SpawnedProcess child;
        const bool started = out_fd >= 0 && err_fd >= 0 && zplat::spawn_process(request, child);
        if (out_fd >= 0)
            ::close(out_fd);
        if (err_fd >= 0)
            ::close(err_fd);
        SaveToLogFFrm(0, kSource, __LINE__, "export tool %s for %s", started ? "started" : "not started",
                      format_option(o.format));
        if (!started) {
            ReportToServer("DIAL_1_1036", 0, 1, "rep_exec", java_path.c_str());
            return;
        }
        // 13, 14: the wait, in steps.
        uint32_t code = 0;
        for (;;) {
            if (zplat::wait_process(child.pidfd, kPollMs, code))
                break;
            if (zplat::last_error() != zplat::kWaitTimeout) {
                code = 0xFFFFFFFFu;
                break;
            }
        }
        zplat::close_process(child.pidfd);
        // 15, 16.
        log_error_stream(f.serr);
        if (code == kToolSuccess) {
            result = 1;
            return;
        }
        ReportToServer(code == kToolRefused ? "DIAL_2_1036" : "DIAL_1_1036", 0, 1, "rep_exec",
                       java_path.c_str());
    }();
    // 18: the requested output gets the work copy; a failure leaves no output of its own.
    if (result && append) {
        if (BFileCopy(output.c_str(), requested.c_str(), 1, nullptr, 0, nullptr, 0) == 0)
            result = 0;
        erase(f.work_copy);
    } else if (!result) {
        erase(output);
    }
    return result;
}

} // namespace

int RunExportTool(const char* file_name, const char* output, const ExportOptions& options) {
    try {
        return run(file_name ? file_name : "", output ? output : "", options);
    } catch (...) {
        return 0;
    }
}
