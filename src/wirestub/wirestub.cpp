// libwirestub.so: the Java terminal's loader stub; loads libwirelink.so from its directory.
#include "services/suite_files.h"
#include "wirestub/link_stub.h"

#include <jni.h>

extern "C" JNIEXPORT void JNICALL Java_pl_kestrovane_zorvalib_ConstZorvaQueue_link(JNIEnv*,
                                                                                    jclass) {
    zorva_stub::LinkStub(reinterpret_cast<const void*>(&Java_pl_kestrovane_zorvalib_ConstZorvaQueue_link),
                         SUITE_WIRELINK_LIBRARY);
}
