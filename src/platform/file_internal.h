// Pieces shared by the file modules of the layer: the share bytes and their locks, and the
// file attributes read from a status record.  Not for callers outside src/platform/.
#pragma once

#include "platform/file_share.h"

#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace zplat::detail {

// One byte each above kLockLimit.  An open holds a shared lock on the bytes of the access it
// has and of the access it denies to others; a new open looks for holders of the bytes that
// conflict with it.  The order puts the bytes that the usual opens hold, and those they look
// at, side by side, so that one lock call takes them and one test looks at them.
enum ShareByte : int {
    kDeniesWrite = 0,
    kHasWrite = 1,
    kDeniesDelete = 2,
    kHasRead = 3,
    kDeniesRead = 4,
    kHasDelete = 5,
    kShareByteCount = 6,
};

inline constexpr off_t kShareBase = static_cast<off_t>(kLockLimit);

// Sets an open-file-description lock without waiting; 0 or the errno value.
int ofd_lock(int fd, short type, off_t start, off_t length);
// 1 when another open file description holds a lock on share byte `byte`, 0 when none, -1 on
// failure (errno set).
int held_by_others(int fd, int byte);
// True when an open of the regular file `native` denies others the right to delete it.  A
// file that cannot be opened to look counts as not denied.
bool others_deny_delete(const std::string& native);

// The directory that holds the Linux path `native` ("/" for a name in the root), written into
// `out` of `size` bytes without allocating; false when it does not fit.
bool parent_dir(const char* native, char* out, std::size_t size);

// resolve_path for a `path` whose Linux form is known (`missing`) not to exist as spelled, so
// that it is not looked up again.  Where the directory that holds the last name exists as
// spelled and is no link, its lstat status goes to `parent` (when given); else
// parent->st_mode is 0.
//
// With `unchecked` (and `missing`), a last name of few enough letters is looked up in its
// other spellings straight away, without looking at its directory first; where none of them
// is there, *unchecked is set and `out` is the path as spelled: the directory may then be
// missing as spelled, which an open of that path shows with ENOENT, and the caller resolves
// the path again without `unchecked`.
bool resolve_path_missing(std::string_view path, std::string& out, bool missing,
                          struct stat* parent, bool* unchecked = nullptr);

// The read-only attribute: a regular file without the owner's write bit.
inline bool is_read_only(mode_t mode) { return S_ISREG(mode) && (mode & S_IWUSR) == 0; }

// A directory where another user could put or replace names (root, which can do so anywhere,
// is not counted).
bool others_can_write(const struct stat& st);

// The status of `native` as the system sees it; `link_to_dir` tells whether a symbolic link
// that `sx` describes points to a directory.
void fill_info(const struct statx& sx, std::string_view native, bool link_to_dir, FileInfo& out);

} // namespace zplat::detail
