// The per-file page cache: 16 KiB pages in a ring, most recently used first, with at most one
// page holding bytes not yet written; and the append path that adds staged bytes to the end
// of a file under its whole-file lock.
#include "streamer/streamer_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "filecore/filecore.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace streamer {
namespace {

constexpr int kAppendTries = 10;
constexpr auto kAppendWait = std::chrono::milliseconds(200);

void clear_ranges(Page* p) { p->validFrom = p->validTo = p->dirtyFrom = p->dirtyTo = -1; }

void unlink_page(Entry& e, Page* p) {
    if (p->next == p) {
        e.pages = nullptr;
    } else {
        p->previous->next = p->next;
        p->next->previous = p->previous;
        if (e.pages == p)
            e.pages = p->next;
    }
}

void push_front(Entry& e, Page* p) {
    if (!e.pages) {
        p->next = p->previous = p;
    } else {
        Page* head = e.pages;
        p->next = head;
        p->previous = head->previous;
        head->previous->next = p;
        head->previous = p;
    }
    e.pages = p;
}

void move_to_front(Entry& e, Page* p) {
    if (e.pages == p)
        return;
    unlink_page(e, p);
    push_front(e, p);
}

// Reads up to `want` bytes at `at` into `out`, looping over short answers; -1 on failure.
int seek_and_read(Entry& e, int8 at, unsigned char* out, int want) {
    int8 pos = at;
    // With the file's own position known to be the logical one, no seek is needed.
    const bool there = !(e.flags & kFlagSeekFirst) && e.position == at;
    if (e.kind == kLocal) {
        std::lock_guard<std::recursive_mutex> hold(library_lock());
        if (!there && BLseek8(e.fd(), &pos, 0) < 0)
            return -1;
        int got = 0;
        while (got < want) {
            int n = BRead(e.fd(), out + got, static_cast<unsigned>(want - got));
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            got += n;
        }
        return got;
    }
    if (!link().read || (!there && (!link().seek || link().seek(e.fd(), &pos, 0) < 0)))
        return -1;
    int got = 0;
    while (got < want) {
        int n = link().read(e.fd(), out + got, static_cast<unsigned>(want - got));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// Adds bytes to the end of a local file, holding its lock for the one seek and write.  Another
// holder of the lock (a handle here or a process elsewhere) is waited for a while, with the
// library lock released so that other handles go on meanwhile.
int append_at_end(Entry& e, const unsigned char* data, int count) {
    std::unique_lock<std::recursive_mutex> hold(library_lock());
    for (int tries = 1;; ++tries) {
        if (BLockfF(e.fd()) == 0)
            break;
        int err = errno;
        if (err != EACCES && err != EAGAIN) {
            SaveToLog(1, "b_io(%d) %d", 2427, err);
            errno = err;
            return -1;
        }
        if (tries == kAppendTries) {
            errno = err;
            return -1;
        }
        hold.unlock();
        std::this_thread::sleep_for(kAppendWait);
        hold.lock();
    }
    int8 end = 0;
    int written = -1;
    if (BLseek8(e.fd(), &end, 2) == 0)
        written = BWrite(e.fd(), data, static_cast<unsigned>(count));
    int err = errno;
    BUnlockfF(e.fd());
    if (written >= 0 && written != count)
        err = ENOSPC;
    errno = err;
    return written == count ? count : -1;
}

bool cached(const Entry& e, int8 start) {
    if (const Page* p = e.pages) {
        do {
            if (p->start == start)
                return true;
            p = p->next;
        } while (p != e.pages);
    }
    return false;
}

int invalid_position(Entry& e) {
    e.position = -1;
    return -1;
}

} // namespace

// The page that starts at `start`, at the front of the ring.
Page* find_page(Entry& e, int8 start) {
    if (start % kPageSize != 0) {
        refuse(2563);
        return nullptr;
    }
    if (Page* p = e.pages) {
        do {
            if (p->start == start) {
                move_to_front(e, p);
                return p;
            }
            p = p->next;
        } while (p != e.pages);
    }
    Page* p;
    if (e.pageCount < kMaxPages) {
        p = static_cast<Page*>(Amalloc(sizeof(Page)));
        if (!p) {
            refuse(2602, ENOMEM);
            return nullptr;
        }
        ++e.pageCount;
        push_front(e, p);
    } else {
        p = e.pages->previous;
        if (p == e.dirtyPage && flush_dirty(e, false) < 0) {
            SaveToLog(1, "b_io(%d)", 2637);
            return nullptr;
        }
        move_to_front(e, p);
    }
    p->start = start;
    clear_ranges(p);
    return p;
}

// Fills the page from the file: all of it when its data does not start at 0, else the rest.
int load_page(Entry& e, Page* p) {
    if (e.dirtyPage && flush_dirty(e, false) < 0) {
        SaveToLog(1, "b_io(%d)", 2666);
        return -1;
    }
    if (p->validFrom != 0) {
        int n = seek_and_read(e, p->start, p->data, kPageSize);
        if (n < 0)
            return -1;
        p->validFrom = 0;
        p->validTo = static_cast<int16_t>(n);
    } else if (p->validTo < kPageSize) {
        int n =
            seek_and_read(e, p->start + p->validTo, p->data + p->validTo, kPageSize - p->validTo);
        if (n < 0)
            return -1;
        p->validTo = static_cast<int16_t>(p->validTo + n);
    }
    p->dirtyFrom = p->dirtyTo = -1;
    e.flags |= kFlagSeekFirst;
    return 0;
}

int flush_dirty(Entry& e, bool commit) {
    Page* p = e.dirtyPage;
    if (!p)
        return 0;
    if (p->dirtyFrom < 0) {
        e.dirtyPage = nullptr;
        return 0;
    }
    if (p->validFrom < 0 || p->validFrom >= kPageSize || p->validTo < 1 || p->validTo > kPageSize)
        return refuse(2298);
    if (p->validFrom > p->dirtyFrom || p->dirtyTo > p->validTo || p->dirtyFrom >= p->dirtyTo)
        return refuse(2305);
    const int count = p->dirtyTo - p->dirtyFrom;
    const unsigned char* bytes = p->data + p->dirtyFrom;
    int8 at = p->start + p->dirtyFrom;
    int written;
    if (e.flags & kFlagAppend) {
        written = append_at_end(e, bytes, count);
    } else if (e.kind == kLocal) {
        std::lock_guard<std::recursive_mutex> hold(library_lock());
        written = 0;
        if ((e.flags & kFlagSeekFirst) || e.position != at)
            written = BLseek8(e.fd(), &at, 0);
        e.flags |= kFlagSeekFirst;
        if (written == 0)
            written = BWrite(e.fd(), bytes, static_cast<unsigned>(count));
    } else {
        int8 where = (!(e.flags & kFlagSeekFirst) && e.position == at) ? -1 : at;
        e.flags |= kFlagSeekFirst;
        written = link().writeAt
                      ? link().writeAt(e.fd(), bytes, static_cast<unsigned>(count), &where)
                      : (errno = ENOSYS, -1);
        if (written == count && commit && link().commit)
            link().commit(e.fd());
    }
    if (written != count) {
        if (written >= 0)
            errno = ENOSPC;
        return -1;
    }
    if (!(e.flags & kFlagAppend) && e.position == p->start + p->dirtyTo)
        e.flags &= ~kFlagSeekFirst;
    p->dirtyFrom = p->dirtyTo = -1;
    e.dirtyPage = nullptr;
    return 0;
}

void drop_pages(Entry& e) {
    while (Page* p = e.pages) {
        unlink_page(e, p);
        Afree(p);
    }
    e.pageCount = 0;
    e.dirtyPage = nullptr;
}

void invalidate_pages_from(Entry& e, int8 start) {
    if (Page* p = e.pages) {
        do {
            if (p->start >= start && p != e.dirtyPage)
                clear_ranges(p);
            p = p->next;
        } while (p != e.pages);
    }
}

int read_bytes(Entry& e, unsigned char* out, int want) {
    if (e.position < 0)
        return refuse(1598);
    int got = 0;
    while (want > 0) {
        const int8 pos = e.position;
        const int8 start = pos & ~int8{kPageSize - 1};
        const int off = static_cast<int>(pos - start);
        if (e.dirtyPage && e.dirtyPage->start != start && flush_dirty(e, false) < 0)
            return invalid_position(e);
        Page* front = e.pages;
        if (front && front->start == start && front->validFrom == 0 && off < front->validTo &&
            (front->validTo == kPageSize || off + want <= front->validTo)) {
            // The common case of sequential reading: the page in front holds the bytes.
            const int n = std::min(front->validTo - off, want);
            std::memcpy(out + got, front->data + off, static_cast<std::size_t>(n));
            got += n;
            want -= n;
            e.position += n;
            if (front->validTo != kPageSize)
                break;
            continue;
        }
        if (off == 0 && want >= kPageSize && !cached(e, start)) {
            // Whole pages that the cache does not hold go straight to the caller, in one
            // request of whole pages up to the next cached one.
            int pages = 1;
            while (pages < want / kPageSize && !cached(e, start + int8{pages} * kPageSize))
                ++pages;
            const int n = seek_and_read(e, start, out + got, pages * kPageSize);
            if (n < 0)
                return invalid_position(e);
            e.flags &= ~kFlagSeekFirst; // the file's own position is the logical one again
            got += n;
            want -= n;
            e.position += n;
            if (n < pages * kPageSize)
                break;
            continue;
        }
        Page* p = find_page(e, start);
        if (!p)
            return invalid_position(e);
        if (p->validFrom != 0 || p->validTo <= off ||
            (p->validTo < kPageSize && p->validTo < off + want)) {
            if (load_page(e, p) < 0)
                return invalid_position(e);
        }
        if (p->validFrom != 0 || (p->validTo < kPageSize && off >= p->validTo))
            break;
        const int n = std::min(p->validTo - off, want);
        if (n <= 0)
            break;
        std::memcpy(out + got, p->data + off, static_cast<std::size_t>(n));
        got += n;
        want -= n;
        e.position += n;
        if (p->validTo != kPageSize)
            break;
    }
    return got;
}

int write_bytes(Entry& e, const char* data, int count) {
    if (count == 0)
        return 0;
    if (e.flags & kFlagAppend) {
        if (!data || count < 0)
            return refuse(3054);
        if (e.position < 0)
            return refuse(3060);
        Page* d = e.dirtyPage;
        if (d && d->dirtyTo >= 0 && count <= kPageSize - d->dirtyTo) {
            std::memcpy(d->data + d->dirtyTo, data, static_cast<std::size_t>(count));
            d->dirtyTo = static_cast<int16_t>(d->dirtyTo + count);
            d->validTo = d->dirtyTo;
            return count;
        }
        if (flush_dirty(e, false) < 0)
            return -1;
        if (count > kPageSize - 1)
            return append_at_end(e, reinterpret_cast<const unsigned char*>(data), count);
        Page* p = find_page(e, 0);
        if (!p)
            return -1;
        std::memcpy(p->data, data, static_cast<std::size_t>(count));
        p->validFrom = p->dirtyFrom = 0;
        p->validTo = p->dirtyTo = static_cast<int16_t>(count);
        e.dirtyPage = p;
        return count;
    }
    if (!data || count < 0)
        return refuse(2880);
    if (e.position < 0)
        return refuse(2888);
    int8 pos = e.position;
    int done = 0;
    while (done < count) {
        const int8 start = pos - pos % kPageSize;
        const int off = static_cast<int>(pos - start);
        const int n = std::min(kPageSize - off, count - done);
        if (n <= 0)
            return refuse(2545);
        Page* p = find_page(e, start);
        if (!p)
            return -1;
        if (e.dirtyPage != p && flush_dirty(e, false) < 0)
            return -1;
        // Bytes that would leave a gap to the page's data: the gap was never read, so the
        // page keeps only the new bytes and a later read loads the rest from the file.
        if (p->validFrom >= 0 && (off > p->validTo || off + n < p->validFrom)) {
            if (e.dirtyPage == p && flush_dirty(e, false) < 0)
                return -1;
            clear_ranges(p);
        }
        std::memcpy(p->data + off, data + done, static_cast<std::size_t>(n));
        const int16_t from = static_cast<int16_t>(off), to = static_cast<int16_t>(off + n);
        if (p->validFrom < 0) {
            p->validFrom = from;
            p->validTo = to;
        } else {
            p->validFrom = std::min(p->validFrom, from);
            p->validTo = std::max(p->validTo, to);
        }
        if (p->dirtyFrom < 0) {
            p->dirtyFrom = from;
            p->dirtyTo = to;
        } else {
            p->dirtyFrom = std::min(p->dirtyFrom, from);
            p->dirtyTo = std::max(p->dirtyTo, to);
        }
        e.dirtyPage = p;
        pos += n;
        done += n;
    }
    e.position = pos;
    e.flags |= kFlagSeekFirst;
    return count;
}

int write_text(Entry& e, const char* data, int count) {
    if (!(e.flags & kFlagUtf8) || count <= 0 || !data)
        return write_bytes(e, data, count);
    const int32_t need = EX_MAZOVIA_To_UTF8(nullptr, data, count);
    char* utf8 = static_cast<char*>(Amalloc(static_cast<uint64_t>(need > 0 ? need : 1)));
    if (!utf8)
        return refuse(781, ENOMEM);
    const int32_t len = EX_MAZOVIA_To_UTF8(utf8, data, count);
    const int written = write_bytes(e, utf8, len);
    Afree(utf8);
    return written == len ? count : -1;
}

int file_seek(Entry& e, int8* offset, int whence) {
    if (e.kind == kLocal) {
        std::lock_guard<std::recursive_mutex> hold(library_lock());
        return BLseek8(e.fd(), offset, whence);
    }
    if (!link().seek) {
        errno = ENOSYS;
        return -1;
    }
    return link().seek(e.fd(), offset, whence) < 0 ? -1 : 0;
}

} // namespace streamer
