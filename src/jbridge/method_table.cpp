#include "jbridge/bridge.h"

bool FillJavaMethodIds(JNIEnv* env, jobject queue, JavaMethodIdTable* table) noexcept {
    for (jmethodID& id : table->ids)
        id = nullptr;
    for (std::size_t i = 0; i < kHandlerMethodCount; ++i) {
        // One class reference per lookup, deleted at once: hundreds of them would pass the
        // native frame's capacity.
        jclass cls = env->GetObjectClass(queue);
        if (!cls)
            return false;
        jmethodID id = env->GetMethodID(cls, kHandlerMethods[i].name, kHandlerMethods[i].signature);
        env->DeleteLocalRef(cls);
        if (env->ExceptionCheck())
            return false;
        table->ids[i] = id;
    }
    return true;
}
