// The exported reads and writes: plain bytes, lines, and the character readers that decode
// UTF-8, Mazovia or Windows-1250 files into EX_MAZOVIA text.
#include "streamer/streamer_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "basekit/winbytes.h"

#include <cerrno>
#include <climits>
#include <cstring>

using namespace streamer;

namespace {

constexpr int kCharBlock = 1024;

int relative_seek(Entry& e, int8 delta) {
    int8 moved = delta;
    if (e.position >= 0 && e.position + delta >= 0) {
        e.position += delta;
        e.flags |= kFlagSeekFirst;
        return 0;
    }
    if (flush_dirty(e, false) < 0 || file_seek(e, &moved, 1) < 0) {
        e.position = -1;
        return -1;
    }
    e.position = moved;
    return 0;
}

const char* line_end(const Entry& e) { return (e.flags & kFlagLfOnly) ? "\n" : "\r\n"; }

enum class Charset { utf8, mazovia, windows };

// Bytes of the UTF-8 sequence a lead byte begins, as the decoder counts them.
int sequence_length(unsigned char lead) {
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    return 6;
}

int read_chars(nHandle handle, char* buffer, int* bytes, int* chars, char stop_at_lf, Charset cs) {
    Use e(handle, 3100);
    if (!e)
        return -1;
    if (e->flags & kFlagAppend)
        return refuse(542);
    if (!buffer || !bytes || !chars || *bytes < 0)
        return refuse(3108);
    if (e->position < 0) {
        int8 here = 0;
        if (flush_dirty(*e, false) < 0 || file_seek(*e, &here, 1) < 0)
            return -1;
        e->position = here;
    }
    const int8 p0 = e->position;
    if (cs == Charset::utf8 && (e->flags & kFlagBadUtf8)) {
        *bytes = *chars = 0;
        return 0;
    }
    const int room = *bytes, most = *chars;
    unsigned char block[kCharBlock];
    int have = 0, at = 0; // bytes in the block, bytes of it decoded
    bool eof = false;
    int consumed = 0, stored = 0, count = 0, lfs = 0;
    bool bad = false, done = count >= most;
    while (!done) {
        if (at == have || (cs == Charset::utf8 && !eof && have - at < sequence_length(block[at]))) {
            if (eof)
                break;
            std::memmove(block, block + at, static_cast<std::size_t>(have - at));
            have -= at;
            at = 0;
            const int n = read_bytes(*e, block + have, kCharBlock - have);
            if (n < 0)
                return -1;
            if (n == 0)
                eof = true;
            have += n;
            if (cs == Charset::utf8 && p0 + consumed == 0 && have >= 3 &&
                !std::memcmp(block, "\xEF\xBB\xBF", 3)) {
                at = 3;
                consumed = 3;
            }
            continue;
        }
        uint32_t code;
        int used = 1;
        if (cs == Charset::utf8) {
            used = sequence_length(block[at]);
            if (have - at < used) { // cut by the end of the file
                bad = true;
                break;
            }
            char seq[8] = {};
            std::memcpy(seq, block + at, static_cast<std::size_t>(used));
            const char* cursor = seq;
            const uint32_t cp = Utf8Decode(&cursor);
            code = cp == 0 ? 0 : Unicode2ExMaz(cp);
            if (code < 1 || cursor != seq + used) {
                bad = true;
                break;
            }
        } else if (cs == Charset::mazovia) {
            code = block[at];
        } else {
            code = FromWindowsToMazowiaWithFrames[block[at]];
        }
        const int len = code < 252 ? 1 : 3;
        if (stored + len > room)
            break;
        ExMazEncode(buffer + stored, code);
        at += used;
        consumed += used;
        if (code == '\n') {
            ++lfs;
            if (stop_at_lf) {
                if (stored > 0 && buffer[stored - 1] == '\r') {
                    buffer[stored - 1] = '\n';
                    if (stored < room)
                        buffer[stored] = '\0';
                    done = true;
                    continue;
                }
                done = true;
            }
        }
        stored += len;
        ++count;
        if (count >= most)
            done = true;
    }
    if (stored < room)
        buffer[stored] = '\0';
    *bytes = stored;
    *chars = count;
    if (bad) {
        e->flags |= kFlagBadUtf8;
        e->badUtf8Lines += static_cast<uint32_t>(lfs);
        return -2;
    }
    e->position = p0 + consumed;
    e->flags |= kFlagSeekFirst;
    return consumed;
}

} // namespace

