// The path-file reader.  The whole text of a file is read into one buffer and taken apart
// line by line and token by token; records are built one heap block each.  Every report ends
// the run: what was built is freed and the caller gets nothing half made.
#include "schemakit/path_file.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/text_helpers.h"
#include "basekit/wildmask.h"
#include "phrasebook/zorva_param.h"
#include "schemakit/path_check.h"
#include "schemakit/server_path.h"
#include "schemakit/sk_alloc.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kBuf = 388;
constexpr int kDirSize = 195; // canonical directories: at most 194 bytes and the NUL
constexpr int kMaxIncludeName = 188;
constexpr int kMaskStep = 100;
constexpr int kTextBufferFailed = 32769;
constexpr char kClosingLine[] = "\n:. *\n";
constexpr char kRenderLogFormat[] = "\nBlad nr %d\n %s";

bool is_blank(char c) { return (CharTypeTab[static_cast<unsigned char>(c)] & 0x01) != 0; }

bool ascii_iequal(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (ToLowerTab[static_cast<unsigned char>(a[i]) & 0x7F] !=
                ToLowerTab[static_cast<unsigned char>(b[i]) & 0x7F] ||
            ((a[i] ^ b[i]) & 0x80))
            return false;
    return true;
}

bool server_or_literal(const char* dir) { return dir[0] == ':' || dir[0] == '@'; }

// A file read whole into a suite-heap block with room for `extra` bytes after it.
enum class ReadResult { ok, missing, open_failed, no_size, short_read, no_memory };

struct WholeFile {
    char* text = nullptr;
    std::size_t size = 0;
    ~WholeFile() { Afree(text); }
};

