// The one JVM of the bridge's benchmark program (a process can make only one), with the quiet
// queue class of the dispatcher's benchmark on its class path.
#pragma once

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline JNIEnv* bench_jvm() {
    static JNIEnv* env = [] {
        std::string path = "-Djava.class.path=" JBRIDGE_BENCH_JAR;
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
        return made;
    }();
    return env;
}
