// do_extract_7z over libarchive's 7-Zip reader.  libarchive reads the archive through slots 4
// and 6; every entry is decoded whole and its CRC checked before any callback of that entry
// runs, so a damaged entry leaves no file.  The headers are walked once to count the entries
// (the percent needs the count; listing decodes nothing), then the archive is read again from
// its start to unpack.
#include "unseven/extract7z.h"

#include "archkit/member_name.h"
#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "unseven/staging.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t kReadBufferSize = 0x40000;
constexpr std::size_t kWritePiece = std::size_t{1} << 20;
constexpr int kOk = 0;
constexpr int kSilentStop = -1;                        // returns 1 with nothing reported
constexpr int64_t kFileTimeEpochSeconds = 11644473600; // 1601-01-01 to 1970-01-01

struct Report {
    int code;
    const char* text;
    int line;
};
// The log line of each code: its name and the line number it has always carried.
constexpr Report kReports[] = {
    {ZUN7Z_UNSUPPORTED_ERR, "7zExtract(%d) - ZUN7Z_UNSUPPORTED_ERR error\n", 622},
    {ZUN7Z_MEM_ERR, "7zExtract(%d) - ZUN7Z_MEM_ERR error\n", 632},
    {ZUN7Z_CRC_ERR, "7zExtract(%d) - ZUN7Z_CRC_ERR error\n", 642},
    {ZUN7Z_NO_ARCHIVE_ERR, "7zExtract(%d) - ZUN7Z_NO_ARCHIVE_ERR error\n", 652},
    {ZUN7Z_DECOMPRESS_ERR, "7zExtract(%d) - ZUN7Z_DECOMPRESS_ERR error\n", 665},
};
constexpr char kRefusedName[] = "7zExtract - member name outside the destination: %s\n";

// The thread's locale while libarchive runs: UTF-8 names need a UTF-8 LC_CTYPE.  Callbacks
// run in the caller's own locale.
struct Locales {
    locale_t utf8 = nullptr;
    locale_t caller = nullptr;
    Locales() {
        utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        caller = uselocale(static_cast<locale_t>(0));
    }
    ~Locales() {
        uselocale(caller);
        if (utf8)
            freelocale(utf8);
    }
    void ours() { uselocale(utf8); }
    void theirs() { uselocale(caller); }
};

// Runs a callback in the caller's locale.
template <class F> auto in_caller_locale(Locales& l, F f) {
    l.theirs();
    struct Back {
        Locales& l;
        ~Back() { l.ours(); }
    } back{l};
    return f();
}

struct Source {
    Extract7zCallbacks* t;
    int32_t handle;
    unsigned char* buffer;
    Locales* locales;
    bool callback_failed = false;
};

la_ssize_t read_source(archive* a, void* data, const void** out) {
    auto* s = static_cast<Source*>(data);
    uint64_t count = kReadBufferSize;
    int r = in_caller_locale(*s->locales, [&] {
        return s->t->read ? s->t->read(s->t, s->handle, s->buffer, &count) : -1;
    });
    if (r != 0 || count > kReadBufferSize) {
        s->callback_failed = true;
        archive_set_error(a, EIO, "read callback failed");
        return ARCHIVE_FATAL;
    }
    *out = s->buffer;
    return static_cast<la_ssize_t>(count);
}

