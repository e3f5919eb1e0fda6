// The definition file reader: the header check, the piece table and the pull of pieces.
//
// Every piece is read with one request for its data plus a look-ahead of at most 4 bytes,
// which usually holds the next count (a piece of more than kProbe bytes with two, see
// read_into_new_block).  Counts come from the file and are checked before any size is
// computed (in 64 bits), so a damaged file fails its piece instead of making the reader
// allocate or write past what it should.
#include "schemakit/def_reader.h"

#include "basekit/crc32.h"
#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "schemakit/def_layouts.h"
#include "schemakit/def_records.h"
#include "schemakit/sk_alloc.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace {

using schemakit::def::Layout;
using schemakit::def::Version;

constexpr const char* kSource = "d/defread";
constexpr uint32_t kLevel5 = 5;
constexpr uint32_t kLevel4 = 4;
constexpr int kLookAhead = 4;
constexpr char kEndMarker[4] = {'_', 'E', 'n', 'd'};

void fail(DefReadState* st) {
    st->status = -1;
    if (st->error)
        st->error(st);
}

Version version_of(const DefReadState* st) {
    return DEF_VERSION_CODE(st->version[0], st->version[2], st->version[3]);
}

// Reads `n` bytes into `dst`, the look-ahead first; with `ahead` up to that many bytes more are
// asked for and kept (`dst` has room for them).  Observed bytes go to the observer.
bool read_bytes(DefReadState* st, uint8_t* dst, int64_t n, int ahead, bool observe) {
    int64_t have = st->lookahead_count < n ? st->lookahead_count : n;
    std::memcpy(dst, st->lookahead, static_cast<std::size_t>(have));
    const int left = st->lookahead_count - static_cast<int>(have);
    std::memmove(st->lookahead, st->lookahead + have, static_cast<std::size_t>(left));
    st->lookahead_count = left;
    if (have < n) {
        const int64_t ask = n - have + ahead;
        const int32_t got = st->read(st, dst + have, static_cast<int32_t>(ask), -1);
        if (got < 0 || got > ask)
            return false;
        have += got;
        if (have < n)
            return false;
        const auto extra = static_cast<int>(have - n);
        std::memcpy(st->lookahead, dst + n, static_cast<std::size_t>(extra));
        st->lookahead_count = extra;
    }
    if (observe && st->observer && st->observer->func && n > 0)
        st->observer->func(st->observer->user, dst, static_cast<int32_t>(n));
    return true;
}

// Piece data of more than this many bytes must show their first kProbe bytes before the block
// for all of them is allocated, so a damaged count costs no more memory than the file really
// holds (under the fuzzing build's allocator, zeroing and poisoning a claimed 2 GB block was
// most of the time spent per input).
constexpr int64_t kProbe = 16384;

