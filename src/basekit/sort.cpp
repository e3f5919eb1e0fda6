// The two sort families and the binary search.  Each sort is written once as a template over
// an element view: the pointer view hands element addresses to the comparison and exchanges
// `width` bytes (with the common widths known at compile time), the value views hand over the
// values themselves.  Positions are element indices, signed where a cursor may step one
// element before the start of a range.
#include "basekit/sort.h"

#include <cstddef>
#include <cstring>

namespace {

// Exchanges n bytes in place, a word at a time, without a buffer of an element's size.
inline void swap_bytes(char* a, char* b, size_t n) {
    for (; n >= 8; n -= 8, a += 8, b += 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        std::memcpy(a, &y, 8);
        std::memcpy(b, &x, 8);
    }
    if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(a, &y, 4);
        std::memcpy(b, &x, 4);
        a += 4;
        b += 4;
        n -= 4;
    }
    for (; n > 0; --n, ++a, ++b) {
        char t = *a;
        *a = *b;
        *b = t;
    }
}

// Positions in the array are addresses held as integers: the vcqsort cursors may step one
// element before the start of a range, which a pointer may not.
using Pos = uintptr_t;

inline char* at(Pos p) { return reinterpret_cast<char*>(p); }

// Elements compared through pointers.  Width is a compile-time constant for the usual record
// sizes and 0 for "as the context says".  Views are small and passed by value, so that their
// fields stay in registers across the comparison calls.
template <size_t Width> class PointerElements {
  public:
    explicit PointerElements(SortCntx* cntx)
        : cntx_(cntx), compare_(cntx->compare), width_(Width ? Width : cntx->width) {}

    size_t width() const { return Width ? Width : width_; }
    int compare(Pos a, Pos b) const { return compare_(cntx_, at(a), at(b)); }
    void swap(Pos a, Pos b) const { swap_bytes(at(a), at(b), width()); }

  private:
    SortCntx* cntx_;
    SortCompareFunc compare_;
    size_t width_;
};

template <class T> class ValueElements {
  public:
    explicit ValueElements(ValueSortCntx* cntx) : cntx_(cntx), compare_(cntx->compare) {}

    static constexpr size_t width() { return sizeof(T); }
    int compare(Pos a, Pos b) const {
        return compare_(cntx_, uint64_t{*reinterpret_cast<const T*>(a)},
                        uint64_t{*reinterpret_cast<const T*>(b)});
    }
    void swap(Pos a, Pos b) const {
        T* x = reinterpret_cast<T*>(a);
        T* y = reinterpret_cast<T*>(b);
        T t = *x;
        *x = *y;
        *y = t;
    }

  private:
    ValueSortCntx* cntx_;
    ValueSortCompareFunc compare_;
};

// ---- vcqsort: quicksort over an explicit stack of pending ranges ----

// Ranges this short are finished by selection sort.
constexpr uint64_t kSelectionSortMax = 8;
// The larger part of each split is the one set aside, so every pending range is at most half
// of the one below it; with ranges of more than 8 elements, 62 cover any 64-bit count.
constexpr int kPendingRanges = 62;

template <class E> void selection_sort(E e, Pos lo, Pos hi) {
    const size_t w = e.width();
    for (; hi > lo; hi -= w) {
        Pos max = lo;
        for (Pos p = lo + w; p <= hi; p += w)
            if (e.compare(p, max) > 0)
                max = p;
        if (max != hi)
            e.swap(max, hi);
    }
}

template <class E> void vc_sort(E e, void* array, uint64_t count) {
    if (count < 2)
        return;
    const size_t w = e.width();
    struct Range {
        Pos lo, hi;
    } pending[kPendingRanges];
    int depth = 0;
    Pos lo = reinterpret_cast<Pos>(array);
    Pos hi = lo + (count - 1) * w;

    for (;;) {
        uint64_t size = (hi - lo) / w + 1;
        if (size <= kSelectionSortMax) {
            selection_sort(e, lo, hi);
        } else {
            // Median of three; the pivot stays at mid, and mid follows it when it moves.
            Pos mid = lo + size / 2 * w;
            if (e.compare(lo, mid) > 0)
                e.swap(lo, mid);
            if (e.compare(lo, hi) > 0)
                e.swap(lo, hi);
            if (e.compare(mid, hi) > 0)
                e.swap(mid, hi);

            Pos loguy = lo, higuy = hi;
            for (;;) {
                if (mid > loguy) {
                    do
                        loguy += w;
                    while (loguy < mid && e.compare(loguy, mid) <= 0);
                }
                if (mid <= loguy) {
                    do
                        loguy += w;
                    while (loguy <= hi && e.compare(loguy, mid) <= 0);
                }
                do
                    higuy -= w;
                while (higuy > mid && e.compare(higuy, mid) > 0);
                if (higuy < loguy)
                    break;
                e.swap(loguy, higuy);
                if (mid == higuy)
                    mid = loguy;
            }

            // Leave out the run of elements equal to the pivot that ends the lower part.
            higuy += w;
            if (mid < higuy) {
                do
                    higuy -= w;
                while (higuy > mid && e.compare(higuy, mid) == 0);
            }
            if (mid >= higuy) {
                do
                    higuy -= w;
                while (higuy > lo && e.compare(higuy, mid) == 0);
            }

            // Set the larger part aside and go on with the smaller one.  higuy may lie one
            // element before lo (an empty lower part), so the lengths are signed.
            auto lower = static_cast<ptrdiff_t>(higuy - lo);
            auto upper = static_cast<ptrdiff_t>(hi - loguy);
            if (lower < upper) {
                if (loguy < hi)
                    pending[depth++] = {loguy, hi};
                if (lower > 0) {
                    hi = higuy;
                    continue;
                }
            } else {
                if (lower > 0)
                    pending[depth++] = {lo, higuy};
                if (loguy < hi) {
                    lo = loguy;
                    continue;
                }
            }
        }
        if (depth == 0)
            return;
        --depth;
        lo = pending[depth].lo;
        hi = pending[depth].hi;
    }
}

