// The straight path of the generated builders: each builder lays out its own variant with these
// steps, inlined, and hands anything it does not build itself (every fault, a test hook, a
// buffer it could not have) to the builder engine, which then builds or reports it.  The
// straight path therefore never reports and never writes a caller's variable before the
// message is certain; what it builds is the engine's message byte for byte.  Internal to the
// catalogue.
#pragma once

#include <emmintrin.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "basekit/heap.h"
#include "termproto/msg_header.h"

namespace catalogue::fast {

// Set while a test hook of the engine is installed: the engine builds everything then.
extern std::atomic<bool> g_engine_only;

__extension__ typedef unsigned __int128 u128;

// The steps are inlined into each builder; under the address sanitizer the step that reads a
// text's blocks (which may reach past its NUL, never past its page) is left a call of its
// own, so that it alone goes unchecked.
#if defined(__SANITIZE_ADDRESS__)
#define ZC_STEP inline
#define ZC_TEXT_STEP [[gnu::no_sanitize_address]] inline
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZC_STEP inline
#define ZC_TEXT_STEP [[gnu::no_sanitize_address]] inline
#endif
#endif
#ifndef ZC_STEP
#define ZC_STEP [[gnu::always_inline]] inline
#define ZC_TEXT_STEP [[gnu::always_inline]] inline
#endif

// Test seam: long texts walked in groups of `width` bytes (256, 128, or 16 for single blocks;
// 0 for the widest the processor has); false when the processor lacks them.  Not for use
// while builders run.
bool select_text_groups(unsigned width) noexcept;

// The parts of the steps that are not inlined take the message by value, so that a builder
// keeps its running offset in a register.
// A text at `end` whose first 16 bytes, without a NUL, the caller has stored: the message
// offset of its NUL, or MSG_MAX_SIZE when it does not fit.
uint64_t text_rest(unsigned char* m, uint64_t end, const char* s) noexcept;
// A text whose first 16 bytes reach into another page, or at the end of the buffer: the
// same.
uint64_t text_edge(unsigned char* m, uint64_t end, const char* s) noexcept;
// A sized text at `end` (below MSG_MAX_SIZE); its capacity is the caller's size plus 1 or the
// room, when smaller.  Writes the bytes taken to *size and returns the new end.
// With `windows` the text is in the Windows code page and converted as it is copied.
uint64_t sized_text(unsigned char* m, uint64_t end, uint32_t* size, const char* s,
                    bool windows) noexcept;
// PFLAG_WINDOWS_CP: a text copied into the message becomes EX_MAZOVIA in place, byte for
// byte (the conversion maps no byte to a NUL, so its length stays).
void windows_to_zorva(unsigned char* text, uint64_t n) noexcept;

// Flags the straight path builds: those the engine accepts.
inline bool plain(int32_t pflags) noexcept {
    return (pflags & ~0x3E00) == 0 && !g_engine_only.load(std::memory_order_relaxed);
}

// A value of the caller's column: row i at the column's stride, from any address.
template <class T> ZC_STEP T at(const void* col, uint64_t stride, uint64_t i) noexcept {
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(col) + i * stride, sizeof v);
    return v;
}

struct Msg {
    unsigned char* m;
    uint64_t end;   // message offset of the first byte not yet laid out
    uint64_t fixed; // N
    bool windows;   // PFLAG_WINDOWS_CP

    ZC_STEP bool open(int32_t pflags, uint16_t number, bool reply, uint16_t n) noexcept {
        m = static_cast<unsigned char*>(Amalloc(MSG_BUFFER_SIZE));
        if (m == nullptr)
            return false;
        std::memset(m, 0, n);
        const uint32_t flags = ((pflags >> 3) & 0x0400) | ((pflags >> 7) & 0x0004) |
                               ((pflags >> 4) & 0x0180) | (reply ? FLAG_IS_RET_TYPE : 0);
        put<uint16_t>(0, number);
        put<uint16_t>(2, n);
        put<uint16_t>(4, static_cast<uint16_t>(flags));
        end = n;
        fixed = n;
        windows = (pflags & 0x0400) != 0;
        return true;
    }
    void* drop() noexcept {
        Afree(m);
        return nullptr;
    }
    ZC_STEP void* finish() noexcept {
        put<uint16_t>(2, static_cast<uint16_t>(end));
        return m;
    }

    template <class T> ZC_STEP void put(uint64_t at_off, T v) noexcept {
        std::memcpy(m + at_off, &v, sizeof v);
    }
    ZC_STEP void put_bool(uint64_t at_off, uint8_t v) noexcept { m[at_off] = v != 0; }

