// basekit's start-up: the one constructor of the library.  Its steps run in a fixed order;
// everything else (heap settings, log lock, directory searches, the precise clock) is created
// on first use, so loading the library starts no thread and touches no file.
#include "basekit/startup.h"
#include "basekit/zlibsse_internal.h"

#include "basekit/file_common.h"

namespace {

__attribute__((constructor)) void basekit_startup() {
    basekit::run_startup_steps();
}

} // namespace

namespace basekit {

void run_startup_steps() {
    // The whole of it: the vector primitives first, since anything may call one, then the file
    // layer.  Nothing happens for threads or at detach.
    zlibsse::select_implementations();
    _FileInit();
}

} // namespace basekit
