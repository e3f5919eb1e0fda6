// The console entry of drvsetup.
#include "drvsetup/drvsetup.h"
#include "progentry/prog_entry.h"

int ProgramMain(int argc, char** argv) { return drvsetup::DrvsetupMain(argc, argv); }
