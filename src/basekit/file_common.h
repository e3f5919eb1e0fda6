// Helpers shared by the modules of the file layer (not for callers outside it).
#pragma once

#include "platform/file_share.h"

#include <cstdint>
#include <string>

namespace basekit {

// Converts a path argument of a file call to its native form.  Text that is not EX_MAZOVIA
// writes a log record naming `line` (and, with `show_rest`, the name from the bad byte on)
// and gives EINVAL; a name without a native form gives EILSEQ.
bool path_argument(const char* path, std::string& native, int line, bool show_rest = true);

// The platform's access and creation disposition for the layer's open flags.
unsigned access_of_flags(std::uint32_t flags);
zplat::Disposition disposition_of_flags(std::uint32_t flags);

// errno EBADF, last error invalid handle; -1.
int bad_descriptor_failure();
// errno EINVAL, last error invalid parameter; -1.
int invalid_argument_failure();

// Ready for the first call: at attach.
void _FileInit();

} // namespace basekit
