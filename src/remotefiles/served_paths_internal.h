// What the serving side lets a peer name.
#pragma once

namespace remotefiles {

// True when an expanded path lies beneath the served root (see served_paths.cpp).
bool served_path_allowed(const char* expanded);
// True for the port names the device calls know: "COM1" to "COM255" and "LPT1" to "LPT255",
// also after "\\.\".
bool is_port_name(const char* name);

} // namespace remotefiles
