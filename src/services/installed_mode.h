// Permission bits of the files that the update road (the downloader, the synchroniser) puts in
// place under a listed name.
//
// A file that replaces an installed one keeps that file's permission bits, so a program stays
// runnable and a file shared with the group or others stays shared.  A file new to the client
// directory is the user's own: 0700 when it is a program (an ELF image, or a script starting
// with "#!"), else 0600.  Set-user-ID, set-group-ID and sticky bits are never carried over to
// a downloaded file.
//
// Paths are the system's form (EX_MAZOVIA, drive letter, backslashes), resolved as the file
// layer resolves them.  Failures set errno.
#pragma once

#include <string>

namespace installed_mode {

// The Linux path of a system path, as the file layer would open it; false when it has none.
bool native_of(const char* path, std::string& native);

// The bits that `copy` is to have once it takes the name `target`: the installed file's when
// one is there, else those of a new file of the copy's content.  False when neither could be
// examined.
bool mode_for(const char* target, const char* copy, unsigned& mode);

// Gives the regular file `path` (never a symbolic link's target) the bits `mode`.
bool set_mode(const char* path, unsigned mode);

} // namespace installed_mode
