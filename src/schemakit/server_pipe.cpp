// The pipe to a server process over the platform's local pipe.
//
// The writer collects short messages in a fixed inline buffer and longer runs in heap blocks,
// each message's data padded to an even length in memory, and sends them all on a flush with
// as few system calls as the pieces allow.  The reader reads a header and then the data, into
// its inline buffer or into one heap buffer that it keeps and grows.
#include "schemakit/server_pipe.h"

#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "basekit/heap.h"
#include "platform/local_pipe.h"
#include "schemakit/server_pipe_internal.h"
#include "schemakit/sk_alloc.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr const char* kSource = "a/accpipe";
constexpr uint32_t kLevel = 0;
constexpr char kSocketName[] = "ZorvaSERVER%.8x";
constexpr char kShownName[] = "\\\\.\\pipe\\ZorvaSERVER%.8x";
constexpr int kNameSize = 100;
constexpr int kNumbersToTry = 1000;
constexpr uint32_t kHeader = 4;
constexpr uint32_t kReaderInline = 400;
constexpr uint32_t kWriterInline = 420;
constexpr int kPiecesPerWrite = 256;
constexpr int kPrintfInline = 512;

struct PipeBlock {
    PipeBlock* next;
    uint32_t size;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

uint32_t padded(uint32_t length) { return (length + 1) & ~1u; }

void put_header(uint8_t* p, uint32_t kind, uint32_t length) {
    const uint32_t h = (length & 0xFFFF) | (kind & 0x3FFF) << 16;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(h >> (8 * i));
}

uint32_t get_header(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A message (header and data) written at `p`, its padding cleared.
void put_message(uint8_t* p, uint32_t kind, const void* data, uint32_t length) {
    put_header(p, kind, length);
    if (length)
        std::memcpy(p + kHeader, data, length);
    if (length & 1)
        p[kHeader + length] = 0;
}

void pipe_name(char* out, const char* form, uint32_t number) {
    zsnprintf(out, kNameSize, form, number);
}

} // namespace

struct PipeReader {
    zplat::LocalPipeReader* pipe;
    uint8_t* heap;
    uint32_t heap_size;
    uint8_t inline_buffer[kReaderInline];
};

struct PipeWriter {
    PipeBlock* first;
    PipeBlock* last;
    zplat::LocalPipeWriter* pipe;
    uint32_t fill;
    uint8_t lost;
    uint8_t inline_buffer[kWriterInline];
};

namespace {

PipeReader* new_reader(zplat::LocalPipeReader* pipe) {
    auto* r = static_cast<PipeReader*>(schemakit::mem_alloc(sizeof(PipeReader)));
    if (!r) {
        SaveToLogFFrm(kLevel, kSource, __LINE__, "%d", ENOMEM);
        delete pipe;
        return nullptr;
    }
    r->pipe = pipe;
    r->heap = nullptr;
    r->heap_size = 0;
    return r;
}

void close_reader_pipe(PipeReader* r) {
    delete r->pipe;
    r->pipe = nullptr;
}

void free_blocks(PipeWriter* w) {
    for (PipeBlock* b = w->first; b;) {
        PipeBlock* next = b->next;
        Afree(b);
        b = next;
    }
    w->first = w->last = nullptr;
    w->fill = 0;
}

void close_writer_pipe(PipeWriter* w) {
    delete w->pipe;
    w->pipe = nullptr;
    free_blocks(w);
}

// Collects the messages of a run of memory into write pieces, each header with exactly its
// data; messages that lie back to back (no padding between) share a piece.
class Sender {
  public:
    explicit Sender(zplat::LocalPipeWriter* pipe) : pipe_(pipe) {}

    bool add_run(uint8_t* p, uint32_t size) {
        for (uint32_t at = 0; at + kHeader <= size;) {
            const uint32_t len = get_header(p + at) & 0xFFFF;
            if (!add(p + at, kHeader + len))
                return false;
            at += kHeader + padded(len);
        }
        return true;
    }
    bool finish() { return n_ == 0 || send(); }

  private:
    bool add(uint8_t* p, std::size_t len) {
        if (n_ && static_cast<uint8_t*>(pieces_[n_ - 1].iov_base) + pieces_[n_ - 1].iov_len == p) {
            pieces_[n_ - 1].iov_len += len;
            return true;
        }
        if (n_ == kPiecesPerWrite && !send())
            return false;
        pieces_[n_++] = {p, len};
        return true;
    }
    bool send() {
        const bool ok = pipe_->write(pieces_, n_);
        n_ = 0;
        return ok;
    }

