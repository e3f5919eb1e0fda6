// The one JVM of a benchmark program (a process can make only one): made by the first call,
// with that call's `class_path` on its class path; the program ends when none can be made.
#pragma once

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline JNIEnv* bench_jvm(const char* class_path) {
    static JNIEnv* env = [class_path] {
        std::string path = std::string("-Djava.class.path=") + class_path;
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
