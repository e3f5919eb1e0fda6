// Fuzz target of do_extract_7z: the input is an archive behind memory callbacks that count
// the bytes written; every name that reaches slots 2, 8 and 9 must pass the member-name check.
#include "archkit/member_name.h"
#include "unseven/extract7z.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Memory {
    Extract7zCallbacks cb;
    const uint8_t* data;
    size_t size;
    uint64_t pos;
    uint64_t written;
};

Memory* of(void* p) { return static_cast<Memory*>(p); }

void check(const char* name, bool empty_allowed) {
    if (empty_allowed && !*name)
        return;
    if (!archkit::member_name_is_safe(name))
        std::abort();
}

} // namespace

// libarchive's 7-Zip reader allocates tables from counts in an archive's header before it
// checks them (gigabytes from a few hundred bytes).  The target runs as a process with
// limited memory would: an allocation above 1 GiB fails, and libarchive reports it.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Memory m{};
    m.data = data;
    m.size = size;
    m.cb.get_context = [](Extract7zCallbacks* t) -> void* { return t; };
    m.cb.open = [](void*, const char* name, int w, int32_t) -> int32_t {
        if (w)
            check(name, false);
        return w ? 2 : 1;
    };
    m.cb.close = [](void*, int32_t) { return 0; };
    m.cb.read = [](void* ctx, int32_t, void* buf, uint64_t* count) {
        Memory* s = of(ctx);
        uint64_t left = s->pos < s->size ? s->size - s->pos : 0;
        uint64_t n = *count < left ? *count : left;
        std::memcpy(buf, s->data + s->pos, n);
        s->pos += n;
        *count = n;
        return 0;
    };
    m.cb.write = [](void* ctx, int32_t, const void*, uint64_t* count) {
        of(ctx)->written += *count;
        return 0;
    };
    m.cb.seek = [](void* ctx, int32_t, int64_t* pos, int origin) {
        Memory* s = of(ctx);
        int64_t base = origin == 0   ? 0
                       : origin == 1 ? static_cast<int64_t>(s->pos)
                                     : static_cast<int64_t>(s->size);
        int64_t to = base + *pos;
        if (to < 0)
            return -1;
        s->pos = static_cast<uint64_t>(to);
        *pos = to;
        return 0;
    };
    m.cb.make_dir = [](Extract7zCallbacks*, const char* name) {
        check(name, true);
        return 0;
    };
    m.cb.set_times = [](void*, const char* name, int, int, uint32_t, uint32_t, uint32_t, uint32_t) {
        check(name, false);
    };
    m.cb.error = [](int, int, const char*, const char*, void*) {};
    m.cb.destination = "/";
    do_extract_7z("fuzz.7z", nullptr, nullptr, &m.cb);
    return 0;
}
