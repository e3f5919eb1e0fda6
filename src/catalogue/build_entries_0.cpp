// Builder entry points, part 1 of 4 (split so that the build runs in parallel): each
// builds on its straight path or packs its arguments for the builder engine.
#include "catalogue/build.h"
#include "catalogue/build_fast.h"
#include "catalogue/msgcat.h"

#include "catalogue/msg_build_0.inc"