// An output array of many megabytes is written in full right after it was mapped: in 2 MiB
// pages the kernel faults and clears it at a fraction of the cost of 4 KiB ones.  Only advice
// on the block's whole large pages; the block stays an ordinary heap block.
void advise_large_pages(void* block, uint64_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    if (size < 4 * kLargePage)
        return;
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (start + size) & ~(kLargePage - 1);
    if (end > first)
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

enum class Filled { ok, no_memory, short_data };

// Allocates `size` bytes (zero-filled with `zero`) and reads `n` bytes of piece data into it
// at `at`, with the look-ahead behind them (the block has room for it).  The observer sees the
// n bytes once they have all arrived.  On failure nothing is left allocated.
Filled read_into_new_block(DefReadState* st, uint64_t size, bool zero, int64_t at, int64_t n,
                           bool observe, uint8_t** block) {
    uint8_t probe[kProbe];
    int64_t first = 0;
    if (n > kProbe) {
        if (!read_bytes(st, probe, kProbe, 0, false))
            return Filled::short_data;
        first = kProbe;
    }
    auto* b =
        static_cast<uint8_t*>(zero ? schemakit::mem_calloc(1, size) : schemakit::mem_alloc(size));
    if (!b)
        return Filled::no_memory;
    advise_large_pages(b, size);
    std::memcpy(b + at, probe, static_cast<std::size_t>(first));
    if (!read_bytes(st, b + at + first, n - first, kLookAhead, false)) {
        Afree(b);
        return Filled::short_data;
    }
    if (observe && st->observer && st->observer->func && n > 0)
        st->observer->func(st->observer->user, b + at, static_cast<int32_t>(n));
    *block = b;
    return Filled::ok;
}

// Kinds of the known versions; everything else is kind 0.
int version_kind(Version v) {
    using schemakit::def::code;
    static const Version kTwo[] = {code("700"), code("710"), code("720"), code("D10"), code("E10"),
                                   code("F11"), code("G11"), code("H11"), code("I13"), code("I14"),
                                   code("J14"), code("K12"), code("L10"), code("L12"), code("L13"),
                                   code("L14"), code("M10"), code("M11"), code("O34"), code("O35"),
                                   code("P10"), code("P11"), code("P49")};
    static const Version kOne[] = {code("F10"), code("G10"), code("H10"), code("I10"),
                                   code("I11"), code("I12"), code("K10"), code("K11")};
    static const Version kOneRanges[][2] = {{code("O11"), code("O19")},
                                            {code("O20"), code("O29")},
                                            {code("O30"), code("O33")},
                                            {code("P40"), code("P48")}};
    for (Version c : kTwo)
        if (v == c)
            return DEF_KIND_TWO;
    for (Version c : kOne)
        if (v == c)
            return DEF_KIND_ONE;
    for (const auto& r : kOneRanges)
        if (v >= r[0] && v <= r[1])
            return DEF_KIND_ONE;
    return DEF_KIND_UNKNOWN;
}

bool checksum_matches(const uint8_t* h) {
    uint32_t reg = 0;
    TableCrc32Con(h + 50, 2, &reg);
    TableCrc32Con(h + 240, 52, &reg);
    TableCrc32Con(h + 304, 5, &reg);
    const uint32_t crc = TableCrc32End(&reg);
    const uint32_t stored = static_cast<uint32_t>(h[300]) | static_cast<uint32_t>(h[301]) << 8 |
                            static_cast<uint32_t>(h[302]) << 16 |
                            static_cast<uint32_t>(h[303]) << 24;
    return crc == stored;
}

// File records no larger than their elements are read into the end of the output array and
// converted front to back into the zero-filled array: element i ends before file record i + 1
// begins.  This spares a scratch copy of the whole piece.
//
// The array is handed to the caller only once its data have arrived: a damaged file that
// claims a huge count then costs no more memory than the bytes it really holds (about, see
// kProbe), and a short read leaves the caller nothing to release.  After a converter failure the
// elements not converted are zero.
constexpr int kMaxInPlace = 512;

// Piece 42: behind the elements, one block per element (a 4-byte length and its bytes), each
// taken over by the piece's item function.  The elements are the caller's already, so the
// blocks taken over before a failure are released with them.
bool read_items(DefReadState* st, const schemakit::def::Piece& piece, uint8_t* out, int32_t count,
                int32_t elem_size, bool observe) {
    using schemakit::def::kTextTableTail;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t b[4];
        if (!read_bytes(st, b, 4, 0, observe))
            return false;
        const int32_t len = static_cast<int32_t>(
            static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
        if (len < 0 || len > INT32_MAX - kLookAhead - kTextTableTail - DEFTEXTTABLE_DATA) {
            SaveToLogFFrm(kLevel5, kSource, __LINE__, "%d %d", st->piece, len);
            return false;
        }
        uint8_t* block = nullptr;
        const Filled got =
            read_into_new_block(st, DEFTEXTTABLE_DATA + static_cast<uint64_t>(len) + kTextTableTail,
                                false, DEFTEXTTABLE_DATA, len, observe, &block);
        if (got == Filled::no_memory)
            SaveToLogFFrm(kLevel4, kSource, 7979, "%d", len);
        if (got != Filled::ok)
            return false;
        std::memset(block, 0, DEFTEXTTABLE_DATA);
        std::memset(block + DEFTEXTTABLE_DATA + len, 0, kTextTableTail);
        reinterpret_cast<DefTextTable*>(block)->length = len;
        if (piece.item(out + static_cast<int64_t>(i) * elem_size, block) != 0) {
            Afree(block);
            return false;
        }
    }
    return true;
}

bool convert_in_place(DefReadState* st, const schemakit::def::Piece& piece, const Layout& layout,
                      int32_t count, bool observe, int32_t elem_size, void** elements) {
    const int s = layout.file_size;
    const int64_t out_bytes = static_cast<int64_t>(count) * elem_size;
    const int64_t file_bytes = static_cast<int64_t>(count) * s;
    const int64_t data_at = out_bytes - file_bytes;
    uint8_t* out = nullptr;
    const Filled got = read_into_new_block(st, static_cast<uint64_t>(out_bytes) + kLookAhead, true,
                                           data_at, file_bytes, observe, &out);
    if (got == Filled::no_memory)
        SaveToLogFFrm(kLevel4, kSource, 7878, "%d %d", elem_size, count);
    if (got != Filled::ok)
        return false;
    if (elements)
        *elements = out;
    const uint8_t* data = out + data_at;
    // Element i never reaches record i + 1 ((i + 1) * elem_size <= data_at + (i + 1) * s), so
    // only the records it overlaps itself (the last one or two) are copied aside first, and only
    // the bytes it shares with records already converted are cleared: the rest is still zero.
    bool ok = true;
    // Elements that end before the data begin touch neither their record nor converted ones.
    const auto apart = static_cast<int32_t>(std::min<int64_t>(count, data_at / elem_size));
    int32_t i = 0;
    for (; ok && i < apart; ++i)
        ok = layout.convert(layout, data + static_cast<int64_t>(i) * s,
                            out + static_cast<int64_t>(i) * elem_size) == 0;
    int64_t done = static_cast<int64_t>(i) * elem_size; // bytes of converted elements
    for (; ok && i < count; ++i) {
        const uint8_t* rec = data + static_cast<int64_t>(i) * s;
        uint8_t* elem = out + done;
        uint8_t copy[kMaxInPlace];
        if (elem + elem_size > rec) {
            std::memcpy(copy, rec, static_cast<std::size_t>(s));
            rec = copy;
        }
        if (done + elem_size > data_at) {
            const int64_t from = std::max(done, data_at);
            std::memset(out + from, 0, static_cast<std::size_t>(done + elem_size - from));
        }
        ok = layout.convert(layout, rec, elem) == 0;
        done += elem_size;
    }
    if (!ok)
        std::memset(out + done, 0, static_cast<std::size_t>(out_bytes - done));
    if (ok && piece.item)
        ok = read_items(st, piece, out, count, elem_size, observe);
    if (!elements) {
        if (piece.release)
            piece.release(out, count);
        Afree(out);
    }
    return ok;
}

// A record piece's data: read, converted (or taken as it is) into `out`.
bool read_records(DefReadState* st, const schemakit::def::Piece& piece, Version v, int32_t count,
                  bool observe, int32_t elem_size, void** elements) {
    const Layout* layout = piece.layout ? piece.layout(v) : nullptr;
    if (!layout) {
        SaveToLogFFrm(kLevel5, kSource, __LINE__, "%d %d", st->piece, count);
        return false;
    }
    const int s = layout->file_size;
    if (s == 0) {
        SaveToLogF(kLevel5, kSource, 7858);
        return false;
    }
    const int64_t file_bytes = static_cast<int64_t>(count) * s;
    const int64_t out_bytes = static_cast<int64_t>(count) * elem_size;
    if (file_bytes > INT32_MAX - kLookAhead || out_bytes > INT32_MAX - kLookAhead) {
        SaveToLogFFrm(kLevel5, kSource, __LINE__, "%d %d", s, count);
        return false;
    }
    if (!layout->convert) {
        if (s != elem_size) {
            SaveToLogFFrm(kLevel5, kSource, 7916, "%d %d", s, elem_size);
            return false;
        }
        uint8_t* out = nullptr;
        const Filled got = read_into_new_block(st, static_cast<uint64_t>(out_bytes) + kLookAhead,
                                               false, 0, out_bytes, observe, &out);
        if (got == Filled::no_memory)
            SaveToLogFFrm(kLevel5, kSource, elements ? 7948 : 7928, "%d %d", elem_size, count);
        if (got != Filled::ok)
            return false;
        if (elements)
            *elements = out;
        else
            Afree(out);
        return true;
    }
    if (s <= elem_size && s <= kMaxInPlace)
        return convert_in_place(st, piece, *layout, count, observe, elem_size, elements);
    uint8_t* scratch = nullptr;
    const Filled got = read_into_new_block(st, static_cast<uint64_t>(file_bytes) + kLookAhead,
                                           false, 0, file_bytes, observe, &scratch);
    if (got == Filled::no_memory)
        SaveToLogFFrm(kLevel4, kSource, 7868, "%d %d", s, count);
    if (got != Filled::ok)
        return false;
    auto* out = static_cast<uint8_t*>(
        schemakit::mem_calloc(static_cast<uint64_t>(count), static_cast<uint64_t>(elem_size)));
    if (!out) {
        SaveToLogFFrm(kLevel4, kSource, 7878, "%d %d", elem_size, count);
        Afree(scratch);
        return false;
    }
    advise_large_pages(out, static_cast<uint64_t>(out_bytes));
    if (elements)
        *elements = out;
    bool ok = true;
    for (int32_t i = 0; ok && i < count; ++i)
        ok = layout->convert(*layout, scratch + static_cast<int64_t>(i) * s,
                             out + static_cast<int64_t>(i) * elem_size) == 0;
    Afree(scratch);
    if (ok && piece.item)
        ok = read_items(st, piece, out, count, elem_size, observe);
    if (!elements) {
        if (piece.release)
            piece.release(out, count);
        Afree(out);
    }
    return ok;
}

// A text table: its block is handed over also when it is empty, so that its getter answers
// every number (with the empty text).
bool read_text_table(DefReadState* st, Version v, int32_t n, bool observe, void** elements) {
    using schemakit::def::kTextTableTail;
    const uint64_t size = DEFTEXTTABLE_DATA + static_cast<uint64_t>(n) + kTextTableTail;
    if (n > INT32_MAX - kLookAhead - kTextTableTail - DEFTEXTTABLE_DATA) {
        SaveToLogFFrm(kLevel5, kSource, __LINE__, "%d %d", st->piece, n);
        return false;
    }
    uint8_t* block = nullptr;
    const Filled got = read_into_new_block(st, size, false, DEFTEXTTABLE_DATA, n, observe, &block);
    if (got == Filled::no_memory)
        SaveToLogFFrm(kLevel4, kSource, 7878, "%d %d", DEFTEXTTABLE_DATA, n);
    if (got != Filled::ok)
        return false;
    std::memset(block, 0, DEFTEXTTABLE_DATA);
    std::memset(block + DEFTEXTTABLE_DATA + n, 0, kTextTableTail);
    reinterpret_cast<DefTextTable*>(block)->length = n;
    schemakit::def::prepare_text_table(st->piece, v, block);
    if (elements)
        *elements = block;
    else
        Afree(block);
    return true;
}

} // namespace

