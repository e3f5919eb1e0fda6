// One buffer of the stream, with one byte more than the data it holds, so that every line can
// be ended with a NUL where it lies.  An unfinished line is moved to the front before the next
// read; a UTF-8 character cut by the end of the data is checked once the rest has arrived.
#include "schemakit/text_stream.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "schemakit/sk_alloc.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kSource = "d/txtstrm";
constexpr int kMinBuffer = 4096;
constexpr int kReadFailed = -1;
constexpr int kNoBuffer = -7;

constexpr const char* kAcrBadUtf8 = "FILE_12_701";
constexpr const char* kAcrNul = "FILE_13b_701";
constexpr const char* kAcrTooLong = "FILE_31_701";

// The length of the UTF-8 character that `lead` begins, 0 when it begins none.
int utf8_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Strict: no over-long forms, no surrogates, nothing above U+10FFFF.
bool utf8_valid(const unsigned char* s, int n) {
    for (int k = 1; k < n; ++k)
        if ((s[k] & 0xC0) != 0x80)
            return false;
    if (n == 3) {
        if (s[0] == 0xE0 && s[1] < 0xA0)
            return false;
        if (s[0] == 0xED && s[1] > 0x9F)
            return false;
    } else if (n == 4) {
        if (s[0] == 0xF0 && s[1] < 0x90)
            return false;
        if (s[0] == 0xF4 && s[1] > 0x8F)
            return false;
    }
    return true;
}

class Reader {
  public:
    Reader(TxtStream* s, char* buf, int capacity) : s_(s), buf_(buf), cap_(capacity) {}

    int run() {
        s_->line = 1;
        s_->bom = 0;
        // The mark is looked for in the first three bytes, however the stream delivers them.
        while (have_ < 3 && !eof_)
            if (!fill())
                return kReadFailed;
        if (have_ >= 3 && std::memcmp(buf_, "\xEF\xBB\xBF", 3) == 0) {
            s_->bom = 1;
            pos_ = 3;
        }
        int i = pos_;
        for (;;) {
            if (i >= have_) {
                if (eof_)
                    return pos_ < have_ ? deliver(have_) : 0;
                if (!refill(i))
                    return result_;
                continue;
            }
            const auto c = static_cast<unsigned char>(buf_[i]);
            if (c == '\n') {
                const int r = deliver(i);
                if (r != kContinue)
                    return r;
                i = pos_;
            } else if (c == 0) {
                return report(kAcrNul);
            } else if (c < 0x80) {
                ++i;
            } else {
                const int n = utf8_length(c);
                if (n == 0)
                    return report(kAcrBadUtf8, i);
                if (i + n > have_) {
                    if (eof_)
                        return report(kAcrBadUtf8, i);
                    if (!refill(i))
                        return result_;
                    continue;
                }
                if (!utf8_valid(reinterpret_cast<const unsigned char*>(buf_ + i), n))
                    return report(kAcrBadUtf8, i);
                i += n;
            }
        }
    }

  private:
    static constexpr int kContinue = 1;

    // One read into the free end of the buffer.
    bool fill() {
        const int room = cap_ - have_;
        const int n = s_->read(s_, buf_ + have_, room);
        if (n < 0 || n > room) {
            result_ = kReadFailed;
            return false;
        }
        if (n == 0)
            eof_ = true;
        have_ += n;
        return true;
    }

    // Moves the unfinished line to the front and reads more; `i` follows the move.  False
    // with result_ set when the line fills the buffer or the read fails.
    bool refill(int& i) {
        if (pos_ > 0) {
            std::memmove(buf_, buf_ + pos_, static_cast<std::size_t>(have_ - pos_));
            have_ -= pos_;
            i -= pos_;
            pos_ = 0;
        }
        if (have_ >= cap_) {
            result_ = report(kAcrTooLong);
            return false;
        }
        if (!fill())
            return false;
        return true;
    }

    // The line from pos_ to `end` (its "\n" or the end of the data): cut, handed on, counted.
    int deliver(int end) {
        int e = end;
        while (e > pos_ && (buf_[e - 1] == ' ' || buf_[e - 1] == '\t' || buf_[e - 1] == '\r'))
            --e;
        buf_[e] = '\0';
        const int start = pos_;
        pos_ = end + 1 > have_ ? have_ : end + 1;
        if (e > start && s_->line_func && s_->line_func(s_, buf_ + start) != 0)
            return 0;
        ++s_->line;
        return end >= have_ ? 0 : kContinue;
    }

    // Without a sink the record names the line, for a UTF-8 fault also the offset of the
    // bad character in it, and the stream.
    int report(const char* acr, int at = -1) {
        const char* name = s_->name ? s_->name : "";
        if (s_->sink)
            Err0TxtCall(s_->sink, acr, name, static_cast<int64_t>(s_->line));
        else if (at >= 0)
            SaveToLogFFrm(1, kSource, __LINE__, "%d %d %s", s_->line, at - pos_, name);
        else
            SaveToLogFFrm(1, kSource, __LINE__, "%d %s", s_->line, name);
        return s_->line;
    }

    TxtStream* s_;
    char* buf_;
    int cap_;
    int have_ = 0;
    int pos_ = 0;
    bool eof_ = false;
    int result_ = 0;
};

} // namespace

int TxtStreamReadLines(TxtStream* stream, int buffer_size) ZORVA_NOEXCEPT {
    if (!stream || !stream->read)
        return kReadFailed;
    const int capacity = std::max(buffer_size, kMinBuffer);
    char* buf = static_cast<char*>(schemakit::mem_alloc(static_cast<uint64_t>(capacity) + 1));
    if (!buf) {
        SaveToLogFFrm(1, kSource, __LINE__, "%d", capacity);
        return kNoBuffer;
    }
    Reader reader(stream, buf, capacity);
    const int r = reader.run();
    Afree(buf);
    return r;
}
