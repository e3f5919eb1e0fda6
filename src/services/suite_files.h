// Names of the suite's own files that appear as data: in lists the server sends, in settings
// and registrations.  The server's lists keep the Windows names of the programs; the programs
// here carry the plain Linux names, so where a name is looked for, both forms are listed.
#pragma once

// The console launcher, as the client file set's list names it.
#define SUITE_CONSOLE_LAUNCHER_LISTED "startpadc.exe"
// The console launcher's program here.
#define SUITE_CONSOLE_LAUNCHER "startpadc"

// The suite's ODBC driver and its ANSI facade, as their registrations name the files: the
// end of a registration's "DRIVER" value is compared with these, ignoring ASCII case.
#define SUITE_ODBC_DRIVER_FILE "libsqlgate.so"
#define SUITE_ODBC_FACADE_FILE "libsqlfacade.so"
// The ODBC driver manager and its installer library.
#define SUITE_ODBC_MANAGER_LIBRARY "libodbc.so.2"
#define SUITE_ODBC_INSTALLER_LIBRARY "libodbcinst.so.2"

// The private Java runtime in a client directory: its archive, the status file of what was
// unpacked, the unpacked directory and the previous runtime while a new one is unpacked.  The
// launcher, the synchroniser and the server's update road agree on these names.
#define SUITE_RUNTIME_ARCHIVE "jre-windows.tar.gz"
#define SUITE_RUNTIME_STATUS "miscw.sta"
#define SUITE_RUNTIME_DIR "miscw"
#define SUITE_RUNTIME_BACKUP "cdback.miscw"
// The runtime itself and its launcher, below the client directory (no ".exe" here).
#define SUITE_RUNTIME_JRE_DIR "miscw\\jrew"
#define SUITE_RUNTIME_LAUNCHER "miscw\\jrew\\bin\\java"
// The runtime's launcher of the 32-bit build, its library for a start inside the launcher's
// own process and the directory put in front of PATH then.  Linux has one launcher for both
// the windowed and the console starts.
#define SUITE_RUNTIME_LAUNCHER32 "miscw\\jrew32\\bin\\java"
#define SUITE_RUNTIME_VM_LIBRARY "miscw\\jrew\\lib\\server\\libjvm.so"
#define SUITE_RUNTIME_BIN_DIR "miscw\\jrew\\bin"
// The class paths of the terminal and the console.
#define SUITE_TERMINAL_JAR "Kolvo.jar"
#define SUITE_CONSOLE_JAR "Sernova.jar"

// The Java natives' libraries, as the loader stubs load them from their own directory.
#define SUITE_WIRELINK_LIBRARY "libwirelink.so"
#define SUITE_CONSOLELINK_LIBRARY "libconsolelink.so"

// The client tools as the Java side starts them from the client directory.
#define SUITE_DOWNLOADER "fetcher"
#define SUITE_SYNCER_CONSOLE "syncerc"
#define SUITE_SYNCER "syncer"
#define SUITE_LAUNCHER "startpad"
