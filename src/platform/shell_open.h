// The stand-in for the shell's file execution: a file or an address handed to the desktop's
// default application for its type, found through the shared MIME database and the desktop entries.
//
//   type        `xdg-mime query filetype FILE` for a file; "x-scheme-handler/<scheme>" for an
//               address with a scheme ("https://...", "mailto:..."); "inode/directory" for the
//               folder that "explore" opens
//   application `xdg-mime query default TYPE`: a desktop entry, looked up in
//               $XDG_DATA_HOME/applications, then in each $XDG_DATA_DIRS/applications
//   start       the entry's Exec split and expanded by the Desktop Entry rules (%f %F %u %U
//               the file, %c the name, %k the entry's file, %i dropped, %% a "%") and started
//               with posix_spawn, never through a shell
//
// "print" runs `lp FILE`.  "Edit", "find", "properties", an entry without Exec and a type
// without a default application fail with kErrorNoAssociation.  The process handle of what was
// started is a pidfd; an entry that is DBusActivatable without Exec, or an application that
// hands the file to an instance already running, gives no process to wait for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zplat {

// No application is associated with the file's type (for that verb).
inline constexpr unsigned kErrorNoAssociation = 1155;

enum class ShellVerb { default_verb, open, edit, explore, find, print, properties };

// Opens `target` (UTF-8: a path in any form path_map accepts, or an address with a scheme).
// True with the started process's pidfd in `pidfd` (-1 when there is none to wait for); false
// with the last error set (kErrorFileNotFound for a missing file, kErrorNoAssociation, or the
// start's own error).
[[nodiscard]] bool shell_open(std::string_view target, ShellVerb verb, int& pidfd);

// The arguments of a desktop entry's Exec value (its string escapes undone, quoted parts and
// field codes taken by the Desktop Entry rules) for one file; false for a value that does not
// parse (an open quote) or gives no program.
[[nodiscard]] bool desktop_exec_arguments(const std::string& exec_value, const std::string& name,
                                          const std::string& entry, const std::string& file,
                                          std::vector<std::string>& argv);

} // namespace zplat
