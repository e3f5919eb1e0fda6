// A reader over a socket that is already connected to its writer, for the fuzz target and
// tests that feed the reader bytes of their own.
#pragma once

#include "schemakit/server_pipe.h"

namespace schemakit {

// Takes the descriptor over; NULL when memory runs out (the descriptor is closed).
PipeReader* pipe_reader_over(int fd);

} // namespace schemakit