uint8_t InitReadDef(DefReadState* st, int32_t user_number, void* user_pointer,
                    uint8_t* version_copy, DefErrorFunc error, DefVersionFunc version_func,
                    DefReadFunc read, DefObserver* observer) ZORVA_NOEXCEPT {
    if (!st)
        return 0;
    std::memset(st, 0, sizeof *st);
    st->error = error;
    st->read = read;
    st->observer = observer;
    st->user_number = user_number;
    st->user_pointer = user_pointer;
    uint8_t h[DEF_HEADER_SIZE];
    const int32_t got = read ? read(st, h, DEF_HEADER_SIZE, 0) : -1;
    if (got != DEF_HEADER_SIZE) {
        fail(st);
        return 0;
    }
    std::memcpy(st->version, h + 304, 5);
    if (version_copy)
        std::memcpy(version_copy, st->version, 5);
    const Version v = version_of(st);
    const bool from_k11 = v >= schemakit::def::code("K11");
    const int32_t flag = from_k11 ? (h[51] & 1) : 0;
    const int kind = from_k11 && !checksum_matches(h) ? DEF_KIND_BAD_CHECKSUM : version_kind(v);
    const uint8_t accepted = version_func ? version_func(st, st->version, kind, flag) : 0;
    if (!accepted)
        st->status = -1;
    return accepted;
}

