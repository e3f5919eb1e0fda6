// The character, binary, blob and long-text converters (see conv_text.h).
#include "sqlgate/convert/conv_text.h"

#include "basekit/codepage.h"
#include "basekit/unicode.h"
#include "sqlgate/convert/conv_internal.h"
#include "sqlgate/engine/query.h"

#include <stdint.h>
#include <string.h>

using namespace conv;

namespace {

constexpr const char* kSource = "sqlgate/convert/conv_text";

enum class Form { ansi, utf8, wide };

int32_t unit_size(Form f) { return f == Form::wide ? 2 : 1; }
// The most units one character takes in the form.
int32_t widest(Form f) { return f == Form::utf8 ? 3 : 1; }

bool all_ascii(const char* s, int32_t n) {
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, s + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

// UTF-16 into a destination that need not be aligned.
int32_t to_utf16(void* dst, int32_t capacity, const char* src, int32_t n, int32_t* consumed) {
    if ((reinterpret_cast<uintptr_t>(dst) & 1) == 0)
        return AD_EX_MAZOVIA_To_UTF16(static_cast<uint16_t*>(dst), capacity, src, n, consumed);
    uint16_t buffer[128];
    int32_t units = 0, taken = 0;
    while (units < capacity && taken < n) {
        const int32_t room = capacity - units < 128 ? capacity - units : 128;
        int32_t c = 0;
        const int32_t w = AD_EX_MAZOVIA_To_UTF16(buffer, room, src + taken, n - taken, &c);
        memcpy(static_cast<unsigned char*>(dst) + 2 * units, buffer, 2 * static_cast<size_t>(w));
        units += w;
        taken += c;
        if (c == 0)
            break;
    }
    *consumed = taken;
    return units;
}

// Converts whole characters into at most `capacity` units; the units written.
int32_t convert(Form f, void* dst, int32_t capacity, const char* src, int32_t n,
                int32_t* consumed) {
    *consumed = 0;
    if (capacity <= 0 || n <= 0)
        return 0;
    switch (f) {
    case Form::ansi:
        return AD_EX_MAZOVIA_To_Windows_1250(static_cast<char*>(dst), capacity, src, n, consumed);
    case Form::utf8:
        return AD_EX_MAZOVIA_To_UTF8(static_cast<char*>(dst), capacity, src, n, consumed);
    case Form::wide:
        break;
    }
    return to_utf16(dst, capacity, src, n, consumed);
}

// The units the text would take.
int32_t measure(Form f, const char* src, int32_t n) {
    if (n <= 0)
        return 0;
    switch (f) {
    case Form::ansi:
        return EX_MAZOVIA_To_Windows_1250(nullptr, src, n);
    case Form::utf8:
        return EX_MAZOVIA_To_UTF8(nullptr, src, n);
    case Form::wide:
        break;
    }
    return EX_MAZOVIA_To_UTF16(nullptr, src, n);
}

void terminate(Form f, void* dst, int32_t units) {
    if (f == Form::wide)
        put_unit(dst, units, 0);
    else
        static_cast<char*>(dst)[units] = '\0';
}

void copy_plain(Form f, void* dst, const char* src, int32_t n) {
    if (f == Form::wide)
        widen(dst, src, n);
    else
        memcpy(dst, src, static_cast<size_t>(n));
}

int32_t text_out(ConvRequest* r, Form f) {
    int32_t n = 0;
    const char* src = text_from(r, &n);
    const int32_t unit = unit_size(f);
    const int32_t length = r->destination_length;
    const int32_t capacity = length > 0 ? length / unit : 0;
    if (all_ascii(src, n)) {
        if (n < capacity) {
            copy_plain(f, r->destination, src, n);
            terminate(f, r->destination, n);
            r->written = (n + 1) * unit;
            return n * unit;
        }
        post(r->handle, kDiagTextCut, __LINE__, kSource);
        if (capacity > 0) {
            copy_plain(f, r->destination, src, capacity - 1);
            terminate(f, r->destination, capacity - 1);
            r->offset += capacity - 1;
            r->written = capacity * unit;
        } else {
            r->written = 0;
        }
        return (n * unit) | kConvMore;
    }
    int32_t units = 0, consumed = 0;
    if (capacity < 1) {
        r->written = 0;
    } else {
        units = convert(f, r->destination, capacity - 1, src, n, &consumed);
        terminate(f, r->destination, units);
        r->written = (units + 1) * unit;
    }
    if (consumed >= n)
        return units * unit;
    const int32_t rest = measure(f, src + consumed, n - consumed);
    // Text that cannot be converted (an invalid sequence) ends the value: nothing more could
    // ever be delivered, so a continued read would make no progress.
    if (rest == 0 || (capacity >= 1 && capacity - 1 - units >= widest(f)))
        return units * unit;
    post(r->handle, kDiagTextCut, __LINE__, kSource);
    r->offset += consumed;
    if (f == Form::utf8 && capacity >= 1) {
        memset(static_cast<char*>(r->destination) + units, 0,
               static_cast<size_t>(length - units));
        r->written = length;
    }
    return ((units + rest) * unit) | kConvMore;
}

// ---- blobs ----------------------------------------------------------------------------------

constexpr int32_t kBlobUnknown = 2147483646; // the offset once the total cannot be told
constexpr int32_t kNoTotalBits = 0x60000000;

BlobTransfer* blob_of(const ConvRequest* r) {
    return static_cast<BlobTransfer*>(const_cast<void*>(r->source));
}

void advance_blob(ConvRequest* r, int32_t by) {
    if (r->offset < kBlobUnknown)
        r->offset = by < kBlobUnknown - r->offset ? r->offset + by : kBlobUnknown;
}

int32_t blob_hex(ConvRequest* r, bool wide) {
    const int32_t length = r->destination_length;
    const int32_t room = wide ? (length < 3 ? 0 : (length - 2) / 4) : (length < 2 ? 0 : (length - 1) / 2);
    unsigned char* dest = static_cast<unsigned char*>(r->destination);
    unsigned char* raw = length > 0 ? dest + length - room : dest;
    const int32_t remained = QueryReadBlob(r->query, blob_of(r), raw, room);
    if (remained < 0)
        return kConvFailed;
    int32_t result;
    int32_t bytes;
    // A hexadecimal length beyond the result's length bits cannot be told either.
    const int64_t digits = int64_t{wide ? 4 : 2} * remained;
    if ((remained & kNoTotalBits) || digits > kConvLengthMask) {
        post(r->handle, kDiagTextCut, __LINE__, kSource);
        r->offset = kBlobUnknown;
        result = kConvNoTotal;
        bytes = room;
    } else {
        result = static_cast<int32_t>(digits);
        bytes = remained < room ? remained : room;
        if (remained > room) {
            post(r->handle, kDiagTextCut, __LINE__, kSource);
            advance_blob(r, room);
            result |= kConvMore;
        }
    }
    static const char kDigits[] = "0123456789abcdef";
    for (int32_t i = 0; i < bytes; ++i) {
        const unsigned char b = raw[i];
        if (wide) {
            put_unit(dest, 2 * i, static_cast<uint16_t>(kDigits[b >> 4]));
            put_unit(dest, 2 * i + 1, static_cast<uint16_t>(kDigits[b & 0x0F]));
        } else {
            dest[2 * i] = static_cast<unsigned char>(kDigits[b >> 4]);
            dest[2 * i + 1] = static_cast<unsigned char>(kDigits[b & 0x0F]);
        }
    }
    if (wide) {
        if (length >= 2) {
            put_unit(dest, 2 * bytes, 0);
            r->written = 4 * bytes + 2;
        } else {
            r->written = 0;
        }
    } else {
        if (length >= 1) {
            dest[2 * bytes] = 0;
            r->written = 2 * bytes + 1;
        } else {
            r->written = 0;
        }
    }
    return result;
}

// ---- long texts -----------------------------------------------------------------------------

struct MemoState {
    Form form;
    unsigned char* cursor;
    int32_t capacity; // units left for characters (the terminator's place is kept apart)
    int32_t units;    // units written
    int32_t piece;
    int32_t position;
    bool cut;
};

int32_t memo_piece(void* data, const char* piece, int32_t length) {
    auto* s = static_cast<MemoState*>(data);
    if (s->position >= length) {
        s->position = 0;
        ++s->piece;
        return 1;
    }
    int32_t consumed = 0;
    const int32_t w =
        convert(s->form, s->cursor, s->capacity, piece + s->position, length - s->position,
                &consumed);
    s->cursor += w * unit_size(s->form);
    s->capacity -= w;
    s->units += w;
    // The whole rest of the piece, or a stop with room for any character (text that cannot be
    // converted, which is left out): go on with the next piece.
    if (consumed == length - s->position || s->capacity >= widest(s->form)) {
        s->position = 0;
        ++s->piece;
        return 1;
    }
    s->position += consumed;
    s->cut = true;
    return 0;
}

int32_t memo_out(ConvRequest* r, Form f, QueryTextPieceFn callback) {
    const int32_t unit = unit_size(f);
    const int32_t length = r->destination_length;
    const int32_t capacity = f == Form::wide ? length / 2 - 1 : length - 1;
    if (capacity <= 0) {
        post(r->handle, kDiagTextCut, __LINE__, kSource);
        if (capacity == 0) {
            terminate(f, r->destination, 0);
            r->written = unit;
        } else {
            r->written = 0;
        }
        return kConvNoTotal;
    }
    int32_t memo;
    memcpy(&memo, r->source, sizeof memo);
    const int32_t offset = r->offset > 0 ? r->offset : 0;
    MemoState s{f, static_cast<unsigned char*>(r->destination), capacity, 0, offset / 1024,
                offset % 1024, false};
    if (QueryReadText(r->query, memo, s.piece, callback, &s) != 0)
        return kConvFailed;
    if (!s.cut) {
        terminate(f, r->destination, s.units);
        r->written = (s.units + 1) * unit;
        return s.units * unit;
    }
    if (f == Form::utf8) {
        memset(s.cursor, 0, static_cast<size_t>(length - s.units));
        r->written = length;
    } else {
        terminate(f, r->destination, s.units);
        r->written = (s.units + 1) * unit;
    }
    post(r->handle, kDiagTextCut, __LINE__, kSource);
    if (s.position < 1024 && s.piece < 4194304) {
        r->offset = s.piece * 1024 + s.position;
        return kConvNoTotal;
    }
    post(r->handle, kDiagInternal, __LINE__, kSource);
    return kConvFailed;
}

} // namespace

int32_t TextToChar(ConvRequest* r) noexcept { return text_out(r, Form::ansi); }
int32_t TextToCharUtf8(ConvRequest* r) noexcept { return text_out(r, Form::utf8); }
int32_t TextToWChar(ConvRequest* r) noexcept { return text_out(r, Form::wide); }

int32_t TextToBinary(ConvRequest* r) noexcept {
    int32_t n = 0;
    const char* src = text_from(r, &n);
    const int32_t length = r->destination_length;
    if (length < n) {
        if (length > 0) {
            memcpy(r->destination, src, static_cast<size_t>(length));
            r->offset += length;
            r->written = length;
        } else {
            r->written = 0;
        }
        post(r->handle, kDiagTextCut, __LINE__, kSource);
        return n | kConvMore;
    }
    memcpy(r->destination, src, static_cast<size_t>(n));
    r->written = n;
    return n;
}

int32_t BlobToBinary(ConvRequest* r) noexcept {
    const int32_t length = r->destination_length > 0 ? r->destination_length : 0;
    const int32_t remained = QueryReadBlob(r->query, blob_of(r), r->destination, length);
    if (remained < 0)
        return kConvFailed;
    if (remained & kNoTotalBits) {
        post(r->handle, kDiagTextCut, __LINE__, kSource);
        r->offset = kBlobUnknown;
        r->written = length;
        return kConvNoTotal;
    }
    if (remained <= length) {
        r->written = remained;
        return remained;
    }
    post(r->handle, kDiagTextCut, __LINE__, kSource);
    advance_blob(r, length);
    r->written = length;
    return remained | kConvMore;
}

int32_t BlobToHexChar(ConvRequest* r) noexcept { return blob_hex(r, false); }
int32_t BlobToHexWChar(ConvRequest* r) noexcept { return blob_hex(r, true); }

int32_t MemoPieceAnsi(void* data, const char* piece, int32_t length) noexcept {
    return memo_piece(data, piece, length);
}
int32_t MemoPieceUtf8(void* data, const char* piece, int32_t length) noexcept {
    return memo_piece(data, piece, length);
}
int32_t MemoPieceWide(void* data, const char* piece, int32_t length) noexcept {
    return memo_piece(data, piece, length);
}

int32_t MemoToChar(ConvRequest* r) noexcept { return memo_out(r, Form::ansi, MemoPieceAnsi); }
int32_t MemoToCharUtf8(ConvRequest* r) noexcept {
    return memo_out(r, Form::utf8, MemoPieceUtf8);
}
int32_t MemoToWChar(ConvRequest* r) noexcept { return memo_out(r, Form::wide, MemoPieceWide); }