    zplat::LocalPipeWriter* pipe_;
    iovec pieces_[kPiecesPerWrite];
    int n_ = 0;
};

} // namespace

namespace schemakit {

PipeReader* pipe_reader_over(int fd) {
    std::unique_ptr<zplat::LocalPipeReader> p = zplat::LocalPipeReader::adopt(fd);
    if (!p) {
        close(fd);
        return nullptr;
    }
    return new_reader(p.release());
}

} // namespace schemakit

PipeReader* AccPipeCreateBeg(uint32_t* number) ZORVA_NOEXCEPT {
    const auto start = static_cast<uint32_t>(getpid());
    char name[kNameSize], shown[kNameSize];
    for (int i = 0; i < kNumbersToTry; ++i) {
        const uint32_t n = start + static_cast<uint32_t>(i);
        pipe_name(name, kSocketName, n);
        bool busy = false;
        std::unique_ptr<zplat::LocalPipeReader> p = zplat::LocalPipeReader::create(name, &busy);
        if (p) {
            PipeReader* r = new_reader(p.release());
            if (r && number)
                *number = n;
            return r;
        }
        if (!busy) {
            pipe_name(shown, kShownName, n);
            SaveToLogFFrm(kLevel, kSource, __LINE__, "%s %d", shown, errno);
            return nullptr;
        }
    }
    pipe_name(shown, kShownName, start);
    SaveToLogFFrm(kLevel, kSource, __LINE__, "%s %d", shown, kNumbersToTry);
    return nullptr;
}

PipeWriter* AccPipeCreateMid(uint32_t number, uint32_t* code1, uint32_t* code2) ZORVA_NOEXCEPT {
    if (code1)
        *code1 = 0;
    if (code2)
        *code2 = 0;
    char name[kNameSize];
    pipe_name(name, kSocketName, number);
    std::unique_ptr<zplat::LocalPipeWriter> p = zplat::LocalPipeWriter::connect(name);
    if (!p) {
        char shown[kNameSize];
        pipe_name(shown, kShownName, number);
        SaveToLogFFrm(kLevel, kSource, __LINE__, "%s %d", shown, errno);
        return nullptr;
    }
    auto* w = static_cast<PipeWriter*>(schemakit::mem_alloc(sizeof(PipeWriter)));
    if (!w) {
        SaveToLogFFrm(kLevel, kSource, __LINE__, "%d", ENOMEM);
        return nullptr;
    }
    w->first = w->last = nullptr;
    w->pipe = p.release();
    w->fill = 0;
    w->lost = 0;
    return w;
}

void AccPipeCreateEnd(void*, uint32_t code1, uint32_t code2) ZORVA_NOEXCEPT {
    if (code1)
        SaveToLogFFrm(kLevel, kSource, __LINE__, "%u", code1);
    if (code2)
        SaveToLogFFrm(kLevel, kSource, __LINE__, "%u", code2);
}

int32_t AccPipeWritePut(PipeWriter* w, uint32_t kind, const void* data,
                        uint32_t length) ZORVA_NOEXCEPT {
    if (!w)
        return -1;
    // The header has 14 bits for the kind and 16 for the length: more would corrupt it.
    if (kind > ACCPIPE_MAX_KIND || length > ACCPIPE_MAX_LENGTH || (length && !data)) {
        SaveToLogFFrm(kLevel, kSource, __LINE__, "%u %u", kind, length);
        return -1;
    }
    if (!w->pipe)
        return -1;
    if (w->lost)
        return 0; // the next flush drops everything anyway
    const uint32_t size = kHeader + padded(length);
    if (w->fill + size <= kWriterInline) {
        put_message(w->inline_buffer + w->fill, kind, data, length);
        w->fill += size;
        return 0;
    }
    auto* b = static_cast<PipeBlock*>(schemakit::mem_alloc(sizeof(PipeBlock) + w->fill + size));
    if (!b) {
        SaveToLogFFrm(kLevel, kSource, __LINE__, "%u", w->fill + size);
        w->lost = 1;
        return 0;
    }
    b->next = nullptr;
    b->size = w->fill + size;
    std::memcpy(b->data(), w->inline_buffer, w->fill);
    put_message(b->data() + w->fill, kind, data, length);
    w->fill = 0;
    if (w->last)
        w->last->next = b;
    else
        w->first = b;
    w->last = b;
    return 0;
}

int32_t AccPipeWritePutStr(PipeWriter* w, uint32_t kind, const char* text) ZORVA_NOEXCEPT {
    if (!text)
        return AccPipeWritePut(w, kind, nullptr, 0);
    const std::size_t n = std::strlen(text) + 1;
    return AccPipeWritePut(
        w, kind, text, n > ACCPIPE_MAX_LENGTH ? ACCPIPE_MAX_LENGTH + 1u : static_cast<uint32_t>(n));
}

int32_t AccPipeWritePutPrintf(PipeWriter* w, const char* format, ...) ZORVA_NOEXCEPT {
    if (!w)
        return -1;
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    char small[kPrintfInline];
    const int n = zvsnprintf(small, sizeof small, format, args);
    va_end(args);
    int32_t result;
    if (n < 0) {
        result = -1;
    } else if (n < kPrintfInline) {
        result = AccPipeWritePut(w, ACCPIPE_KIND_TEXT, small, static_cast<uint32_t>(n) + 1);
    } else if (n >= static_cast<int>(ACCPIPE_MAX_LENGTH)) {
        result = AccPipeWritePut(w, ACCPIPE_KIND_TEXT, small, ACCPIPE_MAX_LENGTH + 1u);
    } else {
        auto* big = static_cast<char*>(schemakit::mem_alloc(static_cast<uint64_t>(n) + 1));
        if (!big) {
            SaveToLogFFrm(kLevel, kSource, __LINE__, "%d", n);
            w->lost = 1;
            result = w->pipe ? 0 : -1;
        } else {
            zvsnprintf(big, static_cast<uint64_t>(n) + 1, format, again);
            result = AccPipeWritePut(w, ACCPIPE_KIND_TEXT, big, static_cast<uint32_t>(n) + 1);
            Afree(big);
        }
    }
    va_end(again);
    return result;
}

int32_t AccPipeWriteFlush(PipeWriter* w) ZORVA_NOEXCEPT {
    if (!w || !w->pipe)
        return -1;
    if (w->lost) {
        uint8_t end[kHeader];
        put_header(end, ACCPIPE_KIND_LOST, 0);
        iovec piece{end, sizeof end};
        (void)w->pipe->write(&piece, 1); // the flush fails either way
        close_writer_pipe(w);
        return -1;
    }
    Sender s(w->pipe);
    bool ok = true;
    for (PipeBlock* b = w->first; ok && b; b = b->next)
        ok = s.add_run(b->data(), b->size);
    ok = ok && s.add_run(w->inline_buffer, w->fill) && s.finish();
    if (!ok) {
        // A reader that has gone is the ordinary end of a server's messages.
        if (errno != EPIPE && errno != ECONNRESET)
            SaveToLogFFrm(kLevel, kSource, __LINE__, "%d", errno);
        close_writer_pipe(w);
        return -1;
    }
    free_blocks(w);
    return 0;
}

void AccPipeWriteClose(PipeWriter** writer) ZORVA_NOEXCEPT {
    if (!writer || !*writer)
        return;
    PipeWriter* w = *writer;
    AccPipeWriteFlush(w);
    close_writer_pipe(w);
    Afree(w);
    *writer = nullptr;
}

int32_t AccPipeRead(PipeReader* r, uint32_t* kind, uint32_t* length,
                    const void** data) ZORVA_NOEXCEPT {
    if (kind)
        *kind = 0;
    if (length)
        *length = 0;
    if (data)
        *data = nullptr;
    if (!r || !r->pipe)
        return 0;
    for (;;) {
        uid_t other = 0;
        const zplat::LocalPipeReader::Accept a = r->pipe->accept(&other);
        if (a == zplat::LocalPipeReader::Accept::ok)
            break;
        if (a == zplat::LocalPipeReader::Accept::failed) {
            SaveToLogFFrm(kLevel, kSource, __LINE__, "%d", errno);
            close_reader_pipe(r);
            return 0;
        }
        SaveToLogFFrm(kLevel, kSource, __LINE__, "%u", static_cast<unsigned>(other));
    }
    uint8_t h[kHeader];
    const ssize_t got = r->pipe->read(h, kHeader);
    if (got != static_cast<ssize_t>(kHeader)) {
        if (got != 0) // 0: the writer closed the pipe, the ordinary end
            SaveToLogFFrm(kLevel, kSource, __LINE__, "%d %d", static_cast<int>(got),
                          got < 0 ? errno : 0);
        close_reader_pipe(r);
        return 0;
    }
    const uint32_t header = get_header(h);
    const uint32_t len = header & 0xFFFF;
    uint8_t* dst = r->inline_buffer;
    if (len > kReaderInline) {
        if (r->heap_size < len) {
            Afree(r->heap);
            r->heap_size = 0;
            r->heap = static_cast<uint8_t*>(schemakit::mem_alloc(len));
            if (!r->heap) {
                SaveToLogFFrm(kLevel, kSource, __LINE__, "%u", len);
                close_reader_pipe(r);
                return 0;
            }
            r->heap_size = len;
        }
        dst = r->heap;
    }
    const ssize_t body = r->pipe->read(dst, len);
    if (body != static_cast<ssize_t>(len)) {
        SaveToLogFFrm(kLevel, kSource, __LINE__, "%d %u %d", static_cast<int>(body), len,
                      body < 0 ? errno : 0);
        close_reader_pipe(r);
        return 0;
    }
    if (kind)
        *kind = (header >> 16) & 0x3FFF; // the two reserved bits are not looked at
    if (length)
        *length = len;
    if (data)
        *data = dst;
    return 1;
}

void AccPipeReadClose(PipeReader** reader) ZORVA_NOEXCEPT {
    if (!reader || !*reader)
        return;
    PipeReader* r = *reader;
    close_reader_pipe(r);
    Afree(r->heap);
    Afree(r);
    *reader = nullptr;
}
