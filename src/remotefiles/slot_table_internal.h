// The terminal file table behind the local calls and the remote requests: claiming and
// releasing slots, the hooks, and the open modes both sides select flags by.
#pragma once

#include "remotefiles/terminal_files.h"

namespace remotefiles {

// The library's own table.
TerminalFileSlot* own_table();
// `table`, or the library's own for NULL.
inline TerminalFileSlot* table_or_own(TerminalFileSlot* table) {
    return table ? table : own_table();
}
// The slot of a handle (1 to 40) in `table` (NULL: the library's), or NULL out of range.
TerminalFileSlot* slot_of_handle(int handle, TerminalFileSlot* table);

// Takes the first free slot of `table` and gives it a copy of `name`, fd and remote handle -1,
// context 0 and `flags`: its index, or -1 with errno EMFILE (none free) or ENOMEM.
int claim_slot(TerminalFileSlot* table, const char* name, uint32_t flags);
// Releases a slot: once only (TF_CLOSING); closes an owned socket context that is still
// valid, the descriptor or device, and frees the name.
void release_slot(TerminalFileSlot& slot);

TerminalPathFunc temp_path_hook();
TerminalCopyProgressFunc copy_progress_hook();

// Expands a terminal path (cut to 388 bytes) with the temporary-path hook into `out` (388
// bytes), slashes turned into backslashes.  False when it cannot be expanded.
bool expand_terminal_path(const char* path, char* out);

// What a mode's first letters select.
struct OpenMode {
    bool device = false;  // "d...": the device calls
    int flags = 0;        // the file layer's open flags
    bool creates = false; // a missing file is created
    bool to_end = false;  // positioned at the end after opening ("a")
    bool binary = false;  // the mode begins with "b"
};
// False for a mode none of whose letters are the table's.
bool parse_open_mode(const char* mode, OpenMode& out);

// The sharing field every open gets, and what a creating open adds to it.
inline constexpr int kOpenShare = 0x4000000;
inline constexpr int kOpenCreate = 0x4000100;
inline constexpr unsigned kCreatePermission = 0600;

// Opens `path` as `mode` selects (not a device); with explicit flags (not -1) _Open gets
// exactly those.  The descriptor, or -1 with errno.
int open_file(const char* path, const OpenMode& mode, int explicit_flags);

// Writes the errno name of `value` into the caller's error buffer.
void put_error(char* err, int errsize, int value);

} // namespace remotefiles
