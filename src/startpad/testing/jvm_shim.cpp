// A stand-in for the runtime's VM library in a test client directory: it loads the machine's
// OpenJDK libjvm.so and hands JNI_CreateJavaVM on to it, so that the launcher starts a real VM
// from the path it computes beside itself.
#include <dlfcn.h>
#include <jni.h>

extern "C" __attribute__((visibility("default"))) jint JNICALL JNI_CreateJavaVM(JavaVM** vm,
                                                                                void** env,
                                                                                void* args) {
    void* real = dlopen(REAL_LIBJVM, RTLD_NOW | RTLD_GLOBAL);
    if (!real)
        return JNI_ERR;
    using Create = jint(JNICALL*)(JavaVM**, void**, void*);
    auto create = reinterpret_cast<Create>(dlsym(real, "JNI_CreateJavaVM"));
    return create ? create(vm, env, args) : JNI_ERR;
}
