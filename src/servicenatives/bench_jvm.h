// The one JVM of the service natives' benchmark program (a process can make only one), with
// the benchmark's controller classes on its class path and libwirelink.so loaded for them.
#pragma once

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline JNIEnv* bench_jvm() {
    static JNIEnv* env = [] {
        std::string path = "-Djava.class.path=" SERVICENATIVES_BENCH_JAR;
        JavaVMOption options[] = {{path.data(), nullptr},
                                  {const_cast<char*>("-Xrs"), nullptr},
                                  {const_cast<char*>("-XX:-UsePerfData"), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_10;
        args.nOptions = 3;
        args.options = options;
        JavaVM* vm = nullptr;
        JNIEnv* made = nullptr;
        if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&made), &args) != JNI_OK) {
            std::fprintf(stderr, "no JVM\n");
            std::exit(2);
        }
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
