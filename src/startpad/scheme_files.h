// The two files of the desktop's scheme registration as texts: "mimeapps.list" (the default
// handler of a MIME type, in its "[Default Applications]" group) and a desktop entry (its
// "Exec" key), with the quoting rules desktop entries follow.  Both files are
// read from the user's directories, where any program may have written them.
#pragma once

#include <string>

namespace scheme_files {

inline constexpr char kMimeType[] = "x-scheme-handler/zbase";
inline constexpr char kDefaultsSection[] = "[Default Applications]";

// The string escapes of a desktop entry's values, and their reading back.
std::string escape_value(const std::string& s);
std::string unescape_value(const std::string& s);
// One argument of an Exec line: as it stands, or quoted where it holds reserved characters.
std::string quote_exec_argument(const std::string& s);

// "mimeapps.list" with the scheme's default set to `entry` (removed for an empty one); every
// other line kept as it is.
std::string edit_defaults(const std::string& text, const std::string& entry);
// The first desktop entry "mimeapps.list" names as the scheme's default; "" when none.
std::string default_entry(const std::string& text);
// The Exec value of a desktop entry's "[Desktop Entry]" group, unescaped; false without one.
bool entry_exec(const std::string& text, std::string& exec);
// The program of an Exec value: its first argument, quoted or not.
std::string exec_program(const std::string& exec);

} // namespace scheme_files
