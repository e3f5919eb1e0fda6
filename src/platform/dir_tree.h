// Removing a directory with everything under it.
//
// The walk goes from descriptor to descriptor (openat with O_NOFOLLOW, unlinkat), so a
// symbolic link is removed as an entry and never followed, whatever happens to the names
// while it runs.  The rules of the file service hold for every file: a read-only one stays
// (kErrorAccessDenied), and so does one that an open holds without letting others delete it
// (kErrorSharingViolation).  Whatever cannot be removed stays with the directories above it;
// the rest goes.
#pragma once

#include <string_view>

namespace zplat {

// Removes the directory `path` (any form path_map accepts) and its contents; a symbolic link
// given as `path` is removed itself.  False when anything stayed: the last error is that of the
// last failure met.
bool remove_tree(std::string_view path);

} // namespace zplat
