// For the sanitized build of a test binary that draws with Pango: include it in one source file
// of the binary.  Fontconfig keeps its configuration and the patterns Pango matched until the
// process ends, so only its blocks are let pass, and a layout or font this code forgets is still
// reported.  (GLib's slice allocator hides such objects in its own slabs unless G_SLICE is
// always-malloc, as the asan test preset sets it; GLib reads it before main, too early to set it
// here.)
#pragma once

#ifdef ZORVA_SANITIZED
// The sanitizer's runtime finds the hook only when the program exports it.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
