// The JVM of the service natives' benchmark program, with the benchmark's controller classes on
// its class path and libwirelink.so loaded for them.
#pragma once

#include "testing/bench_jvm.h"

inline JNIEnv* bench_jvm() {
    static JNIEnv* env = [] {
        JNIEnv* made = bench_jvm(SERVICENATIVES_BENCH_JAR);
        jclass c = made->FindClass("pl/kestrovane/kolvo/inet/InetMsgController");
        jmethodID load =
            c ? made->GetStaticMethodID(c, "load", "(Ljava/lang/String;)V") : nullptr;
        if (load != nullptr)
            made->CallStaticVoidMethod(c, load, made->NewStringUTF(WIRELINK_LIBRARY));
        if (load == nullptr || made->ExceptionCheck()) {
            made->ExceptionDescribe();
            std::fprintf(stderr, "cannot load %s\n", WIRELINK_LIBRARY);
            std::exit(2);
        }
        return made;
    }();
    return env;
}
