// Helpers shared by the settings-file modules.
#pragma once

#include "inifiles/inifiles.h"

#include <string>
#include <string_view>

namespace ini {

// The module's place in log records.
constexpr const char* kSource = "..\\..\\ini\\inifiles";

// A suite-heap copy of a text; NULL without memory.
char* dup_text(const char* s);
// The text trimmed at both ends (blanks: space and tab).
std::string trimmed(const char* s);
std::string_view trimmed_view(std::string_view s);
// Whether the NUL-terminated `text`, trimmed at both ends, is `want` (already trimmed).
bool same_trimmed(const char* text, std::string_view want);
bool is_blank(char c);
// Whether the slot has a key.
bool has_key(const IniData* d, int slot, int k);
// Valid UTF-8 (every sequence whole, or cut only by the end when `allow_cut`).
bool valid_utf8(const char* s, size_t n, bool allow_cut);
// EX_MAZOVIA text of an 8-bit line in code page 1 to 4; false when it cannot be converted.
bool to_exmaz(const char* line, size_t n, int code_page, std::string& out);

// The code page of a key as the file holds it, given the file's code page.
using KeyCodePage = int (*)(const std::string& raw_key, int code_page);
// IniLoad, with the keys' code page chosen by `key_code_page` (NULL: the file's).
IniData* load_file(IniReader* r, int code_page, int with_overlay, KeyCodePage key_code_page);

} // namespace ini
