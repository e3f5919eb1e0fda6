// The handle table, the page cache and the remote link shared by the two halves of the
// library: handles.cpp (table, opening, positioning, status) and buffered_io.cpp (pages,
// reading, writing, lines, characters).
#pragma once

#include "streamer/streamer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace streamer {

inline constexpr int kPageSize = 16384;
inline constexpr int kMaxPages = 36;
inline constexpr int kBlockEntries = 32;

// Entry kinds.
inline constexpr uint32_t kFree = 0;
inline constexpr uint32_t kLocal = 1;
inline constexpr uint32_t kRemote = 2;

// Entry flags.
inline constexpr uint32_t kFlagSeekFirst = 0x01; // the file's own position may differ
inline constexpr uint32_t kFlagLfOnly = 0x02;
inline constexpr uint32_t kFlagAppend = 0x04;
inline constexpr uint32_t kFlagUtf8 = 0x08;
inline constexpr uint32_t kFlagBadUtf8 = 0x10;
inline constexpr uint32_t kFlagNoBom = 0x20;

struct Page {
    int8 start;
    int16_t validFrom, validTo, dirtyFrom, dirtyTo;
    Page* next;
    Page* previous;
    unsigned char data[kPageSize];
};

struct Entry {
    uint32_t kind = kFree;
    int32_t handle = -1;
    uint32_t file = static_cast<uint32_t>(-1);
    std::atomic<int32_t> busy{0}; // taken without the lock on the fast path
    int8 position = 0;
    Page* pages = nullptr; // most recently used first
    Page* dirtyPage = nullptr;
    char* logName = nullptr;
    uint32_t badUtf8Lines = 0;
    int16_t pageCount = 0;
    uint32_t flags = 0;

    int fd() const { return static_cast<int>(file); }
};

struct Link {
    WirelinkOpenFunc open;
    WirelinkCloseFunc close;
    WirelinkReadFunc read;
    WirelinkWriteAtFunc writeAt;
    WirelinkUnusedFunc unused5;
    WirelinkSeekFunc seek;
    WirelinkUnusedFunc unused7, unused8, unused9;
    WirelinkStatusFunc status;
    WirelinkChangeSizeFunc changeSize;
    WirelinkCopyFunc copy;
    WirelinkLockFunc lock, unlock;
    WirelinkDirSeparatorFunc dirSeparator;
    WirelinkCommitFunc commit;
};

// The library lock: the entry chain, the busy marks and every call into filecore.
std::recursive_mutex& library_lock();
Link& link();

// Takes a handle's busy mark (the first step of every call on a handle); nullptr, logged with
// EINVAL, for a handle that is bad, free or in use.  `when_done` (the shutdown close) logs a
// handle in use only when it holds unwritten bytes.
Entry* acquire(nHandle h, int line, bool when_done = false);
void release_entry(Entry* e);

// The busy mark for the life of one call.
class Use {
  public:
    Use(nHandle h, int line, bool when_done = false) : e_(acquire(h, line, when_done)) {}
    ~Use() {
        if (e_)
            release_entry(e_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Entry* operator->() const { return e_; }
    Entry& operator*() const { return *e_; }
    explicit operator bool() const { return e_ != nullptr; }

  private:
    Entry* e_;
};

// Logs "b_io(<line>)", flags 1, and sets errno to `err`; returns -1.
int refuse(int line, int err = EINVAL);

// The page cache, used with the entry's busy mark held.
// The page that starts at `start` (a multiple of the page size), moved to the front of the
// ring; nullptr (logged) when no buffer can be had.
Page* find_page(Entry& e, int8 start);
// Fills the page from the file after flushing the dirty page: all of it when its data does
// not start at 0, else the rest after its data.
int load_page(Entry& e, Page* p);
int flush_dirty(Entry& e, bool commit);
void drop_pages(Entry& e);
void invalidate_pages_from(Entry& e, int8 start);
int read_bytes(Entry& e, unsigned char* out, int want);
int write_bytes(Entry& e, const char* data, int count);
// write_bytes after the conversion to UTF-8 in UTF-8 mode; returns count or -1.
int write_text(Entry& e, const char* data, int count);
// The file's own seek (filecore under the lock, or the link).
int file_seek(Entry& e, int8* offset, int whence);

} // namespace streamer
