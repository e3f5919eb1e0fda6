// Names of the suite's own files that appear as data: in lists the server sends, in settings
// and registrations.  The server's lists keep the Windows names of the programs; the programs
// here carry the plain Linux names, so where a name is looked for, both forms are listed.
#pragma once

// The console launcher, as the client file set's list names it.
#define SUITE_CONSOLE_LAUNCHER_LISTED "startpadc.exe"
// The console launcher's program here.
#define SUITE_CONSOLE_LAUNCHER "startpadc"
