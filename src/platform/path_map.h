// Paths in the form the system works with, mapped to Linux paths and back.
//
// Inside the system a path has a drive letter, backslashes and no letter case; this module is
// where it becomes a Linux path at the system-call boundary.  A drive table gives each drive
// its Linux directory: C: is "/" unless the setting says otherwise, and further drives come
// from the environment variable ZORVA_DRIVES, a list such as "D=/mnt/data;E=/media/e".  Either
// separator is accepted.  A path that starts with a single "/" is a Linux path and is taken as
// it stands (with C: at "/" that is C: plus the path), so Linux paths are accepted wherever a
// path is.  A relative path is taken from the current directory.  "." and ".." are resolved
// by the text of the path, as Windows does, and ".." never climbs above a drive's root.
//
// The bare names "NUL" (also "NUL:" and "\\.\NUL") map to /dev/null; the long-path prefixes
// "\\?\X:\" and "\\.\X:\" are dropped.  Network paths ("\\server\share") fail with
// kErrorBadNetpath, other device names ("\\.\COM1") with kErrorBadPathname, an unmapped drive
// with kErrorPathNotFound.  Every failure sets the last error and errno.
//
// Names are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zplat {

// The Linux path of `path`, from its text alone: nothing on disk is consulted except the
// current directory for a relative path.  A trailing separator is kept.
[[nodiscard]] bool native_path(std::string_view path, std::string& out);

// As native_path, then matched against the disk: where the path does not exist as given,
// each component is looked up without regard to ASCII letter case, and the existing prefix
// takes the names found there; the rest, which does not exist, is kept as given so that it
// can be created.  Where several names match one component, one spelled exactly is taken,
// else the first in byte order.
[[nodiscard]] bool resolve_path(std::string_view path, std::string& out);

// The system's form of a Linux path ("/a/b" -> "C:\a\b"): the drive whose directory is the
// longest prefix of the path, then the rest with backslashes; a relative path is first taken
// from the current directory.  Fails with kErrorInvalidName for a name holding a backslash
// (it would read back as two names) and with kErrorBadPathname when no drive holds the path.
[[nodiscard]] bool windows_path(std::string_view native, std::string& out);

// The absolute form of any path the system accepts, in the system's form, from its text
// alone (the long-form name of a path, without looking at the disk).
[[nodiscard]] bool full_path(std::string_view path, std::string& out);

// The process's current directory in the system's form.
[[nodiscard]] bool current_directory(std::string& out);
// Makes `path` (any form, resolved as resolve_path does) the current directory.
[[nodiscard]] bool set_current_directory(std::string_view path);

// Records the last error of a failed call on the Linux path `native` from `err` and leaves
// errno at `err`: ENOENT is kErrorFileNotFound where the directory that should hold the name
// exists, else kErrorPathNotFound (as the system tells a missing file from a missing folder).
void set_error_for_path(int err, const std::string& native);
// The same for a NUL-terminated path, without allocating.
void set_error_for_path(int err, const char* native);

// Reads the drive table again from ZORVA_DRIVES; it is read on first use otherwise.  Entries
// that are not a letter, "=" and an absolute Linux path are ignored.
void reload_drive_table();

} // namespace zplat
