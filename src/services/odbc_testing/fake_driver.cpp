// A stand-in for a registered driver file: nothing but a version note (or none).  The lookup
// reads driver files and never loads them; a load ends the process.
#include "platform/file_version.h"

#include <cstdlib>

#ifndef FAKE_NO_NOTE
ZORVA_FILE_VERSION(FAKE_MAJOR, FAKE_MINOR, 20, 32);
#endif

__attribute__((constructor)) static void refuse_load() { std::abort(); }