// ---- QSort: three-way quicksort, recursing into the smaller part ----

template <class E> void q_sort(E e, Pos first, uint64_t count) {
    const size_t w = e.width();
    while (count > 2) {
        Pos mid = first + count / 2 * w;
        Pos last = first + (count - 1) * w;
        if (e.compare(mid, last) > 0)
            e.swap(mid, last);
        if (e.compare(mid, first) > 0)
            e.swap(mid, first);
        else if (e.compare(first, last) > 0)
            e.swap(first, last);
        // The median of the three is at first now: it is the pivot.
        if (count == 3) {
            e.swap(first, mid);
            return;
        }

        // Elements equal to the pivot gather at the front, from first + 1 up to eq.
        Pos eq = first + w, left = first + w, right = last;
        for (;;) {
            int c;
            while ((c = e.compare(left, first)) <= 0) {
                if (c == 0) {
                    if (left != eq)
                        e.swap(left, eq);
                    eq += w;
                }
                if (left >= right)
                    goto partitioned;
                left += w;
            }
            if (left >= right)
                goto partitioned;
            for (;;) {
                int r = e.compare(first, right);
                if (r < 0) {
                    right -= w;
                    if (right <= left)
                        goto partitioned;
                    continue;
                }
                e.swap(left, right);
                if (r > 0) {
                    left += w;
                    right -= w;
                }
                break;
            }
            if (left >= right)
                goto partitioned;
        }
    partitioned:
        if (e.compare(left, first) <= 0)
            left += w;
        // Move the equal block between the smaller and the greater elements.
        for (Pos i = first, j = left - w; i < eq && j >= eq; i += w, j -= w)
            e.swap(i, j);

        uint64_t less = (left - eq) / w;
        uint64_t greater = count - (left - first) / w;
        if (greater < less) {
            q_sort(e, left, greater);
            count = less;
        } else {
            q_sort(e, first, less);
            first = left;
            count = greater;
        }
    }
    if (count == 2 && e.compare(first, first + w) > 0)
        e.swap(first, first + w);
}

template <template <class> class Run, class... Args>
void sort_records(SortCntx* cntx, void* array, Args... args) {
    switch (cntx->width) {
    case 0: break; // every element is the same empty record
    case 4: Run<PointerElements<4>>::go(PointerElements<4>(cntx), array, args...); break;
    case 8: Run<PointerElements<8>>::go(PointerElements<8>(cntx), array, args...); break;
    case 16: Run<PointerElements<16>>::go(PointerElements<16>(cntx), array, args...); break;
    default: Run<PointerElements<0>>::go(PointerElements<0>(cntx), array, args...); break;
    }
}

template <class E> struct RunVc {
    static void go(E e, void* array, uint64_t count) { vc_sort(e, array, count); }
};
template <class E> struct RunQ {
    static void go(E e, void* array, uint32_t count) {
        q_sort(e, reinterpret_cast<Pos>(array), count);
    }
};

// ---- binary search ----
//
// Each step halves the range still in question, [lo, lo + n): every element before it sorts
// before the key, every element from its end on does not.  That end is always the element
// last compared as not before the key (or the end of the array), so when the range closes on
// it, whether it equals the key is known from that comparison: a hit costs no extra call.