ReadResult read_whole(const char* name, WholeFile& f, std::size_t extra) {
    const int fd = _Open(name, _O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::missing : ReadResult::open_failed;
    ReadResult r = ReadResult::ok;
    int8 end = 0, start = 0;
    if (_LSeek8(fd, &end, 2) != 0 || end < 0 || _LSeek8(fd, &start, 0) != 0) {
        r = ReadResult::no_size;
    } else if (static_cast<uint64_t>(end) > static_cast<uint64_t>(INT32_MAX) - extra - 1 ||
               !(f.text = static_cast<char*>(
                     schemakit::mem_alloc(static_cast<uint64_t>(end) + extra + 1)))) {
        r = ReadResult::no_memory;
    } else {
        std::size_t got = 0;
        const auto want = static_cast<std::size_t>(end);
        while (got < want) {
            const int n = _Read(fd, f.text + got, static_cast<int>(want - got));
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        f.size = got;
        if (got < want)
            r = ReadResult::short_read;
    }
    _Close(fd);
    return r;
}

class PathFileReader {
  public:
    PathFileReader(PathFileErrSink* err) : err_(err) {}
    ~PathFileReader() {
        PathLinesFree(&head_);
        Afree(masks_);
        Afree(token_);
    }

    int run(const char* dir, const char* app, PathLine** out) {
        if (PathCheckEx(canon_, kDirSize, dir ? dir : "", nullptr, 0) < 0)
            return report("DIAL_1003", dir ? dir : "", 0);
        const std::size_t clen = std::strlen(canon_), alen = app ? std::strlen(app) : 0;
        if (clen + alen + 4 >= static_cast<std::size_t>(kBuf))
            return report("DIAL_1010", "", 0);
        std::memcpy(pth_, canon_, clen);
        std::memcpy(pth_ + clen, app, alen);
        std::memcpy(pth_ + clen + alen, ".pth", 5);

        WholeFile f;
        const std::size_t closing = sizeof kClosingLine - 1;
        switch (read_whole(pth_, f, closing)) {
        case ReadResult::ok:
            break;
        case ReadResult::missing:
            f.size = 0;
            if (!(f.text = static_cast<char*>(schemakit::mem_alloc(closing + 1)))) {
                report("DIAL_1010", pth_, 0);
                return kTextBufferFailed;
            }
            break;
        case ReadResult::open_failed:
            return report("FILE_1_707", pth_, 0);
        case ReadResult::no_size:
            return finish(out, false);
        case ReadResult::short_read:
            return report("FILE_705", pth_, 0);
        case ReadResult::no_memory:
            report("DIAL_1010", pth_, 0);
            return kTextBufferFailed;
        }
        std::memcpy(f.text + f.size, kClosingLine, closing + 1);
        if (parse(f.text, f.size + closing, pth_, false) != 0)
            return -1;
        return finish(out, true);
    }

  private:
    // The current line, the two closing records, and the list to the caller.
    int finish(PathLine** out, bool flush) {
        if (flush && have_current_ && flush_current() != 0)
            return -1;
        char server[kBuf];
        server[0] = ':';
        std::memcpy(server + 1, canon_, std::strlen(canon_) + 1);
        if (add_record(server, 0, "*\0", 3) != 0 || add_record(canon_, 0, "*\0", 3) != 0)
            return -1;
        *out = head_;
        head_ = nullptr;
        return 0;
    }

    int report(const char* acr, const char* file, int line) {
        if (!err_ || err_->log_too) {
            char text[256];
            PutZorvaParamTextEx(text, sizeof text, acr, 1, file, static_cast<int64_t>(line));
            SaveToLog(0, kRenderLogFormat, Err0ZorvaErrno(acr), text);
        }
        if (err_)
            Err0TxtCall(&err_->sink, acr, file, static_cast<int64_t>(line));
        return -1;
    }

    int no_memory(const char* file, int line) { return report("DIAL_1010", file, line); }

    // Appends a record built from a directory text and a masks run of `mlen` bytes (with its
    // closing empty text).
    int add_record(const char* dir, int flags, const char* masks, std::size_t mlen) {
        const std::size_t dlen = std::strlen(dir);
        auto* r =
            static_cast<PathLine*>(schemakit::mem_alloc(offsetof(PathLine, dir) + dlen + 1 + mlen));
        if (!r)
            return no_memory(pth_, line_);
        r->next = nullptr;
        r->flags = flags;
        std::memcpy(r->dir, dir, dlen + 1);
        r->masks = r->dir + dlen + 1;
        std::memcpy(r->masks, masks, mlen);
        *tail_ = r;
        tail_ = &r->next;
        return 0;
    }

    int flush_current() {
        have_current_ = false;
        if (!add_mask_bytes("", 1)) // the closing empty text
            return no_memory(file_, line_);
        const int r = add_record(cur_dir_, cur_flags_, masks_, masks_len_);
        masks_len_ = 0;
        return r;
    }

    bool add_mask_bytes(const char* m, std::size_t n) {
        if (masks_len_ + n > masks_cap_) {
            const std::size_t cap = masks_len_ + n + kMaskStep;
            auto* grown = static_cast<char*>(schemakit::mem_realloc(masks_, cap));
            if (!grown)
                return false;
            masks_ = grown;
            masks_cap_ = cap;
        }
        std::memcpy(masks_ + masks_len_, m, n);
        masks_len_ += n;
        return true;
    }

    // The next token of the line [*p, end) into token_: 1 when there is one, 0 at the end of
    // the line, -1 after a report.
    int next_token(const char*& p, const char* end, std::size_t& len) {
        while (p < end && is_blank(*p))
            ++p;
        if (p >= end)
            return 0;
        len = 0;
        bool quoted = false;
        for (; p < end && (quoted || !is_blank(*p)); ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c >= 0x80) {
                report("DIAL_1012", file_, line_);
                return -1;
            }
            if (c == '"')
                quoted = !quoted;
            else
                token_[len++] = static_cast<char>(c);
        }
        if (quoted) {
            report("DIAL_1011", file_, line_);
            return -1;
        }
        token_[len] = '\0';
        return 1;
    }

    bool comment(const char* p, const char* end) {
        while (p < end && is_blank(*p))
            ++p;
        if (p < end && (*p == ';' || *p == '&'))
            return true;
        return end - p >= 3 && ascii_iequal(p, "rem", 3) && (end - p == 3 || is_blank(p[3]));
    }

    // The canonical form of a path against the path file's directory, into `out`.
    bool canonical(const char* path, char* out) {
        return PathCheckEx(out, kDirSize, path, canon_, 1) >= 0;
    }

    // The directory text of a directory token, into `out`; false when the token is not one.
    bool directory_text(const char* tok, std::size_t len, char* out, int& flags) {
        flags = 0;
        if (tok[0] == '>') {
            if (len == 1 || tok[1] == '@')
                return false;
            flags = PATHLINE_FROM_CLIENT;
            return canonical(tok + 1, out);
        }
        if (tok[0] == '@') {
            if (len == 1 || len + 2 > static_cast<std::size_t>(kDirSize))
                return false;
            std::memcpy(out, tok, len + 1);
            if (tok[len - 1] != '\\' && tok[len - 1] != '/') {
                out[len] = '\\';
                out[len + 1] = '\0';
            }
            return true;
        }
        if (tok[0] == ':') {
            ServerPathParts parts;
            if (len == 1 || !ServerPathSplit(&parts, tok + 1))
                return false;
            if (tok[1] == '|') {
                if (len + 1 > static_cast<std::size_t>(kDirSize))
                    return false;
                std::memcpy(out, tok, len + 1);
                return true;
            }
            out[0] = ':';
            return canonical(tok + 1, out + 1);
        }
        return canonical(tok, out);
    }

    // The directory an included file is looked for in.
    const char* include_directory(const char* name) {
        for (const PathLine* r = head_; r; r = r->next) {
            if (server_or_literal(r->dir))
                continue;
            for (const char* m = r->masks; *m; m += std::strlen(m) + 1)
                if (TstMskNoCase(m, name))
                    return r->dir;
        }
        if (have_current_ && !server_or_literal(cur_dir_))
            for (std::size_t i = 0; i < masks_len_; i += std::strlen(masks_ + i) + 1)
                if (TstMskNoCase(masks_ + i, name))
                    return cur_dir_;
        return canon_;
    }

    int include(const char*& p, const char* end) {
        if (included_)
            return report("DIAL_1004", file_, line_);
        std::size_t len = 0;
        int t = next_token(p, end, len);
        if (t < 0)
            return -1;
        if (t == 0)
            return report("DIAL_1005", file_, line_);
        // What the checks need of the name, before the next token takes its buffer.
        const bool has_sep = std::strpbrk(token_, "\\/") != nullptr;
        const int name_check = CheckExFileNameForPth(token_, 0, nullptr);
        char name[kBuf];
        const bool fits = len <= static_cast<std::size_t>(kMaxIncludeName);
        if (fits)
            std::memcpy(name, token_, len + 1);
        std::size_t more = 0;
        t = next_token(p, end, more);
        if (t < 0)
            return -1;
        if (t > 0 || len == 0)
            return report("DIAL_1006", file_, line_);
        if (has_sep)
            return report("DIAL_1007", file_, line_);
        if (name_check != 0 && name_check != 256)
            return report("DIAL_1008", file_, line_);
        if (!fits)
            return report("DIAL_1009", file_, line_);
        if (name_check != 0)
            return report("DIAL_1008", file_, line_);
        std::memcpy(name + len, ".pti", 5);
        const char* dir = include_directory(name);
        char pti[kBuf];
        const std::size_t dlen = std::strlen(dir);
        if (dlen + len + 5 > static_cast<std::size_t>(kBuf))
            return report("DIAL_1009", file_, line_);
        std::memcpy(pti, dir, dlen);
        std::memcpy(pti + dlen, name, len + 5);

        WholeFile f;
        switch (read_whole(pti, f, 0)) {
        case ReadResult::ok:
            break;
        case ReadResult::missing:
        case ReadResult::open_failed:
        case ReadResult::no_size:
            return report("FILE_1_707", pti, line_);
        case ReadResult::short_read:
            return report("FILE_705", pti, line_);
        case ReadResult::no_memory:
            return report("DIAL_1010", pti, line_);
        }
        if (f.size == 0)
            return 0;
        f.text[f.size] = '\0';
        const char* saved_file = file_;
        const int saved_line = line_;
        if (parse(f.text, f.size, pti, true) != 0)
            return -1;
        file_ = saved_file;
        line_ = saved_line;
        included_ = false;
        return 0;
    }

    int directory_line(const char*& p, const char* end, std::size_t len) {
        char dir[kBuf];
        int flags = 0;
        if (!directory_text(token_, len, dir, flags) ||
            std::strlen(dir) >= static_cast<std::size_t>(kDirSize))
            return report("DIAL_1005", file_, line_);
        const bool same = have_current_ && std::strcmp(dir, cur_dir_) == 0;
        bool any_mask = false;
        for (;;) {
            std::size_t mlen = 0;
            const int t = next_token(p, end, mlen);
            if (t < 0)
                return -1;
            if (t == 0)
                break;
            if (!any_mask) {
                any_mask = true;
                if (!same) {
                    if (have_current_ && flush_current() != 0)
                        return -1;
                    std::memcpy(cur_dir_, dir, std::strlen(dir) + 1);
                    cur_flags_ = flags;
                    have_current_ = true;
                }
            }
            if (mlen > 0 && !add_mask_bytes(token_, mlen + 1))
                return no_memory(file_, line_);
        }
        if (!any_mask)
            return report("DIAL_1005", file_, line_);
        return 0;
    }

    // The token buffer of one file's text, the outer file's restored afterwards.
    struct TokenBuffer {
        char*& slot;
        char* outer;
        explicit TokenBuffer(char*& s) : slot(s), outer(s) { slot = nullptr; }
        ~TokenBuffer() {
            Afree(slot);
            slot = outer;
        }
    };

    int parse(const char* text, std::size_t size, const char* file, bool included) {
        file_ = file;
        included_ = included;
        line_ = 0;
        TokenBuffer tokens(token_);
        // A token is never longer than the text it comes from.
        token_ = static_cast<char*>(schemakit::mem_alloc(size + 1));
        if (!token_)
            return no_memory(file_, 0);
        const char* p = text;
        const char* const stop = text + size;
        while (p < stop) {
            ++line_;
            const char* end =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
            if (!end)
                end = stop;
            const char* next = end < stop ? end + 1 : stop;
            if (!comment(p, end)) {
                std::size_t len = 0;
                const int t = next_token(p, end, len);
                if (t < 0)
                    return -1;
                if (t > 0) {
                    const bool inc = len == 8 && ascii_iequal(token_, "#include", 8);
                    if ((inc ? include(p, end) : directory_line(p, end, len)) != 0)
                        return -1;
                }
            }
            p = next;
        }
        return 0;
    }

    PathFileErrSink* err_;
    PathLine* head_ = nullptr;
    PathLine** tail_ = &head_;
    char canon_[kBuf] = {};
    char pth_[kBuf] = {};
    const char* file_ = "";
    int line_ = 0;
    bool included_ = false;
    char* token_ = nullptr;
    // The current line: its directory, flags and masks so far.
    bool have_current_ = false;
    char cur_dir_[kBuf] = {};
    int cur_flags_ = 0;
    char* masks_ = nullptr;
    std::size_t masks_len_ = 0;
    std::size_t masks_cap_ = 0;
};

// The bytes of a record's masks run with its closing empty text.
std::size_t masks_bytes(const PathLine* r) {
    std::size_t n = 0;
    while (r->masks[n])
        n += std::strlen(r->masks + n) + 1;
    return n + 1;
}

std::size_t record_size(const PathLine* r) {
    const std::size_t size = offsetof(PathLine, dir) + std::strlen(r->dir) + 1 + masks_bytes(r);
    return (size + 7) & ~static_cast<std::size_t>(7);
}

} // namespace

