// The run-time helpers the driver exports from its compiled-in copy of the run-time library
// (driver_frame.exports lists them): their ZORVA_API declarations, for the check that every
// exported name is declared and defined without exceptions.
#pragma once

#include "basekit/interlocked.h"
