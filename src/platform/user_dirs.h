// The per-user directories: temporary files, named objects, the user's data.
//
// Settings files, reports, work folders and fallback logs live in the temporary directory,
// never loose in a directory that other users can write; named objects live in the runtime
// directory.  Each call looks at the environment again, so a changed variable takes effect at
// once.  Paths come back without a trailing separator, in the system's form (drive letter and
// backslashes) unless PathForm::native is asked for.
#pragma once

#include <string>

namespace zplat {

enum class PathForm { windows, native };

// $TMPDIR where it is set; where that names a directory other users can write (such as
// /tmp), the private directory "zorva-<uid>" inside it; else /tmp/zorva-<uid>.  A private
// directory is made as ensure_private_dir does.
[[nodiscard]] bool temp_dir(std::string& out, PathForm form = PathForm::windows);

// $XDG_RUNTIME_DIR/zorva where that variable is set (made as ensure_private_dir does), else
// the temporary directory.
[[nodiscard]] bool runtime_dir(std::string& out, PathForm form = PathForm::windows);

// The user's data directory: APPDATA, else USERPROFILE, else HOME (the first that is set and
// not empty).  Nothing is created.  Fails with kErrorPathNotFound when none is set.
[[nodiscard]] bool user_data_dir(std::string& out, PathForm form = PathForm::windows);

// Makes sure the Linux directory `native` is one only this user can reach: creates it with
// mode 0700 when missing, refuses it (kErrorAccessDenied) when it is a symbolic link (errno
// ELOOP) or belongs to another user (EACCES), refuses anything but a directory
// (kErrorDirectory, ENOTDIR), and takes group and other access away from one of ours.
[[nodiscard]] bool ensure_private_dir(const std::string& native);

} // namespace zplat
