// Rendering context texts with their parameters, and the message text after them.
//
// Lines are measured first: each parameter counts with its length (at most 121), and while the
// line is longer than 121 columns the parameter whose shortening saves most is cut, to 16 bytes
// or to what brings the line to 118 columns and its three dots.  The line is then emitted with
// a column counter that keeps counting what no longer fits, so the render count can exceed the
// output and still serve as a buffer size.  Output goes to the sink through a pending buffer of
// 99 bytes that always keeps its last 4, so that a line that overflows can end in "...".
// Nothing here allocates.
#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "phrasebook/messages.h"
#include "phrasebook/param_internal.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace phrasebook {
namespace {

constexpr int64_t kLineRoom = 121;
constexpr int64_t kShortWidth = 16;
constexpr int64_t kFitWidth = 118;
constexpr int kDots = 3;
constexpr std::size_t kPendingMax = 99;
constexpr std::size_t kPendingKeep = 4;
constexpr std::size_t kFramedPiece = 82;

constexpr char kSource[] = "e/err0_txt";
constexpr int kLineAllocFramed = 24570;
constexpr int kLineFuncEmptyPiece = 24337;
constexpr int kLineFuncFramed = 24360;

void deliver(ParamTextOut* sink, const char* text, std::size_t len) {
    char piece[kPendingMax + 1];
    std::memcpy(piece, text, len);
    piece[len] = '\0';
    sink->out(sink, piece, static_cast<int>(len));
}

// Bytes waiting to go to the sink.  Without a sink it keeps nothing.
class Pending {
  public:
    explicit Pending(ParamTextOut* sink) : sink_(sink) {}

    void add(char c) {
        if (!sink_)
            return;
        if (n_ == kPendingMax) {
            std::size_t k = whole_prefix(buf_, n_, n_ - kPendingKeep);
            deliver(sink_, buf_, k);
            std::memmove(buf_, buf_ + k, n_ - k);
            n_ -= k;
        }
        buf_[n_++] = c;
    }

    // Ends a line: an overflowing line shows "..." in place of its last three characters, then
    // everything pending goes out as one piece.
    void end_line(bool overflow) {
        if (!sink_)
            return;
        if (overflow) {
            std::size_t starts[3] = {}, count = 0;
            for (std::size_t at = 0; at < n_; at += char_size(static_cast<unsigned char>(buf_[at])))
                starts[count++ % 3] = at;
            if (count >= 3) {
                std::size_t from = starts[(count - 3) % 3];
                std::memcpy(buf_ + from, "...", kDots);
                n_ = from + kDots;
            }
        }
        if (n_)
            deliver(sink_, buf_, n_);
        n_ = 0;
    }

  private:
    ParamTextOut* sink_;
    char buf_[kPendingMax + 1];
    std::size_t n_ = 0;
};

bool placeholder_at(const char* q) {
    return q[0] == '%' && q[1] >= '0' && q[1] <= '9' && (q[2] == 'r' || q[2] == 'l' || q[2] == 'd');
}

struct Param {
    bool fetched = false;
    const char* text = "";
    std::size_t len = 0;
    char digits[16];
};

} // namespace

int64_t slot_source(void* user, int index, int) { return static_cast<const int64_t*>(user)[index]; }

void prepare(Prepared& p, const char* acr, va_list values) {
    p.cntx = Err0Cntx(acr);
    p.spec = scan_params(p.cntx);
    for (int i = 0; i < p.spec.count; ++i) {
        if (is_text_param(p.spec.letter[i]))
            p.slots[i] =
                static_cast<int64_t>(reinterpret_cast<intptr_t>(va_arg(values, const char*)));
        else
            p.slots[i] = va_arg(values, int64_t);
    }
}