// The search over elements known by number: key_vs(i) compares the key with element i.
// Returns whether the key was found; `index` is the first equal element or the insertion
// index.
template <class KeyVs> bool search(uint32_t count, KeyVs key_vs, uint32_t& index) {
    uint32_t lo = 0, n = count;
    int last = 1;
    while (n > 0) {
        uint32_t half = n / 2;
        int c = key_vs(lo + half);
        if (c > 0) {
            lo += half + 1;
            n -= half + 1;
        } else {
            last = c;
            n = half;
        }
    }
    index = lo;
    return last == 0;
}

// The same search over elements of a common size in memory, walking their addresses: with
// the width known at compile time the loop's values stay in registers across the calls.
// Returns the element found, or NULL.
template <size_t Width>
const char* search_memory(const void* key, const char* base, uint32_t count,
                          BSearchCompareFunc compare, uint32_t& index) {
    constexpr size_t w = Width;
    const char* lo = base;
    uint32_t n = count;
    int last = 1;
    while (n > 0) {
        uint32_t half = n / 2;
        int c = compare(key, lo + half * w);
        if (c > 0) {
            lo += (half + 1) * w;
            n -= half + 1;
        } else {
            last = c;
            n = half;
        }
    }
    index = static_cast<uint32_t>(static_cast<size_t>(lo - base) / w);
    return last == 0 ? lo : nullptr;
}

constexpr uint32_t kNotFound = 0xFFFFFFFF;

} // namespace

void vcqsort_s0(SortCntx* cntx, void* array, uint64_t count) noexcept {
    sort_records<RunVc>(cntx, array, count);
}
void vcqsort_s1(ValueSortCntx* cntx, uint8_t* array, uint64_t count) noexcept {
    vc_sort(ValueElements<uint8_t>(cntx), array, count);
}
void vcqsort_s2(ValueSortCntx* cntx, uint16_t* array, uint64_t count) noexcept {
    vc_sort(ValueElements<uint16_t>(cntx), array, count);
}
void vcqsort_s4(ValueSortCntx* cntx, uint32_t* array, uint64_t count) noexcept {
    vc_sort(ValueElements<uint32_t>(cntx), array, count);
}

void QSort(SortCntx* cntx, void* array, uint32_t count) noexcept {
    sort_records<RunQ>(cntx, array, count);
}
void QSortB(ValueSortCntx* cntx, uint8_t* array, uint32_t count) noexcept {
    q_sort(ValueElements<uint8_t>(cntx), reinterpret_cast<Pos>(array), count);
}
void QSortW2(ValueSortCntx* cntx, uint16_t* array, uint32_t count) noexcept {
    q_sort(ValueElements<uint16_t>(cntx), reinterpret_cast<Pos>(array), count);
}
void QSortW4(ValueSortCntx* cntx, uint32_t* array, uint32_t count) noexcept {
    q_sort(ValueElements<uint32_t>(cntx), reinterpret_cast<Pos>(array), count);
}

void* _BSearch(const void* key, const void* array, uint32_t count, uint32_t width,
               BSearchCompareFunc compare, uint32_t* index) noexcept {
    const char* base = static_cast<const char*>(array);
    const char* hit;
    uint32_t at;
    switch (width) {
    case 4: hit = search_memory<4>(key, base, count, compare, at); break;
    case 8: hit = search_memory<8>(key, base, count, compare, at); break;
    default: {
        bool found = search(
            count, [=](uint32_t i) { return compare(key, base + size_t{i} * width); }, at);
        hit = found ? base + size_t{at} * width : nullptr;
        break;
    }
    }
    if (index)
        *index = at;
    return const_cast<char*>(hit);
}

uint32_t BSearchEx(const void* key, uint64_t base, uint32_t count, uint32_t width,
                   BSearchExCompareFunc compare, uint32_t* index) noexcept {
    uint32_t at;
    bool found = search(
        count, [=](uint32_t i) { return compare(key, base + uint64_t{width} * i); }, at);
    if (index)
        *index = at;
    return found ? at : kNotFound;
}

void* BInsert(const void* element, void* array, uint32_t* count, uint32_t width,
              BSearchCompareFunc compare, uint32_t index) noexcept {
    uint32_t n = *count;
    if (index == kNotFound)
        _BSearch(element, array, n, width, compare, &index);
    if (index > n)
        index = n; // past the end: append rather than leave a gap of unset elements
    char* slot = static_cast<char*>(array) + size_t{index} * width;
    char* end = static_cast<char*>(array) + size_t{n} * width;
    const char* src = static_cast<const char*>(element);
    if (index < n) {
        std::memmove(slot + width, slot, static_cast<size_t>(end - slot));
        // A new element taken from the part just moved has moved with it.
        auto s = reinterpret_cast<uintptr_t>(src);
        if (s >= reinterpret_cast<uintptr_t>(slot) && s < reinterpret_cast<uintptr_t>(end))
            src += width;
    }
    std::memmove(slot, src, width);
    *count = n + 1;
    return slot;
}