la_int64_t seek_source(archive* a, void* data, la_int64_t offset, int whence) {
    auto* s = static_cast<Source*>(data);
    int64_t pos = offset;
    int r = in_caller_locale(
        *s->locales, [&] { return s->t->seek ? s->t->seek(s->t, s->handle, &pos, whence) : -1; });
    if (r != 0) {
        s->callback_failed = true;
        archive_set_error(a, EIO, "seek callback failed");
        return ARCHIVE_FATAL;
    }
    return pos;
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// The code of a libarchive failure.  Its texts are pinned by the tests.
int classify(archive* a, const Source& s) {
    if (s.callback_failed)
        return ZUN7Z_DECOMPRESS_ERR;
    if (!a || archive_errno(a) == ENOMEM)
        return ZUN7Z_MEM_ERR;
    const char* text = archive_error_string(a);
    std::string t = text ? text : "";
    if (t.find("Unknown codec ID") != std::string::npos ||
        t.find("Unexpected codec ID") != std::string::npos ||
        t.find("encrypted") != std::string::npos)
        return ZUN7Z_UNSUPPORTED_ERR;
    if (t.find("7-Zip bad CRC") != std::string::npos ||
        t.find("Damaged 7-Zip archive") != std::string::npos)
        return ZUN7Z_CRC_ERR;
    return ZUN7Z_DECOMPRESS_ERR;
}

ArchivePtr open_archive(Source& s, int& code) {
    ArchivePtr a(archive_read_new());
    if (!a) {
        code = ZUN7Z_MEM_ERR;
        return nullptr;
    }
    archive_read_support_format_7zip(a.get());
    archive_read_set_read_callback(a.get(), read_source);
    archive_read_set_seek_callback(a.get(), seek_source);
    archive_read_set_callback_data(a.get(), &s);
    if (archive_read_open1(a.get()) != ARCHIVE_OK) {
        code = classify(a.get(), s);
        return nullptr;
    }
    return a;
}

bool rewind(Source& s) {
    int64_t pos = 0;
    return in_caller_locale(*s.locales,
                            [&] { return s.t->seek && s.t->seek(s.t, s.handle, &pos, 0) == 0; });
}

// Checks the signature at the start of the archive, which libarchive would also look for
// further in (a self-extracting stub stays "no archive").
int check_signature(Source& s) {
    if (!rewind(s))
        return ZUN7Z_DECOMPRESS_ERR;
    unsigned char head[sizeof kSignature];
    std::size_t got = 0;
    while (got < sizeof head) {
        uint64_t count = sizeof head - got;
        if (!s.t->read || s.t->read(s.t, s.handle, head + got, &count) != 0 ||
            count > sizeof head - got)
            return ZUN7Z_DECOMPRESS_ERR;
        if (count == 0)
            return ZUN7Z_NO_ARCHIVE_ERR;
        got += count;
    }
    if (std::memcmp(head, kSignature, sizeof head) != 0)
        return ZUN7Z_NO_ARCHIVE_ERR;
    return rewind(s) ? kOk : ZUN7Z_DECOMPRESS_ERR;
}

// The start header names where the archive's header lies and how long it is; libarchive
// allocates that length before it reads a byte of it.  A header that does not lie inside
// the archive is refused here (a cut or damaged archive), so a stated size of gigabytes
// never becomes an allocation.
int check_start_header(Source& s) {
    unsigned char start[32];
    std::size_t got = 0;
    while (got < sizeof start) {
        uint64_t count = sizeof start - got;
        if (s.t->read(s.t, s.handle, start + got, &count) != 0 || count > sizeof start - got)
            return ZUN7Z_DECOMPRESS_ERR;
        if (count == 0)
            return ZUN7Z_DECOMPRESS_ERR;
        got += count;
    }
    auto get64 = [&](int at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | start[at + i];
        return v;
    };
    uint64_t offset = get64(12), size = get64(20);
    int64_t end = 0;
    if (!s.t->seek || s.t->seek(s.t, s.handle, &end, 2) != 0 || end < 0)
        return ZUN7Z_DECOMPRESS_ERR;
    uint64_t last;
    if (__builtin_add_overflow(offset, size, &last) ||
        __builtin_add_overflow(last, uint64_t{sizeof start}, &last) ||
        last > static_cast<uint64_t>(end))
        return ZUN7Z_DECOMPRESS_ERR;
    return rewind(s) ? kOk : ZUN7Z_DECOMPRESS_ERR;
}

uint64_t file_time(int64_t seconds, long nanoseconds) {
    return static_cast<uint64_t>(seconds + kFileTimeEpochSeconds) * 10000000u +
           static_cast<uint64_t>(nanoseconds / 100);
}

// Decodes the current entry whole into `out`; an error code, or kOk.
int decode_entry(archive* a, archive_entry* e, const Source& s, unseven::Staging& out,
                 unsigned char* buffer) {
    if (archive_entry_filetype(e) == AE_IFLNK) {
        // The target text as the file's content: unpackers never make links.
        const char* target = archive_entry_symlink_utf8(e);
        if (!target)
            return ZUN7Z_DECOMPRESS_ERR;
        return out.append(target, std::strlen(target)) ? kOk : ZUN7Z_MEM_ERR;
    }
    for (;;) {
        la_ssize_t n = archive_read_data(a, buffer, kReadBufferSize);
        if (n == 0)
            return kOk;
        if (n < 0)
            return classify(a, s);
        if (!out.append(buffer, static_cast<std::size_t>(n)))
            return errno == ENOMEM ? ZUN7Z_MEM_ERR : ZUN7Z_DECOMPRESS_ERR;
    }
}

// Writes the staged bytes through slot 5: one call up to 1 MiB (the empty file included),
// else pieces of 1 MiB.
bool write_entry(Extract7zCallbacks* t, void* ctx, int32_t fh, const unseven::Staging& data) {
    if (!t->write)
        return false;
    uint64_t total = data.size();
    const char* mem = data.memory();
    std::unique_ptr<char[]> piece;
    uint64_t at = 0;
    do {
        std::size_t n =
            total - at < kWritePiece ? static_cast<std::size_t>(total - at) : kWritePiece;
        const void* p = mem ? mem + at : nullptr;
        if (!mem && n > 0) {
            if (!piece)
                piece.reset(new (std::nothrow) char[kWritePiece]);
            if (!piece || !data.read(at, piece.get(), n))
                return false;
            p = piece.get();
        }
        static const char empty[1] = {0};
        uint64_t count = n;
        if (t->write(ctx, fh, p ? p : empty, &count) != 0 || count != n)
            return false;
        at += n;
    } while (at < total);
    return true;
}

int unpack(Source& s, Locales& loc) {
    Extract7zCallbacks* t = s.t;
    int code = check_signature(s);
    if (code == kOk)
        code = check_start_header(s);
    if (code != kOk)
        return code;
    if (!loc.utf8)
        return ZUN7Z_MEM_ERR;
    loc.ours();

    // First walk: the entry count.
    uint64_t count = 0;
    {
        ArchivePtr a = open_archive(s, code);
        if (!a)
            return code;
        archive_entry* e;
        int r;
        while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK || r == ARCHIVE_WARN)
            ++count;
        if (r != ARCHIVE_EOF)
            return classify(a.get(), s);
    }
    if (!rewind(s))
        return ZUN7Z_DECOMPRESS_ERR;

    ArchivePtr a = open_archive(s, code);
    if (!a)
        return code;
    // Decoded bytes land here; the read buffer still holds input libarchive has not used.
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[kReadBufferSize]);
    if (!out)
        return ZUN7Z_MEM_ERR;
    for (uint64_t i = 0; i < count; ++i) {
        archive_entry* e;
        int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return classify(a.get(), s);
        const char* utf8 = archive_entry_pathname_utf8(e);
        if (!utf8)
            return ZUN7Z_DECOMPRESS_ERR;
        std::string name = utf8;
        if (!name.empty() && name.back() == '/')
            name.pop_back();
        if (!archkit::member_name_is_safe(name)) {
            SaveToLog(0, kRefusedName, name.c_str());
            return ZUN7Z_DECOMPRESS_ERR;
        }
        bool directory = archive_entry_filetype(e) == AE_IFDIR;
        unseven::Staging data;
        if (!directory && (code = decode_entry(a.get(), e, s, data, out.get())) != kOk)
            return code;
        bool has_mtime = archive_entry_mtime_is_set(e);
        bool has_ctime = archive_entry_ctime_is_set(e);
        uint64_t mtime =
            has_mtime ? file_time(archive_entry_mtime(e), archive_entry_mtime_nsec(e)) : 0;
        uint64_t ctime =
            has_ctime ? file_time(archive_entry_ctime(e), archive_entry_ctime_nsec(e)) : 0;

        code = in_caller_locale(loc, [&]() -> int {
            void* ctx = t->get_context(t);
            // The directories on the way, each named with backslashes.
            std::string path = name;
            for (std::size_t slash; (slash = path.find('/')) != std::string::npos;) {
                path[slash] = '\0';
                int m = t->make_dir ? t->make_dir(t, path.c_str()) : -1;
                if (m != 0 && m != 2)
                    return ZUN7Z_DECOMPRESS_ERR;
                path[slash] = '\\';
            }
            int32_t percent = static_cast<int32_t>(100 * i / count);
            if (directory) {
                int m = t->make_dir ? t->make_dir(t, path.c_str()) : -1;
                return m == 0 ? kOk : m == 2 ? kSilentStop : ZUN7Z_DECOMPRESS_ERR;
            }
            FileStat st;
            if (t->make_dir && (!t->destination || _Stat(t->destination, &st) != 0 ||
                                !(st.mode & FILESTAT_DIRECTORY)))
                t->make_dir(t, "");
            int32_t fh = t->open ? t->open(ctx, path.c_str(), 1, percent) : -1;
            if (fh == -1)
                return ZUN7Z_DECOMPRESS_ERR;
            bool written = write_entry(t, ctx, fh, data);
            int closed = t->close ? t->close(ctx, fh) : -1;
            if (!written || closed != 0)
                return ZUN7Z_DECOMPRESS_ERR;
            if ((has_mtime || has_ctime) && t->set_times)
                t->set_times(ctx, path.c_str(), has_mtime, has_ctime, static_cast<uint32_t>(mtime),
                             static_cast<uint32_t>(mtime >> 32), static_cast<uint32_t>(ctime),
                             static_cast<uint32_t>(ctime >> 32));
            return kOk;
        });
        if (code != kOk)
            return code;
    }
    return kOk;
}

