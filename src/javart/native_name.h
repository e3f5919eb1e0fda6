// Where the runtime unpacking needs a file's Linux name: setting a time through the path and
// giving a program its execute permission, which the file layer does not express.
#pragma once

#include <string>

namespace javart {

// The EX_MAZOVIA form of a UTF-8 member name; false when the name is not valid UTF-8 or holds
// a character the system cannot write.
bool name_from_utf8(const std::string& utf8, std::string& out);

// The Linux path of an EX_MAZOVIA path, resolved without regard to letter case as the file
// layer does; false with errno set.
bool native_of(const char* path, std::string& out);

// Adds the owner's execute permission (and read and write) to a file: 0700 less nothing else,
// so group and others never gain anything.  0 or -1 with errno.
int set_owner_execute(const char* path);

} // namespace javart