int render_context(const char* t, ParamTextOut* sink, ZorvaParamSource source, void* user) {
    if (!t || !*t)
        return 1;
    Param params[10];
    auto fetch = [&](int n, char letter) -> Param& {
        Param& p = params[n];
        if (!p.fetched) {
            p.fetched = true;
            int64_t v = source ? source(user, n, kMaxParamText) : 0;
            if (letter == 'd') {
                std::snprintf(p.digits, sizeof p.digits, "%d", static_cast<int32_t>(v));
                p.text = p.digits;
            } else {
                const char* s = reinterpret_cast<const char*>(static_cast<intptr_t>(v));
                p.text = s ? s : "";
            }
            p.len = std::strlen(p.text);
        }
        return p;
    };

    Pending pending(sink);
    int64_t k = 0; // the column counter, across lines
    bool carry_lf = false;
    const char* p = t;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\n')
            ++end;
        bool has_lf = *end == '\n';

        // Measure.
        int64_t width[10] = {}, occurrences[10] = {};
        int64_t len = has_lf ? 1 : 0;
        for (const char* q = p; q < end;) {
            if (q[0] == '%' && q[1] == '%') {
                ++len;
                q += 2;
            } else if (placeholder_at(q)) {
                int n = q[1] - '0';
                Param& param = fetch(n, q[2]);
                if (!occurrences[n])
                    width[n] =
                        param.len < kMaxParamText ? static_cast<int64_t>(param.len) : kMaxParamText;
                ++occurrences[n];
                len += width[n];
                q += 3;
            } else {
                ++len;
                ++q;
            }
        }

        // Fit: shorten the parameter that saves most until the line fits or none can shrink.
        while (len > kLineRoom) {
            int best = -1;
            int64_t best_saving = 0;
            for (int n = 0; n < 10; ++n) {
                if (occurrences[n] > 0 && width[n] > kShortWidth) {
                    int64_t saving = (width[n] - kShortWidth) * occurrences[n];
                    if (saving > best_saving) {
                        best = n;
                        best_saving = saving;
                    }
                }
            }
            if (best < 0)
                break;
            if (len - best_saving <= kLineRoom) {
                width[best] -= (len - kFitWidth) / occurrences[best];
                break;
            }
            width[best] = kShortWidth;
            len -= best_saving;
        }

        // Emit.
        const int64_t s = k;
        auto room_left = [&] { return k - s < kLineRoom; };
        auto emit_text = [&](const char* text, std::size_t n) {
            int64_t room = kLineRoom - (k - s);
            if (room <= 0)
                return;
            std::size_t take = whole_prefix(text, n, static_cast<std::size_t>(room));
            for (std::size_t i = 0; i < take; ++i)
                pending.add(text[i] == '\n' || text[i] == '\r' ? ' ' : text[i]);
        };
        auto emit_dots = [&] {
            for (int i = 0; i < kDots; ++i) {
                if (room_left())
                    pending.add('.');
                ++k;
            }
        };
        if (carry_lf) {
            pending.add('\n');
            carry_lf = false;
        }
        for (const char* q = p; q < end;) {
            if (q[0] == '%' && q[1] == '%') {
                if (room_left())
                    pending.add('%');
                ++k;
                q += 2;
            } else if (placeholder_at(q)) {
                int n = q[1] - '0';
                const Param& param = params[n];
                int64_t w = width[n];
                if (w == static_cast<int64_t>(param.len)) {
                    emit_text(param.text, param.len);
                    k += w;
                } else if (q[2] == 'l') {
                    emit_dots();
                    std::size_t from =
                        whole_suffix_start(param.text, param.len, static_cast<std::size_t>(w));
                    emit_text(param.text + from, param.len - from);
                    k += w;
                } else {
                    emit_text(param.text,
                              whole_prefix(param.text, param.len, static_cast<std::size_t>(w)));
                    k += w;
                    emit_dots();
                }
                q += 3;
            } else {
                if (room_left())
                    pending.add(*q);
                ++k;
                ++q;
            }
        }
        if (has_lf) {
            ++k; // the LF opens the next line's output
            carry_lf = true;
        }
        pending.end_line(k - s >= kLineRoom);
        p = has_lf ? end + 1 : end;
    }
    if (carry_lf && sink)
        sink->out(sink, "\n", 1);
    return k + 1 < INT_MAX ? static_cast<int>(k + 1) : INT_MAX;
}

