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

// Elements compared through pointers.  Width is a compile-time constant for the usual record
// sizes and 0 for "as the context says".
template <size_t Width> class PointerElements {
  public:
    PointerElements(SortCntx* cntx, void* base)
        : cntx_(cntx), base_(static_cast<char*>(base)), width_(Width ? Width : cntx->width) {}

    int compare(ptrdiff_t i, ptrdiff_t j) const { return cntx_->compare(cntx_, at(i), at(j)); }
    void swap(ptrdiff_t i, ptrdiff_t j) const { swap_bytes(at(i), at(j), width()); }

  private:
    size_t width() const { return Width ? Width : width_; }
    char* at(ptrdiff_t i) const { return base_ + static_cast<size_t>(i) * width(); }

    SortCntx* cntx_;
    char* base_;
    size_t width_;
};

template <class T> class ValueElements {
  public:
    ValueElements(ValueSortCntx* cntx, T* base) : cntx_(cntx), base_(base) {}

    int compare(ptrdiff_t i, ptrdiff_t j) const {
        return cntx_->compare(cntx_, uint64_t{base_[i]}, uint64_t{base_[j]});
    }
    void swap(ptrdiff_t i, ptrdiff_t j) const {
        T t = base_[i];
        base_[i] = base_[j];
        base_[j] = t;
    }

  private:
    ValueSortCntx* cntx_;
    T* base_;
};

// ---- vcqsort: quicksort over an explicit stack of pending ranges ----

// Ranges this short are finished by selection sort.
constexpr ptrdiff_t kSelectionSortMax = 8;
// The larger part of each split is the one set aside, so every pending range is at most half
// of the one below it; with ranges of more than 8 elements, 62 cover any 64-bit count.
constexpr int kPendingRanges = 62;

template <class E> void selection_sort(const E& e, ptrdiff_t lo, ptrdiff_t hi) {
    for (; hi > lo; --hi) {
        ptrdiff_t max = lo;
        for (ptrdiff_t p = lo + 1; p <= hi; ++p)
            if (e.compare(p, max) > 0)
                max = p;
        if (max != hi)
            e.swap(max, hi);
    }
}