int nRead(nHandle handle, unsigned char* buffer, int count) noexcept {
    Use e(handle, 1580);
    if (!e)
        return -1;
    if (e->flags & kFlagAppend)
        return refuse(1586);
    if (!buffer || count < 0)
        return refuse(1592);
    return read_bytes(*e, buffer, count);
}

int nWrite(nHandle handle, const char* data, unsigned count) noexcept {
    Use e(handle, 2870);
    if (!e)
        return -1;
    if (count == 0)
        return 0;
    if (count > static_cast<unsigned>(INT_MAX))
        return refuse((e->flags & kFlagAppend) ? 3054 : 2880);
    return write_text(*e, data, static_cast<int>(count));
}

int nPutLine(nHandle handle, const char* text) noexcept {
    Use e(handle, 826);
    if (!e)
        return -1;
    if (!text)
        return refuse(828);
    const std::size_t len = std::strlen(text);
    if (len > static_cast<std::size_t>(INT_MAX - 2))
        return refuse(829);
    const char* end = line_end(*e);
    const std::size_t end_len = std::strlen(end);
    if (e->flags & kFlagAppend) {
        // The line and its end in one piece, so that it lands whole in the file.
        char* line = static_cast<char*>(Amalloc(len + end_len));
        if (!line)
            return refuse(832, ENOMEM);
        std::memcpy(line, text, len);
        std::memcpy(line + len, end, end_len);
        const int n = static_cast<int>(len + end_len);
        const int written = write_text(*e, line, n);
        Afree(line);
        if (written < 0)
            return -1;
        return written < static_cast<int>(len) ? written : static_cast<int>(len);
    }
    if (write_text(*e, text, static_cast<int>(len)) < 0)
        return -1;
    if (write_bytes(*e, end, static_cast<int>(end_len)) < 0)
        return -1;
    return static_cast<int>(len);
}

int nGetLine(nHandle handle, char* buffer, int size) noexcept {
    Use e(handle, 960);
    if (!e)
        return -1;
    if (e->flags & kFlagAppend)
        return refuse(966);
    if (size < 0 || (!buffer && size > 0))
        return refuse(972);
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    if (e->position < 0)
        return refuse(978);
    int taken = 0;
    while (taken < size) {
        const int8 pos = e->position;
        const int8 start = pos - pos % kPageSize;
        const int off = static_cast<int>(pos - start);
        if (e->dirtyPage && e->dirtyPage->start != start && flush_dirty(*e, false) < 0) {
            e->position = -1;
            return -1;
        }
        Page* p = find_page(*e, start);
        if (!p || ((p->validFrom != 0 || p->validTo <= off) && load_page(*e, p) < 0)) {
            e->position = -1;
            return -1;
        }
        if (p->validFrom != 0 || off >= p->validTo)
            break; // end of the file
        const int allowed = size - taken;
        int avail = std::min(p->validTo - off, allowed);
        const void* lf = std::memchr(p->data + off, '\n', static_cast<std::size_t>(avail));
        if (!lf && p->validTo < kPageSize && avail < allowed) {
            if (load_page(*e, p) < 0) {
                e->position = -1;
                return -1;
            }
            avail = std::min(p->validTo - off, allowed);
            lf = std::memchr(p->data + off, '\n', static_cast<std::size_t>(avail));
        }
        const int n =
            lf ? static_cast<int>(static_cast<const unsigned char*>(lf) - (p->data + off)) + 1
               : avail;
        std::memcpy(buffer + taken, p->data + off, static_cast<std::size_t>(n));
        taken += n;
        e->position += n;
        if (lf || p->validTo < kPageSize)
            break;
    }
    if (taken >= 2 && buffer[taken - 1] == '\n' && buffer[taken - 2] == '\r') {
        buffer[taken - 2] = '\n';
        --taken;
    } else if (taken == size) {
        --taken;
        e->position -= 1;
        e->flags |= kFlagSeekFirst;
    }
    buffer[taken] = '\0';
    return taken;
}

