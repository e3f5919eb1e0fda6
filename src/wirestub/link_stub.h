// The frame of the Java loader stubs: a stub loads the real native library from its own
// directory, so that the library and everything it imports come from the directory the Java
// program installed together.  A stub links the C library and libdl only.
#pragma once

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

namespace zorva_stub {

// The directory of the file that holds `anchor` (an address inside the stub), cut at its
// last "/" or "\", joined with `library`, and loaded (global, all symbols bound now).  A
// path without a separator leaves the bare name, which dlopen looks for along its search
// path.  The handle is never closed; a failure is left to the Java side, which fails when it
// binds the library's natives.
inline void LinkStub(const void* anchor, const char* library) {
    char path[400];
    path[0] = 0;
    Dl_info info;
    if (dladdr(anchor, &info) != 0 && info.dli_fname && strlen(info.dli_fname) <= 388) {
        strcpy(path, info.dli_fname);
    }
    char* cut = nullptr;
    for (char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            cut = p;
    char full[400 + 64];
    if (cut) {
        *cut = 0;
        snprintf(full, sizeof full, "%s/%s", path, library);
    } else {
        snprintf(full, sizeof full, "%s", library);
    }
    (void)dlopen(full, RTLD_NOW | RTLD_GLOBAL);
}

} // namespace zorva_stub