void report(int code, const char* archive_path, Extract7zCallbacks* t) {
    if (t && t->error) {
        t->error(code, 0, nullptr, archive_path, t->error_data);
        return;
    }
    for (const Report& r : kReports)
        if (r.code == code)
            SaveToLog(0, r.text, r.line);
}

} // namespace

extern "C" int do_extract_7z(const char* archive_path, void*, void*,
                             Extract7zCallbacks* t) noexcept {
    if (!t)
        return 1;
    if (!t->get_context) {
        report(ZUN7Z_DECOMPRESS_ERR, archive_path, t);
        return 1;
    }
    if (!t->open)
        return 1;
    int32_t handle = t->open(t, archive_path, 0, -1);
    if (handle == -1)
        return 1;
    int code;
    try {
        std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
            static_cast<unsigned char*>(std::malloc(kReadBufferSize)), &std::free);
        if (!buffer) {
            code = ZUN7Z_MEM_ERR;
        } else {
            Locales loc;
            Source s{t, handle, buffer.get(), &loc};
            code = unpack(s, loc);
        }
    } catch (const std::bad_alloc&) {
        code = ZUN7Z_MEM_ERR;
    } catch (...) {
        code = ZUN7Z_DECOMPRESS_ERR;
    }
    if (t->close)
        t->close(t, handle);
    if (code == kOk)
        return 0;
    if (code != kSilentStop)
        report(code, archive_path, t);
    return 1;
}
