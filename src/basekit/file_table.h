// The descriptor table of the file layer: pages of 256 slots, found by the descriptor's
// value (1024 + page * 256 + slot), with a free list so that taking and giving back a slot
// costs the same however many are open.  One lock guards the table; it is held only while a
// slot is looked up, taken or given back, never around I/O.
#pragma once

#include "basekit/text_file.h"
#include "platform/file_share.h"

#include <cstdint>

namespace basekit {

inline constexpr int kFirstDescriptor = 1024;
inline constexpr int kSlotsPerPage = 256;

// DescriptorSlot::lock_flags: the whole-file lock of _LockfF is held.
inline constexpr std::uint32_t kWholeFileLocked = 0x2;
// The bytes that lock covers, from offset 0.
inline constexpr std::uint64_t kWholeFileLength = 0x7FFFFFFF;

struct DescriptorSlot {
    zplat::File* handle;      // binary mode; null when none
    std::uint32_t flags;      // the open flags after normalisation; 0 when free
    std::uint32_t mode;       // the permission given at open; 0 when free
    TextFile* text;           // text mode; null when none
    std::uint32_t lock_flags; // 0 when free
    std::int32_t link;        // kInUse, or the next free slot (-1 at the end of the list)
};

inline constexpr std::int32_t kInUse = -2;

// What a call on a descriptor works with, copied out under the table lock.
struct Descriptor {
    zplat::File* handle = nullptr;
    TextFile* text = nullptr;
    std::uint32_t flags = 0;
    std::uint32_t lock_flags = 0;
};

// Takes a free slot for an open with these flags and permission and returns its descriptor;
// -1 with ENOMEM when the table cannot grow.
int take_slot(std::uint32_t flags, std::uint32_t mode);
// Gives a slot that take_slot returned what it opened.
void fill_slot(int fd, zplat::File* handle, TextFile* text);
// Looks up an open descriptor; false with EBADF (and the last error set) when `fd` is none.
bool find_descriptor(int fd, Descriptor& out);
// Sets or clears lock flags of an open descriptor; false with EBADF when it is none.
bool set_lock_flags(int fd, std::uint32_t set, std::uint32_t clear);
// Frees the slot of `fd` and returns what it held (in `out`), for the caller to close outside
// the lock; false with EBADF when `fd` is no open descriptor.  A handle that deletes its file
// on close hands that on to another open descriptor of the same file, so that the file goes
// with the last of them.
bool release_slot(int fd, Descriptor& out);

} // namespace basekit
