// The integration file: lines read by the text-stream reader, each scanned from its end for
// the application name, its directory part made canonical against the file's own directory.
#include "schemakit/path_file.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "schemakit/path_check.h"
#include "schemakit/text_stream.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstring>

namespace {

constexpr const char* kSource = "d/itgfile";
constexpr int kBlock = 4095;
constexpr int kBuf = 388;
constexpr int kMaxName = 8;
constexpr int kOpenFailed = -6;

struct ItgRun {
    TxtStream stream; // first: the reader's callbacks get this record
    Err0Sink proxy;   // the stream's own faults, routed by route_fault
    int fd;
    const char* file;
    Err0Sink* err;
    ItgLineSink* sink;
    char base[kBuf];
    bool has_base;
    int stopped; // the line of a fault found here, 0 while none
};

ItgRun* run_of(Err0Sink* proxy) {
    return reinterpret_cast<ItgRun*>(reinterpret_cast<char*>(proxy) - offsetof(ItgRun, proxy));
}

// The stream's faults: invalid UTF-8 is reported like the line faults found here; a NUL and
// an over-long line are logged and stop the run.
int64_t route_fault(Err0Sink* proxy, const char* acr, va_list values) {
    ItgRun* run = run_of(proxy);
    va_arg(values, int64_t); // the stream's name: the file's own
    const auto line = static_cast<int>(va_arg(values, int64_t));
    if (std::strcmp(acr, "FILE_12_701") == 0 && run->err)
        Err0TxtCall(run->err, acr, run->file, static_cast<int64_t>(line));
    else
        SaveToLogFFrm(1, kSource, __LINE__, "%d %s %s", line, acr, run->file);
    return 0;
}

int read_block(TxtStream* s, char* buf, int cap) {
    auto* run = reinterpret_cast<ItgRun*>(s);
    return _Read(run->fd, buf, cap < kBlock ? cap : kBlock);
}

// Reports a fault of line `line`; `detail` is the offending byte or count for the log.
int fault(ItgRun* run, const char* acr, int line, int detail) {
    if (run->err)
        Err0TxtCall(run->err, acr, run->file, static_cast<int64_t>(line));
    else if (detail >= 0)
        SaveToLogFFrm(1, kSource, __LINE__, "%d %d %s", detail, line, run->file);
    else
        SaveToLogFFrm(1, kSource, __LINE__, "%d %s", line, run->file);
    run->stopped = line;
    return 1;
}

bool name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

int handle_line(TxtStream* s, char* text) {
    auto* run = reinterpret_cast<ItgRun*>(s);
    const int line = s->line;
    // Blanks before the text belong neither to the comment test nor to the directory.
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '\0' || *text == ';')
        return 0;
    const int len = static_cast<int>(std::strlen(text));
    int name_end = len;
    int j = len - 1;
    for (; j >= 0; --j) {
        const auto c = static_cast<unsigned char>(text[j]);
        if (name_char(c))
            continue;
        if (c == '.') {
            if (std::strcmp(text + j + 1, "pth") != 0)
                return fault(run, "ITG_ERR_NO_EXT_PTH", line, -1);
            name_end = j;
            continue;
        }
        if (c == '\\' || c == '/')
            break;
        return fault(run, c >= 0x80 ? "DIAL_1012" : "ITG_ERR_BAD_APP_NAME", line, c);
    }
    const int name_len = name_end - (j + 1);
    if (name_len == 0)
        return fault(run, "ITG_ERR_NO_APP_NAME", line, -1);
    if (name_len > kMaxName)
        return fault(run, "ITG_ERR_APP_NAME_MAX_LEN", line, name_len);
    char name[kMaxName + 1];
    std::memcpy(name, text + j + 1, static_cast<std::size_t>(name_len));
    name[name_len] = '\0';

    char dir[kBuf];
    // The directory is text[0..j]; as a size the bound below also holds for the compiler, which
    // cannot see that j stops at -1.
    const auto dlen = static_cast<std::size_t>(j + 1);
    if (dlen >= kBuf)
        return fault(run, "ITG_ERR_BAD_BAD_DIR", line, j + 1);
    for (std::size_t i = 0; i < dlen; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return fault(run, "DIAL_1012", line, static_cast<unsigned char>(text[i]));
    std::memcpy(dir, text, dlen);
    dir[dlen] = '\0';
    if (dlen == 0)
        std::memcpy(dir, ".", 2);
    char canon[kBuf];
    if (PathCheckEx(canon, kBuf, dir, run->has_base ? run->base : nullptr, 0) < 0)
        return fault(run, "ITG_ERR_BAD_BAD_DIR", line, -1);
    if (run->sink && run->sink->func)
        run->sink->func(run->sink, canon, name, line);
    return 0;
}

} // namespace

int ProcessItgFile(const char* file, Err0Sink* err, ItgLineSink* sink) ZORVA_NOEXCEPT {
    if (!file)
        return kOpenFailed;
    ItgRun run{};
    run.fd = _Open(file, _O_RDONLY);
    if (run.fd < 0) {
        if (errno != ENOENT)
            SaveToLogFFrm(1, kSource, __LINE__, "%d %s", errno, file);
        return kOpenFailed;
    }
    run.file = file;
    run.err = err;
    run.sink = sink;
    const char* sep = std::strrchr(file, '\\');
    const char* slash = std::strrchr(file, '/');
    if (!sep || (slash && slash > sep))
        sep = slash;
    if (sep && sep - file + 1 < kBuf) {
        const auto n = static_cast<std::size_t>(sep - file + 1);
        std::memcpy(run.base, file, n);
        run.base[n] = '\0';
        run.has_base = true;
    }
    run.proxy.func = route_fault;
    run.stream.read = read_block;
    run.stream.line_func = handle_line;
    run.stream.sink = &run.proxy;
    run.stream.name = file;
    const int r = TxtStreamReadLines(&run.stream, kBlock);
    _Close(run.fd);
    if (run.stopped)
        return run.stopped;
    return r;
}
