// The file names of the private Java runtime in a client directory.
#pragma once

#define RUNTIME_ARCHIVE_NAME "jre-windows.tar.gz"
#define RUNTIME_STATUS_NAME "miscw.sta"
#define RUNTIME_DIR_NAME "miscw"
#define RUNTIME_BACKUP_NAME "cdback.miscw"
#define RUNTIME_JRE_DIR "miscw\\jrew"
#define RUNTIME_LAUNCHER "miscw\\jrew\\bin\\java"