    // A by-value table: its entries at the next 4-aligned message offset, only counted here;
    // returns the message offset of the first entry.
    ZC_STEP uint64_t table(uint16_t slot, uint32_t count, uint16_t entry) noexcept {
        end = (end + 3) & ~uint64_t{3};
        put<uint16_t>(slot, static_cast<uint16_t>(end - fixed));
        put<uint16_t>(slot + 2, static_cast<uint16_t>(count));
        const uint64_t first = end;
        end += uint64_t{count} * entry;
        return first;
    }
    // Once every by-value table is counted: they fit, and their pads and entries are 0.
    ZC_STEP bool tables_fit() noexcept {
        if (end > MSG_MAX_SIZE)
            return false;
        std::memset(m + fixed, 0, end - fixed);
        return true;
    }

    // A column of values without a rule: each element copied with its width, at once when
    // the column is the whole of packed entries.  An empty column is not read.
    template <class T>
    ZC_STEP void column(uint64_t first, uint64_t entry, const void* col, uint64_t stride,
                        uint64_t count) noexcept {
        if (count == 0)
            return;
        if (entry == sizeof(T) && stride == sizeof(T)) {
            std::memcpy(m + first, col, count * sizeof(T));
            return;
        }
        for (uint64_t i = 0; i < count; ++i)
            put<T>(first + i * entry, at<T>(col, stride, i));
    }

    // A text at the end, its offset into the slot; false when it does not fit.  Its first
    // 16 bytes are read at once when they lie in the page of its first byte (which the text
    // reaches), else in aligned blocks; the block is stored whole: bytes past the NUL lie
    // beyond the message, where the next item is written over them.
    ZC_TEXT_STEP bool text(uint64_t slot, const char* s) noexcept {
        const uintptr_t p = reinterpret_cast<uintptr_t>(s);
        uint64_t z; // the message offset of the NUL
        if ((p & 4095) <= 4096 - 16 && end + 16 <= MSG_BUFFER_SIZE) [[likely]] {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m + end), v);
            const unsigned nul =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
            z = nul != 0 ? end + static_cast<unsigned>(__builtin_ctz(nul)) : text_rest(m, end, s);
        } else {
            z = text_edge(m, end, s);
        }
        if (z >= MSG_MAX_SIZE)
            return false;
        if (windows)
            windows_to_zorva(m + end, z - end);
        put<uint16_t>(slot, static_cast<uint16_t>(end - fixed));
        end = z + 1;
        return true;
    }

    // The count-in/out items, the last to be laid out.
    ZC_STEP bool sized_text_at(uint16_t slot, uint32_t* size, const char* s) noexcept {
        if (end >= MSG_MAX_SIZE)
            return false;
        put<uint16_t>(slot, static_cast<uint16_t>(end - fixed));
        end = sized_text(m, end, size, s, windows);
        return true;
    }
    // A sized byte array, cut to the room.
    ZC_STEP void sized_bytes(uint16_t slot, uint16_t len_slot, uint32_t* size, const void* data,
                             uint64_t stride) noexcept {
        const uint64_t room = end >= MSG_MAX_SIZE ? 0 : MSG_MAX_SIZE - end;
        const uint32_t wanted = *size;
        const uint64_t n = wanted > room ? room : wanted;
        put<uint16_t>(slot, static_cast<uint16_t>(end - fixed));
        put<uint16_t>(len_slot, static_cast<uint16_t>(n));
        const auto* src = static_cast<const unsigned char*>(data);
        if (n != 0 && stride == 1)
            std::memcpy(m + end, src, n);
        else
            for (uint64_t i = 0; i < n; ++i)
                m[end + i] = src[i * stride];
        end += n;
        if (n != wanted)
            *size = static_cast<uint32_t>(n);
    }
    // An in/out table's entries at the next 4-aligned offset, as many whole rows as the room
    // holds; false when not even the pad fits.  The rows go to `rows`, the first entry's
    // message offset to `first`; the caller writes the count back once the rows are filled.
    ZC_STEP bool inout_rows(uint16_t slot, uint16_t entry, uint32_t wanted, uint64_t& first,
                            uint32_t& rows) noexcept {
        while (end % 4 != 0)
            m[end++] = 0;
        if (end > MSG_MAX_SIZE)
            return false;
        const uint64_t room = MSG_MAX_SIZE - end;
        rows = uint64_t{wanted} * entry > room ? static_cast<uint32_t>(room / entry) : wanted;
        put<uint16_t>(slot, static_cast<uint16_t>(end - fixed));
        put<uint16_t>(slot + 2, static_cast<uint16_t>(rows));
        std::memset(m + end, 0, uint64_t{rows} * entry);
        first = end;
        end += uint64_t{rows} * entry;
        return true;
    }
};

} // namespace catalogue::fast
