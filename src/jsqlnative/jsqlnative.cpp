// libjsqlnative.so: the JDBC driver's natives of class pl.kestrovane.zjdbc.CApi without the
// Java runtime loading the ODBC driver itself.  `link` loads libsqlgate.so from the directory
// the Java side names and resolves the driver's natives into the slot table; every other
// native is a generated forwarder (forwarded.list) that jumps through its slot to the
// driver's native of the same name, with no frame of its own.  A slot never resolved jumps to
// a stub that raises UnsatisfiedLinkError naming the native, so calling a native before a
// successful link fails in Java, not with a jump to nothing.
//
// The library links the C library and libdl only.
#include "jsqlnative/library_path.h"
#include "services/suite_files.h"

#include <dlfcn.h>
#include <jni.h>
#include <pthread.h>
#include <stdint.h>

extern "C" {
// The generated tables (hidden symbols of the assembler file).
extern void* jsqlnative_forward_slots[];
extern const char* const jsqlnative_forward_names[];
extern const uint32_t jsqlnative_forward_count;

// Where an unresolved slot's stub lands, with the native's name: raises UnsatisfiedLinkError
// (unless an exception is pending) and returns 0, which is also the null of the two natives
// that return a String.
__attribute__((visibility("hidden"))) intptr_t jsqlnative_missing(JNIEnv* env,
                                                                  const char* name) noexcept {
    if (env && !env->ExceptionCheck()) {
        jclass error = env->FindClass("java/lang/UnsatisfiedLinkError");
        if (error) {
            env->ThrowNew(error, name);
            env->DeleteLocalRef(error);
        }
    }
    return 0;
}

JNIEXPORT jint JNICALL Java_pl_kestrovane_zjdbc_CApi_link(JNIEnv* env, jclass,
                                                          jstring path) noexcept;
}

namespace {

constexpr uint32_t kSlots = 70;
constexpr jint kNotLoaded = 1;
constexpr jint kUnresolved = 1000;

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
void* g_library = nullptr;
bool g_filled[kSlots];
void* g_missing[kSlots]; // each slot's stub, kept to empty the slot again at unload

__attribute__((constructor)) void loaded() noexcept {
    for (uint32_t i = 0; i < kSlots && i < jsqlnative_forward_count; ++i)
        g_missing[i] = jsqlnative_forward_slots[i];
}

__attribute__((destructor)) void unloaded() noexcept {
    pthread_mutex_lock(&g_lock);
    for (uint32_t i = 0; i < kSlots && i < jsqlnative_forward_count; ++i) {
        __atomic_store_n(&jsqlnative_forward_slots[i], g_missing[i], __ATOMIC_RELEASE);
        g_filled[i] = false;
    }
    if (g_library)
        dlclose(g_library);
    g_library = nullptr;
    pthread_mutex_unlock(&g_lock);
}

// Loads the driver once (a later path is not used) and fills the empty slots; a slot filled
// by an earlier call is kept, so a call after a partial failure resumes.
jint resolve(const char* path) noexcept {
    if (!g_library) {
        g_library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
        if (!g_library)
            return kNotLoaded;
    }
    for (uint32_t i = 0; i < kSlots && i < jsqlnative_forward_count; ++i) {
        if (g_filled[i])
            continue;
        void* fn = dlsym(g_library, jsqlnative_forward_names[i]);
        if (!fn)
            return kUnresolved + static_cast<jint>(i);
        __atomic_store_n(&jsqlnative_forward_slots[i], fn, __ATOMIC_RELEASE);
        g_filled[i] = true;
    }
    return 0;
}

} // namespace

jint JNICALL Java_pl_kestrovane_zjdbc_CApi_link(JNIEnv* env, jclass, jstring path) noexcept {
    static_assert(sizeof(SUITE_ODBC_DRIVER_FILE) <= jsqlnative::kPathSize, "driver file name");
    // A null path names no directory: the bare file name.
    const char* given = path ? env->GetStringUTFChars(path, nullptr) : "";
    if (!given)
        return kNotLoaded; // the JVM could not give the text (an OutOfMemoryError is pending)
    char built[jsqlnative::kPathSize];
    const int r = jsqlnative::BuildLibraryPath(given, SUITE_ODBC_DRIVER_FILE, built);
    if (path)
        env->ReleaseStringUTFChars(path, given);
    if (r != 0)
        return r;
    pthread_mutex_lock(&g_lock);
    const jint result = resolve(built);
    pthread_mutex_unlock(&g_lock);
    return result;
}