int nGetLine2(nHandle handle, unsigned char* buffer, int size) noexcept {
    Use e(handle, 1040);
    if (!e)
        return -1;
    if (e->flags & kFlagAppend)
        return refuse(1046);
    // A buffer of one byte holds no line at all and could never move on.
    if (!buffer || size < 2)
        return refuse(1052);
    int n = read_bytes(*e, buffer, size);
    if (n < 0)
        return -1;
    if (n == 0) {
        buffer[0] = '\0';
        return 0;
    }
    if (n == size) {
        if (buffer[size - 2] == '\r' && buffer[size - 1] == '\n') {
            buffer[size - 2] = '\n';
            buffer[size - 1] = '\0';
            return size - 1;
        }
        n = size - 1; // the last byte is read again later
        if (relative_seek(*e, -1) < 0)
            return -1;
    }
    if (const void* lf = std::memchr(buffer, '\n', static_cast<std::size_t>(n))) {
        const int i = static_cast<int>(static_cast<unsigned char*>(const_cast<void*>(lf)) - buffer);
        if (relative_seek(*e, -(n - i - 1)) < 0)
            return -1;
        int len = i + 1;
        if (i > 0 && buffer[i - 1] == '\r') {
            buffer[i - 1] = '\n';
            len = i;
        }
        buffer[len] = '\0';
        return len;
    }
    // A line longer than the buffer: the buffer keeps only its last part.
    int total = n;
    unsigned char last = buffer[n - 1];
    for (;;) {
        const int m = read_bytes(*e, buffer, size - 1);
        if (m < 0)
            return -1;
        if (m == 0)
            return -1; // the file ends before the line's LF
        const void* lf = std::memchr(buffer, '\n', static_cast<std::size_t>(m));
        if (!lf) {
            total += m;
            last = buffer[m - 1];
            continue;
        }
        const int j = static_cast<int>(static_cast<unsigned char*>(const_cast<void*>(lf)) - buffer);
        if (relative_seek(*e, -(m - j - 1)) < 0)
            return -1;
        int len = j + 1;
        if (j > 0 && buffer[j - 1] == '\r') {
            buffer[j - 1] = '\n';
            len = j;
        } else if (j == 0 && last == '\r') {
            --total; // the CR before this block's LF is part of the line's end
        }
        buffer[len] = '\0';
        return total + len;
    }
}

int nGetLineUTF8Chars(nHandle handle, char* buffer, int* bytes, int* chars,
                      char stopAtLF) noexcept {
    return read_chars(handle, buffer, bytes, chars, stopAtLF, Charset::utf8);
}

int nGetLineMazoviaChars(nHandle handle, char* buffer, int* bytes, int* chars,
                         char stopAtLF) noexcept {
    return read_chars(handle, buffer, bytes, chars, stopAtLF, Charset::mazovia);
}

int nGetLineWindowsChars(nHandle handle, char* buffer, int* bytes, int* chars,
                         char stopAtLF) noexcept {
    return read_chars(handle, buffer, bytes, chars, stopAtLF, Charset::windows);
}

int nGetWrongUtf8Line(nHandle handle) noexcept {
    Use e(handle, 3316);
    if (!e)
        return -1;
    return static_cast<int>(e->badUtf8Lines);
}