template <class E> void vc_sort(const E& e, uint64_t count) {
    if (count < 2)
        return;
    struct Range {
        ptrdiff_t lo, hi;
    } pending[kPendingRanges];
    int depth = 0;
    ptrdiff_t lo = 0;
    ptrdiff_t hi = static_cast<ptrdiff_t>(count - 1);

    for (;;) {
        ptrdiff_t size = hi - lo + 1;
        if (size <= kSelectionSortMax) {
            selection_sort(e, lo, hi);
        } else {
            // Median of three; the pivot stays at mid, and mid follows it when it moves.
            ptrdiff_t mid = lo + size / 2;
            if (e.compare(lo, mid) > 0)
                e.swap(lo, mid);
            if (e.compare(lo, hi) > 0)
                e.swap(lo, hi);
            if (e.compare(mid, hi) > 0)
                e.swap(mid, hi);

            ptrdiff_t loguy = lo, higuy = hi;
            for (;;) {
                if (mid > loguy) {
                    do
                        ++loguy;
                    while (loguy < mid && e.compare(loguy, mid) <= 0);
                }
                if (mid <= loguy) {
                    do
                        ++loguy;
                    while (loguy <= hi && e.compare(loguy, mid) <= 0);
                }
                do
                    --higuy;
                while (higuy > mid && e.compare(higuy, mid) > 0);
                if (higuy < loguy)
                    break;
                e.swap(loguy, higuy);
                if (mid == higuy)
                    mid = loguy;
            }

            // Leave out the run of elements equal to the pivot that ends the lower part.
            ++higuy;
            if (mid < higuy) {
                do
                    --higuy;
                while (higuy > mid && e.compare(higuy, mid) == 0);
            }
            if (mid >= higuy) {
                do
                    --higuy;
                while (higuy > lo && e.compare(higuy, mid) == 0);
            }

            // Set the larger part aside and go on with the smaller one.
            if (higuy - lo < hi - loguy) {
                if (loguy < hi)
                    pending[depth++] = {loguy, hi};
                if (lo < higuy) {
                    hi = higuy;
                    continue;
                }
            } else {
                if (lo < higuy)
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

template <class E> void q_sort(const E& e, ptrdiff_t first, ptrdiff_t count) {
    while (count > 2) {
        ptrdiff_t mid = first + count / 2;
        ptrdiff_t last = first + count - 1;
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
        ptrdiff_t eq = first + 1, left = first + 1, right = last;
        for (;;) {
            int c;
            while ((c = e.compare(left, first)) <= 0) {
                if (c == 0) {
                    if (left != eq)
                        e.swap(left, eq);
                    ++eq;
                }
                if (left >= right)
                    goto partitioned;
                ++left;
            }
            if (left >= right)
                goto partitioned;
            for (;;) {
                int r = e.compare(first, right);
                if (r < 0) {
                    if (--right <= left)
                        goto partitioned;
                    continue;
                }
                e.swap(left, right);
                if (r > 0) {
                    ++left;
                    --right;
                }
                break;
            }
            if (left >= right)
                goto partitioned;
        }
    partitioned:
        if (e.compare(left, first) <= 0)
            ++left;
        // Move the equal block between the smaller and the greater elements.
        for (ptrdiff_t i = first, j = left - 1; i < eq && j >= eq; ++i, --j)
            e.swap(i, j);

        ptrdiff_t less = left - eq;
        ptrdiff_t greater = first + count - left;
        if (greater < less) {
            q_sort(e, left, greater);
            count = less;
        } else {
            q_sort(e, first, less);
            first = left;
            count = greater;
        }
    }
    if (count == 2 && e.compare(first, first + 1) > 0)
        e.swap(first, first + 1);
}

template <template <class> class Run, class... Args>
void sort_records(SortCntx* cntx, void* array, Args... args) {
    if (cntx->width == 0)
        return; // all elements are the same empty record
    switch (cntx->width) {
    case 4: Run<PointerElements<4>>::go(PointerElements<4>(cntx, array), args...); break;
    case 8: Run<PointerElements<8>>::go(PointerElements<8>(cntx, array), args...); break;
    case 16: Run<PointerElements<16>>::go(PointerElements<16>(cntx, array), args...); break;
    default: Run<PointerElements<0>>::go(PointerElements<0>(cntx, array), args...); break;
    }
}

template <class E> struct RunVc {
    static void go(const E& e, uint64_t count) { vc_sort(e, count); }
};
template <class E> struct RunQ {
    static void go(const E& e, uint32_t count) { q_sort(e, 0, count); }
};

// ---- binary search ----

// The search over any element view: key_vs(i) compares the key with element i.  Returns
// whether the key was found; `index` is the first equal element or the insertion index.
template <class KeyVs> bool search(uint32_t count, KeyVs key_vs, uint32_t& index) {
    index = 0;
    if (count == 0)
        return false;
    int c = key_vs(0);
    if (c <= 0)
        return c == 0;
    if (count == 1) {
        index = 1;
        return false;
    }
    uint32_t lo = 0, hi = count - 1;
    bool found = false;
    while (lo + 1 < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        c = key_vs(mid);
        if (c <= 0) {
            hi = mid;
            found |= c == 0;
        } else {
            lo = mid;
        }
    }
    index = hi;
    if (found)
        return true;
    // Unless hi is still the last element, it was moved to an element greater than the key.
    if (hi != count - 1)
        return false;
    c = key_vs(hi);
    if (c > 0)
        index = count;
    return c == 0;
}

constexpr uint32_t kNotFound = 0xFFFFFFFF;

} // namespace

void vcqsort_s0(SortCntx* cntx, void* array, uint64_t count) {
    sort_records<RunVc>(cntx, array, count);
}
void vcqsort_s1(ValueSortCntx* cntx, uint8_t* array, uint64_t count) {
    vc_sort(ValueElements<uint8_t>(cntx, array), count);
}
void vcqsort_s2(ValueSortCntx* cntx, uint16_t* array, uint64_t count) {
    vc_sort(ValueElements<uint16_t>(cntx, array), count);
}
void vcqsort_s4(ValueSortCntx* cntx, uint32_t* array, uint64_t count) {
    vc_sort(ValueElements<uint32_t>(cntx, array), count);
}

void QSort(SortCntx* cntx, void* array, uint32_t count) {
    sort_records<RunQ>(cntx, array, count);
}
void QSortB(ValueSortCntx* cntx, uint8_t* array, uint32_t count) {
    q_sort(ValueElements<uint8_t>(cntx, array), 0, count);
}
void QSortW2(ValueSortCntx* cntx, uint16_t* array, uint32_t count) {
    q_sort(ValueElements<uint16_t>(cntx, array), 0, count);
}
void QSortW4(ValueSortCntx* cntx, uint32_t* array, uint32_t count) {
    q_sort(ValueElements<uint32_t>(cntx, array), 0, count);
}

void* _BSearch(const void* key, const void* array, uint32_t count, uint32_t width,
               BSearchCompareFunc compare, uint32_t* index) {
    const char* base = static_cast<const char*>(array);
    uint32_t at;
    bool found = search(
        count, [&](uint32_t i) { return compare(key, base + size_t{i} * width); }, at);
    if (index)
        *index = at;
    return found ? const_cast<char*>(base + size_t{at} * width) : nullptr;
}

uint32_t BSearchEx(const void* key, uint64_t base, uint32_t count, uint32_t width,
                   BSearchExCompareFunc compare, uint32_t* index) {
    uint32_t at;
    bool found = search(
        count, [&](uint32_t i) { return compare(key, base + uint64_t{width} * i); }, at);
    if (index)
        *index = at;
    return found ? at : kNotFound;
}

void* BInsert(const void* element, void* array, uint32_t* count, uint32_t width,
              BSearchCompareFunc compare, uint32_t index) {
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