int32_t GetDefPiece(int32_t* count, int32_t element_size, void** elements,
                    DefReadState* st) ZORVA_NOEXCEPT {
    if (count)
        *count = 0;
    if (elements)
        *elements = nullptr;
    if (!st || st->status != 0)
        return -1;
    if (st->piece < 0 || st->piece >= DEF_PIECE_COUNT) {
        SaveToLogFFrm(kLevel5, kSource, __LINE__, "%d", st->piece);
        fail(st);
        return -1;
    }
    const schemakit::def::Piece& piece = schemakit::def::piece(st->piece);
    if (element_size != piece.element_size) {
        SaveToLogFFrm(kLevel5, kSource, __LINE__, "%d %d %d", st->piece, element_size,
                      piece.element_size);
        fail(st);
        return -1;
    }
    const Version v = version_of(st);
    const bool observe = piece.observed && piece.observed(v);
    if (!piece.count_width) {
        SaveToLogF(kLevel5, kSource, 7767);
        fail(st);
        return -1;
    }
    const int width = piece.count_width(v);
    int32_t n = 0;
    if (width == 2) {
        uint8_t b[2];
        if (!read_bytes(st, b, 2, 0, observe)) {
            fail(st);
            return -1;
        }
        n = b[0] | b[1] << 8;
    } else if (width == 4) {
        uint8_t b[4];
        if (!read_bytes(st, b, 4, 0, observe)) {
            fail(st);
            return -1;
        }
        n = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                 static_cast<uint32_t>(b[2]) << 16 |
                                 static_cast<uint32_t>(b[3]) << 24);
        if (n < 0) {
            SaveToLogFFrm(kLevel5, kSource, __LINE__, "%d %d", st->piece, n);
            fail(st);
            return -1;
        }
    } else if (width != 0) {
        SaveToLogFFrm(kLevel5, kSource, 7803, "%d", width);
        fail(st);
        return -1;
    }
    if (count)
        *count = n;
    if (piece.kind == schemakit::def::PieceKind::records && n > 0 &&
        !read_records(st, piece, v, n, observe, element_size, elements)) {
        fail(st);
        return -1;
    }
    if (piece.kind == schemakit::def::PieceKind::text_table &&
        !read_text_table(st, v, n, observe, elements)) {
        fail(st);
        return -1;
    }
    ++st->piece;
    return 0;
}

int32_t GetDefPieceEnd(DefReadState* st) ZORVA_NOEXCEPT {
    if (!st || st->status != 0)
        return -1;
    uint8_t b[4];
    if (st->piece != DEF_PIECE_COUNT || !read_bytes(st, b, 4, 0, false) ||
        std::memcmp(b, kEndMarker, 4) != 0) {
        fail(st);
        return -1;
    }
    return 0;
}

int32_t GetStatusReadDef(const DefReadState* st) ZORVA_NOEXCEPT {
    return st && st->status == 0 ? 0 : -1;
}
