#include "evalhost/remote_files.h"

bool RemoteFileRouter(uint8_t*) { return false; }
