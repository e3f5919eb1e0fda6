// Operations on files and directories by name, with the rules of the system's file service:
// a read-only file is neither deleted nor replaced (kErrorAccessDenied), a file that an open
// holds without kShareDelete is neither deleted nor renamed (kErrorSharingViolation), and a
// rename never replaces an existing name unless it is asked to.
//
// Names are any form path_map accepts, resolved without regard to case.  Every failure
// records the thread's last error and sets errno; a missing name gives kErrorFileNotFound, a
// missing folder on the way kErrorPathNotFound.
#pragma once

#include "platform/file_share.h"

#include <cstdint>
#include <ctime>
#include <string_view>

namespace zplat {

// Status of a file or directory.  With `follow_links` a symbolic link stands for its target;
// without, a link is described itself (kAttrReparsePoint, with kAttrDirectory when it leads
// to a directory), so a link whose target is missing can still be examined.
[[nodiscard]] bool path_info(std::string_view path, FileInfo& out, bool follow_links = true);

// Status as an open of `path` for reading, sharing reading and writing, would see it: a
// regular file is opened so (an open that denies reading gives kErrorSharingViolation, a
// link is followed); a directory or another kind of file is described as path_info does.
[[nodiscard]] bool open_info(std::string_view path, FileInfo& out);

// Sets the last access and last write times of a file or directory.  A regular file is opened
// for writing, sharing reading and writing, so share modes and the read-only attribute apply;
// the creation time stays.
[[nodiscard]] bool set_file_times(std::string_view path, const struct timespec& access,
                    const struct timespec& write);

// The attributes of a name (a link is not followed, as path_info without following), or
// kInvalidAttributes.
std::uint32_t get_attributes(std::string_view path);
// Sets or clears the read-only attribute of a file from kAttrReadOnly in `attributes`; the
// other bits cannot be set here and are ignored, as is read-only on a directory.  Setting it
// takes every write bit away; clearing it gives the owner's back.
[[nodiscard]] bool set_attributes(std::string_view path, std::uint32_t attributes);

// Deletes a file or a symbolic link (never its target).  A directory gives
// kErrorAccessDenied with errno EISDIR.
bool delete_file(std::string_view path);

// Renames or moves a file or directory.  An existing `to` gives kErrorAlreadyExists unless
// `replace_existing`; a directory is never replaced.  A rename that only changes the letter
// case of the name is made as asked.
[[nodiscard]] bool move_file(std::string_view from, std::string_view to, bool replace_existing = false);

// Creates one directory (permissions from the umask); kErrorAlreadyExists when the name is
// taken.
[[nodiscard]] bool create_directory(std::string_view path);
// Removes an empty directory, or a symbolic link to one; kErrorDirNotEmpty,
// kErrorDirectory when the name is not a directory.
bool remove_directory(std::string_view path);

// Gives the file `existing` the further name `new_name`; kErrorAlreadyExists when taken.
[[nodiscard]] bool create_hard_link(std::string_view existing, std::string_view new_name);

} // namespace zplat
