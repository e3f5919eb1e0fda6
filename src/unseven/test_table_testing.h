// Test support: a minimal Extract7zCallbacks table over the run-time library's files, with the
// destination a directory of the test's own.  It records every call, so tests can check
// names, percents and times, and can be told to fail in chosen ways.
#pragma once

#include "basekit/file_layer.h"
#include "basekit/paths.h"
#include "basekit/unicode.h"
#include "unseven/extract7z.h"

#include <cstdint>
#include <string>
#include <vector>

namespace unseventest {

struct TimesCall {
    std::string name;
    int has_mtime, has_ctime;
    uint64_t mtime, ctime;
};

struct TestTable {
    Extract7zCallbacks cb{};
    std::string dest;
    std::vector<std::string> calls; // "mkdir <name>", "open <name> <percent>"
    std::vector<TimesCall> times;
    std::vector<int> errors;
    std::vector<std::string> error_args; // what the error callback got besides code and data
    std::vector<uint64_t> write_sizes;
    int dir_result = 0; // what make_dir answers for a directory that is not yet there
    bool short_write = false;
    void* error_data_seen = nullptr;

    explicit TestTable(const std::string& destination) : dest(destination) {
        cb.get_context = [](Extract7zCallbacks* t) -> void* { return t; };
        cb.open = [](void* ctx, const char* name, int w, int32_t percent) -> int32_t {
            auto* self = of(ctx);
            if (!w)
                return _Open(name, _O_RDONLY | _O_BINARY);
            self->calls.push_back("open " + std::string(name) + " " + std::to_string(percent));
            return _Open3(self->path(name).c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY,
                          0600);
        };
        cb.close = [](void*, int32_t h) { return _Close(h); };
        cb.read = [](void*, int32_t h, void* buf, uint64_t* count) {
            int n = _Read(h, buf, static_cast<int>(*count));
            if (n < 0)
                return -1;
            *count = static_cast<uint64_t>(n);
            return 0;
        };
        cb.write = [](void* ctx, int32_t h, const void* buf, uint64_t* count) {
            auto* self = of(ctx);
            self->write_sizes.push_back(*count);
            int n = _Write(h, buf, static_cast<int>(*count));
            if (n < 0)
                return -1;
            *count = static_cast<uint64_t>(n) - (self->short_write && n > 0 ? 1 : 0);
            return 0;
        };
        cb.seek = [](void*, int32_t h, int64_t* pos, int origin) {
            int8 p = *pos;
            if (_LSeek8(h, &p, origin) != 0)
                return -1;
            *pos = p;
            return 0;
        };
        cb.make_dir = [](Extract7zCallbacks* t, const char* name) {
            auto* self = of(t);
            self->calls.push_back("mkdir " + std::string(name));
            std::string p = self->path(name);
            FileStat st;
            if (_Stat(p.c_str(), &st) == 0 && (st.mode & FILESTAT_DIRECTORY))
                return 0;
            if (self->dir_result != 0)
                return self->dir_result;
            // Parents first, as the callers' own callback does.
            for (std::size_t at = 1; at < p.size(); ++at)
                if (p[at] == '\\' || p[at] == '/')
                    _Mkdir(p.substr(0, at).c_str());
            return _Mkdir(p.c_str()) == 0 ? 0 : 1;
        };
        cb.set_times = [](void* ctx, const char* name, int m, int c, uint32_t ml, uint32_t mh,
                          uint32_t cl, uint32_t ch) {
            auto* self = of(ctx);
            uint64_t mt = ml | uint64_t{mh} << 32, ct = cl | uint64_t{ch} << 32;
            self->times.push_back({name, m, c, mt, ct});
            if (m) {
                int64_t secs = static_cast<int64_t>(mt / 10000000) - 11644473600;
                int64_t t2[2] = {secs, secs};
                _Utime(self->path(name).c_str(), t2);
            }
        };
        cb.error = [](int code, int sub_code, const char* third, const char* path, void* data) {
            of(data)->errors.push_back(code);
            // "<sub code> <third or null> <path or null>"
            of(data)->error_args.push_back(std::to_string(sub_code) + " " +
                                           (third ? third : "null") + " " +
                                           (path ? path : "null"));
        };
        cb.error_data = this;
        cb.destination = dest.c_str();
    }
    TestTable(const TestTable&) = delete;
    TestTable& operator=(const TestTable&) = delete;

    // The names come in UTF-8; the file calls take the system's EX_MAZOVIA.
    std::string path(const std::string& name) const {
        if (name.empty())
            return dest;
        std::string ex(name.size() * 3 + 4, '\0');
        int32_t n = UTF8_To_EX_MAZOVIA(ex.data(), name.c_str(), static_cast<int32_t>(name.size()));
        ex.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return dest + "\\" + ex;
    }
    static TestTable* of(void* p) { return static_cast<TestTable*>(p); }
    static TestTable* of(Extract7zCallbacks* p) { return reinterpret_cast<TestTable*>(p); }
};

} // namespace unseventest
