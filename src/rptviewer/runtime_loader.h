// Finding and loading the report runtime: the library that ZORVA_REPORT_RUNTIME names, else the
// one the registration file "reportruntime.conf" of the user's data directory gives for the
// runtime's programmatic name, else the suite's own libreportrt.so.
#pragma once

#include "rptviewer/report_runtime.h"

#include <string>

namespace rptviewer {

struct Runtime {
    void* library = nullptr;
    RrCreateApplicationFn create_application = nullptr;
    RrCreateViewerFn create_viewer = nullptr;
};

// The library to load, by the rules above (a path, or the stand-in's file name).
std::string runtime_library();
// Loads it; false when it cannot be loaded or lacks an entry.  The library stays loaded.
bool load_runtime(Runtime& out);

} // namespace rptviewer