namespace {

int buffer_out(ParamTextOut* self, const char* text, int len) {
    BufferOut* b = reinterpret_cast<BufferOut*>(self);
    if (b->full || len <= 0)
        return 0;
    int room = b->capacity - 1 - b->used;
    std::size_t take = static_cast<std::size_t>(len);
    if (len > room) {
        take = whole_prefix(text, static_cast<std::size_t>(len),
                            room > 0 ? static_cast<std::size_t>(room) : 0);
        b->full = true;
    }
    std::memcpy(b->buf + b->used, text, take);
    b->used += static_cast<int>(take);
    b->buf[b->used] = '\0';
    return static_cast<int>(take);
}

// The length of a message text as the renderer shows it: plain, or framed (each non-empty line
// between LF "*** " and " ***").
std::size_t shown_length(const char* sense, bool framed) {
    std::size_t n = std::strlen(sense);
    if (!framed)
        return n;
    std::size_t m = 9;
    for (std::size_t i = 0; i < n; ++i)
        m += sense[i] != '\n' ? 1 : (sense[i + 1] ? 9 : 0);
    return m;
}

const char* message_text(const char* acr, int with_text) {
    if (!with_text)
        return nullptr;
    const char* sense = Err0Sense(acr);
    return sense && *sense ? sense : nullptr;
}

int clamp_int(int64_t v) { return v < INT_MAX ? static_cast<int>(v) : INT_MAX; }

} // namespace

void buffer_out_init(BufferOut& b, char* buf, int capacity) {
    b.base.out = buffer_out;
    b.buf = buf;
    b.used = 0;
    b.capacity = capacity;
    b.full = false;
    buf[0] = '\0';
}

} // namespace phrasebook

using namespace phrasebook;

int MakeParamText(char* out, int size, const char* acr, ZorvaParamSource source,
                  void* user) noexcept {
    const char* cntx = Err0Cntx(acr);
    if (!out || size <= 0)
        return render_context(cntx, nullptr, source, user);
    BufferOut b;
    buffer_out_init(b, out, size);
    return render_context(cntx, &b.base, source, user);
}

int PutZorvaParamTextExV(char* buf, int size, const char* acr, int withText,
                         va_list values) noexcept {
    Prepared p;
    prepare(p, acr, values);
    const char* sense = message_text(acr, withText);
    if (!buf || size <= 0) {
        int r = render_context(p.cntx, nullptr, slot_source, p.slots);
        std::size_t n = sense ? std::strlen(sense) : 0;
        return clamp_int(!sense ? r : (r >= 2 ? r : 0) + static_cast<int64_t>(n) + 1);
    }
    BufferOut b;
    buffer_out_init(b, buf, size);
    int r = render_context(p.cntx, &b.base, slot_source, p.slots);
    if (!sense)
        return r;
    std::size_t n = std::strlen(sense);
    if (r < size) {
        int at = r >= 2 ? b.used : 0;
        if (r >= 2 && at < size - 1)
            buf[at++] = '\n';
        std::size_t room = at < size - 1 ? static_cast<std::size_t>(size - 1 - at) : 0;
        std::size_t take = whole_prefix(sense, n, room);
        std::memcpy(buf + at, sense, take);
        buf[at + static_cast<int>(take)] = '\0';
    }
    return clamp_int((r >= 2 ? r : 0) + static_cast<int64_t>(n) + 1);
}

int PutZorvaParamTextEx(char* buf, int size, const char* acr, int withText, ...) noexcept {
    va_list values;
    va_start(values, withText);
    int r = PutZorvaParamTextExV(buf, size, acr, withText, values);
    va_end(values);
    return r;
}