int PathFileToLines(const char* dir, const char* app, PathLine** head,
                    PathFileErrSink* err) ZORVA_NOEXCEPT {
    if (!head)
        return -1;
    *head = nullptr;
    PathFileReader reader(err);
    return reader.run(dir, app ? app : "", head);
}

void PathLinesFree(PathLine** head) ZORVA_NOEXCEPT {
    if (!head)
        return;
    PathLine* r = *head;
    while (r) {
        PathLine* next = r->next;
        if (!(r->flags & PATHLINE_IN_BLOCK))
            Afree(r);
        r = next;
    }
    *head = nullptr;
}

uint64_t PathLinesCopy(void* dst, const PathLine* list) ZORVA_NOEXCEPT {
    uint64_t total = 0;
    PathLine* prev = nullptr;
    for (const PathLine* r = list; r; r = r->next) {
        const std::size_t size = record_size(r);
        if (dst) {
            auto* c = reinterpret_cast<PathLine*>(static_cast<char*>(dst) + total);
            const std::size_t dlen = std::strlen(r->dir);
            c->next = nullptr;
            c->flags = r->flags | PATHLINE_IN_BLOCK;
            std::memcpy(c->dir, r->dir, dlen + 1);
            c->masks = c->dir + dlen + 1;
            std::memcpy(c->masks, r->masks, masks_bytes(r));
            if (prev)
                prev->next = c;
            prev = c;
        }
        total += size;
    }
    return total;
}

int PathLineGetClient(char* dst, const PathLine* list, const char* file) ZORVA_NOEXCEPT {
    if (!dst)
        return PATHCHECK_NOT_ABSOLUTE;
    for (const PathLine* r = list; file && r; r = r->next) {
        if (server_or_literal(r->dir))
            continue;
        for (const char* m = r->masks; *m; m += std::strlen(m) + 1) {
            if (TstMskCase(m, file)) {
                const std::size_t n = strnlen(r->dir, kBuf - 1);
                std::memcpy(dst, r->dir, n);
                dst[n] = '\0';
                return static_cast<int>(n);
            }
        }
    }
    return PathCheckEx(dst, kBuf, ".", nullptr, 0);
}
