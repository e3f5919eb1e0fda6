// The ordered steps of basekit's start-up.
#pragma once

namespace basekit {

// Runs once from the library constructor; also called by a compiled-in copy's own start-up.
void run_startup_steps();

} // namespace basekit