char* AllocZorvaParamTextExV(const char* acr, int withText, int framed, va_list values) noexcept {
    Prepared p;
    prepare(p, acr, values);
    const char* sense = message_text(acr, withText);
    int r = render_context(p.cntx, nullptr, slot_source, p.slots);
    std::size_t m = sense ? shown_length(sense, framed) : 0;
    char* block = static_cast<char*>(Amalloc(static_cast<uint64_t>(r) + m + 1));
    if (!block)
        return nullptr;
    BufferOut b;
    buffer_out_init(b, block, r);
    render_context(p.cntx, &b.base, slot_source, p.slots);
    if (!sense)
        return block;
    char* at = block + b.used;
    if (r >= 2)
        *at++ = '\n';
    if (!framed) {
        std::memcpy(at, sense, m);
        at[m] = '\0';
        return block;
    }
    std::size_t written = 0;
    for (const char* line = sense; *line;) {
        const char* end = std::strchr(line, '\n');
        std::size_t n = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
        if (n) {
            if (written + n + 9 > m)
                break; // never past the block; the count check below reports it
            std::memcpy(at, "\n*** ", 5);
            std::memcpy(at + 5, line, n);
            std::memcpy(at + 5 + n, " ***", 4);
            at += n + 9;
            written += n + 9;
        }
        line = end ? end + 1 : line + n;
    }
    *at = '\0';
    if (written != m)
        SaveToLogFFrm(4, kSource, kLineAllocFramed, "%d %d %s", static_cast<int>(written),
                      static_cast<int>(m), sense);
    return block;
}

char* AllocZorvaParamTextEx(const char* acr, int withText, ...) noexcept {
    va_list values;
    va_start(values, withText);
    char* r = AllocZorvaParamTextExV(acr, withText, 0, values);
    va_end(values);
    return r;
}

int FuncZorvaParamTextExV(ParamTextOut* sink, int withText, int framed, const char* acr,
                          va_list values) noexcept {
    Prepared p;
    prepare(p, acr, values);
    const char* sense = message_text(acr, withText);
    int r = render_context(p.cntx, sink, slot_source, p.slots);
    if (!sense)
        return r;
    std::size_t m = shown_length(sense, framed);
    if (sink) {
        if (r > 1)
            sink->out(sink, "\n", 1);
        if (!framed) {
            sink->out(sink, sense, static_cast<int>(m));
        } else {
            std::size_t written = 0;
            for (const char* line = sense; *line;) {
                const char* end = std::strchr(line, '\n');
                std::size_t n = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
                if (n) {
                    sink->out(sink, "*** ", 4);
                    written += 4;
                    for (std::size_t at = 0; at < n;) {
                        std::size_t piece = whole_prefix(line + at, n - at, kFramedPiece);
                        if (!piece) {
                            SaveToLogF(4, kSource, kLineFuncEmptyPiece);
                            break;
                        }
                        char copy[kFramedPiece + 1];
                        std::memcpy(copy, line + at, piece);
                        copy[piece] = '\0';
                        sink->out(sink, copy, static_cast<int>(piece));
                        written += piece;
                        at += piece;
                    }
                    sink->out(sink, " ***\n", 5);
                    written += 5;
                }
                line = end ? end + 1 : line + n;
            }
            if (written != m)
                SaveToLogFFrm(4, kSource, kLineFuncFramed, "%d %d %s", static_cast<int>(written),
                              static_cast<int>(m), sense);
        }
    }
    return clamp_int(static_cast<int64_t>(r) + static_cast<int64_t>(m) + (r > 1 ? 1 : 0));
}

int FuncZorvaParamTextEx(ParamTextOut* sink, int withText, int framed, const char* acr,
                         ...) noexcept {
    va_list values;
    va_start(values, acr);
    int r = FuncZorvaParamTextExV(sink, withText, framed, acr, values);
    va_end(values);
    return r;
}

int ErrnoErrorTxt(char* buf, int size, int err, const char* function,
                  const char* context) noexcept {
    return PutZorvaParamTextEx(buf, size, GetErrnoErrAcr(err), 1, function, context);
}
