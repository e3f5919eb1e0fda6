// A file table over a byte string in memory, for tests and fuzz targets: one archive, grown
// by writes past its end, with failures that can be switched on.
#pragma once

#include "archkit/zip_file_ops.h"

#include <cstring>
#include <string>

namespace archkit {

struct MemoryArchive {
    std::string bytes;
    bool open = false;
    bool fail_writes = false;
    bool fail_reads = false;

    ArchiveFileOps ops() {
        ArchiveFileOps t{};
        t.open = [](void* o, const void*, int mode) -> void* {
            auto* m = static_cast<MemoryArchive*>(o);
            if (m->open)
                return nullptr;
            if ((mode & ARCHIVE_MODE_CREATE) && !(mode & ARCHIVE_MODE_EXISTING))
                m->bytes.clear();
            m->open = true;
            return new Cursor{m, 0, 0};
        };
        t.read = [](void*, void* h, void* buf, uint32_t n) -> uint32_t {
            auto* c = static_cast<Cursor*>(h);
            if (c->m->fail_reads) {
                c->error = 5;
                return 0;
            }
            const std::string& b = c->m->bytes;
            if (c->pos >= b.size())
                return 0;
            uint64_t left = b.size() - c->pos;
            uint32_t k = left < n ? static_cast<uint32_t>(left) : n;
            std::memcpy(buf, b.data() + c->pos, k);
            c->pos += k;
            return k;
        };
        t.write = [](void*, void* h, const void* buf, uint32_t n) -> uint32_t {
            auto* c = static_cast<Cursor*>(h);
            if (c->m->fail_writes) {
                c->error = 28;
                return 0;
            }
            std::string& b = c->m->bytes;
            if (c->pos > b.size() + (64u << 20)) { // a hole that size is no test's intent
                c->error = 28;
                return 0;
            }
            if (c->pos > b.size())
                b.resize(c->pos);
            b.replace(c->pos, n < b.size() - c->pos ? n : b.size() - c->pos,
                      static_cast<const char*>(buf), n);
            c->pos += n;
            return n;
        };
        t.tell = [](void*, void* h) -> uint64_t { return static_cast<Cursor*>(h)->pos; };
        t.seek = [](void*, void* h, uint64_t off, int origin) -> int {
            auto* c = static_cast<Cursor*>(h);
            uint64_t base = origin == ARCHIVE_SEEK_SET   ? 0
                            : origin == ARCHIVE_SEEK_CUR ? c->pos
                            : origin == ARCHIVE_SEEK_END ? c->m->bytes.size()
                                                         : UINT64_MAX;
            if (base == UINT64_MAX)
                return -1;
            uint64_t to = base + off;
            // Positions stay below 2^62: anything else is a wrapped or hostile offset.
            if (to >> 62)
                return -1;
            c->pos = to;
            return 0;
        };
        t.close = [](void*, void* h) -> int {
            auto* c = static_cast<Cursor*>(h);
            c->m->open = false;
            delete c;
            return 0;
        };
        t.error = [](void*, void* h) -> int { return static_cast<Cursor*>(h)->error; };
        t.opaque = this;
        return t;
    }

  private:
    struct Cursor {
        MemoryArchive* m;
        uint64_t pos;
        int error;
    };
};

} // namespace archkit
