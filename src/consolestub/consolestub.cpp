// libconsolestub.so: the administration console's loader stub; loads libconsolelink.so from
// its directory.
#include "services/suite_files.h"
#include "wirestub/link_stub.h"

#include <jni.h>

extern "C" JNIEXPORT void JNICALL
Java_pl_kestrovane_console_communication_ASCommunication_link(JNIEnv*, jclass) {
    zorva_stub::LinkStub(
        reinterpret_cast<const void*>(&Java_pl_kestrovane_console_communication_ASCommunication_link),
        SUITE_CONSOLELINK_LIBRARY);
}
