// Copying a file by name, as the system's file service copies one: the source is read while
// others may only read it too, the copy gets the source's read-only attribute and last write
// time, and a copy that fails part way is removed again.
//
// Names are any form path_map accepts.  Every failure records the thread's last error and sets
// errno.
#pragma once

#include <string_view>

namespace zplat {

// Copies `from` to `to`.  With `fail_if_exists` an existing `to` gives kErrorFileExists;
// otherwise it is replaced, unless it is read-only or open without sharing (kErrorAccessDenied,
// kErrorSharingViolation).  A directory as the source gives kErrorAccessDenied.
[[nodiscard]] bool copy_file(std::string_view from, std::string_view to, bool fail_if_exists);

} // namespace zplat
