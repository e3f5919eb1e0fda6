// The console natives: the Java console's calls into the launcher client and the requests, and
// the update road's names and files.  Every native runs on the calling Java thread; Java
// methods of sinks are called outside the access lock; a Java exception left pending by a
// lookup or a sink ends the native at once and propagates.
#include "consolelink/console_natives_internal.h"

#include "consolelink/console_requests.h"
#include "consolelink/launcher_client.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "phrasebook/zorva_param.h"
#include "services/client_sta.h"
#include "services/update_wait.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string.h>
#include <utility>

namespace {

using namespace consolelink;

constexpr char kProgramName[] = "Sernova.jar";
constexpr char kLogSource[] = "jascomm";
constexpr char kExceptionClass[] = "pl/kestrovane/console/communication/ZorvaException";
constexpr int kNativeError = 729;
constexpr size_t kPathBuffer = 388;
constexpr char kTimeFormat[] = "%04d/%02d/%02d %02d:%02d:%02d";

bool pending(JNIEnv* env) { return env->ExceptionCheck() == JNI_TRUE; }

// A Java string as an EX_MAZOVIA heap block (Afree); NULL for a NULL string or a failure.
char* text_in(JNIEnv* env, jstring s) {
    if (s == nullptr)
        return nullptr;
    const char* utf = env->GetStringUTFChars(s, nullptr);
    if (utf == nullptr)
        return nullptr;
    char* out = JavaUTF8ToZorvaString(utf);
    env->ReleaseStringUTFChars(s, utf);
    return out;
}

// Frees a converted text, clearing it first where it may be a password.
void free_text(char* t, bool secret = false) {
    if (t != nullptr && secret)
        explicit_bzero(t, std::strlen(t));
    Afree(t);
}

// An EX_MAZOVIA text as a Java string; NULL when it cannot be made.
jstring text_out(JNIEnv* env, const char* t) {
    char* utf = ZorvaStringToJavaUTF8(t ? t : "");
    if (utf == nullptr)
        return nullptr;
    jstring s = env->NewStringUTF(utf);
    Afree(utf);
    return s;
}

void set_ret_value(JNIEnv* env, jobject self, jint value) {
    if (self == nullptr)
        return;
    jclass c = env->GetObjectClass(self);
    jfieldID f = c ? env->GetFieldID(c, "retValue", "I") : nullptr;
    if (f != nullptr)
        env->SetIntField(self, f, value);
}

jmethodID sink_method(JNIEnv* env, jobject sink, const char* name, const char* sig) {
    if (sink == nullptr)
        return nullptr;
    jclass c = env->GetObjectClass(sink);
    return c ? env->GetMethodID(c, name, sig) : nullptr;
}

int32_t i32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
int32_t s16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
int32_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
const char* str(const uint8_t* p) { return reinterpret_cast<const char*>(p); }

// Holds a reply block for a native and frees it on every way out.
struct Reply {
    void* block = nullptr;
    ReplyFree free_fn = nullptr;
    ~Reply() {
        if (free_fn != nullptr)
            free_fn(&block);
        else
            LnFreeReply(&block);
    }
    const uint8_t* p() const { return static_cast<const uint8_t*>(block); }
};

// Local references of the strings made for one sink call.
template <size_t N> struct Strings {
    JNIEnv* env;
    jstring s[N] = {};
    explicit Strings(JNIEnv* e) : env(e) {}
    ~Strings() {
        for (jstring x : s)
            if (x != nullptr)
                env->DeleteLocalRef(x);
    }
    // Makes them all; false when one could not be made (an exception may be pending).
    bool make(const char* const (&texts)[N]) {
        for (size_t i = 0; i < N; ++i) {
            s[i] = text_out(env, texts[i]);
            if (s[i] == nullptr || pending(env))
                return false;
        }
        return true;
    }
};

void report_to_java(const char* text, int32_t, void* user) {
    auto* ctx = static_cast<std::pair<JNIEnv*, std::pair<jobject, jmethodID>>*>(user);
    JNIEnv* env = ctx->first;
    jstring s = text_out(env, text);
    if (s == nullptr || pending(env))
        return;
    env->CallVoidMethod(ctx->second.first, ctx->second.second, s);
    env->DeleteLocalRef(s);
}

// The console's ZorvaException with its code.
void throw_zorva(JNIEnv* env, int code, const char* format, ...) {
    if (pending(env))
        return;
    jclass c = env->FindClass(kExceptionClass);
    if (c == nullptr)
        return; // the lookup's own exception is pending
    char buffer[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    char* utf = ZorvaStringToJavaUTF8(buffer);
    env->ThrowNew(c, utf ? utf : "");
    Afree(utf);
    jthrowable t = env->ExceptionOccurred();
    if (t == nullptr)
        return;
    env->ExceptionClear();
    jfieldID f = env->GetFieldID(c, "zorvaCode", "I");
    if (f == nullptr)
        return; // NoSuchFieldError is what Java sees
    env->SetIntField(t, f, code);
    if (!pending(env))
        env->Throw(t);
}

void throw_text(JNIEnv* env, const char* acronym, bool with_value, int64_t value) {
    char* text = with_value ? AllocZorvaParamTextEx(acronym, 1, value)
                            : AllocZorvaParamTextEx(acronym, 1);
    throw_zorva(env, kNativeError, "%s", text ? text : acronym);
    Afree(text);
}

} // namespace

extern "C" {

CONSOLE_NATIVE(jint, init, jstring address, jstring certificate, jboolean check, jbyteArray stamp) {
    (void)self;
    SetErrorProgName(kProgramName);
    char* addr = text_in(env, address);
    if (pending(env)) {
        Afree(addr);
        return 2;
    }
    // Without an array, or with a short one, a stamp of zeros: it matches no set, so the
    // launcher answers that the set differs and the console updates.
    uint8_t bytes[kStampSize] = {};
    if (check && stamp != nullptr) {
        jsize n = env->GetArrayLength(stamp);
        if (!pending(env) && n >= jsize(kStampSize)) {
            jbyte* e = env->GetByteArrayElements(stamp, nullptr);
            if (e != nullptr) {
                std::memcpy(bytes, e, kStampSize);
                env->ReleaseByteArrayElements(stamp, e, JNI_ABORT);
            }
        }
        if (pending(env)) {
            Afree(addr);
            return 2;
        }
    }
    char* cert = text_in(env, certificate);
    if (pending(env)) {
        Afree(addr);
        Afree(cert);
        return 2;
    }
    if (addr != nullptr)
        set_launcher_address(addr);
    if (cert != nullptr)
        set_certificate_path(cert);
    Afree(addr);
    Afree(cert);
    LnResetErrors();
    const bool started = LnStart();
    if (check) {
        int32_t r = 0;
        if (!LnReqCheckClientSet(bytes, &r))
            return 2;
        if (r == 1)
            return 1;
        if (r == 2)
            return 2;
    }
    return LnIsTerminateError() || !started ? 2 : 0;
}

CONSOLE_NATIVE(jboolean, close) {
    (void)env;
    (void)self;
    LnStop();
    LnClearError();
    return JNI_TRUE;
}

CONSOLE_NATIVE(void, closeCntx, jint launcher) {
    (void)env;
    (void)self;
    LnCloseConnection(launcher);
}

CONSOLE_NATIVE(jboolean, isTerminateError) {
    (void)env;
    (void)self;
    return LnIsTerminateError() ? JNI_TRUE : JNI_FALSE;
}

CONSOLE_NATIVE(jstring, decodeTime, jint seconds) {
    (void)self;
    const time_t t = time_t(int64_t(seconds));
    struct tm tm {};
    char out[64] = "";
    if (localtime_r(&t, &tm) != nullptr)
        std::snprintf(out, sizeof out, kTimeFormat, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    return env->NewStringUTF(out);
}

CONSOLE_NATIVE(jboolean, testUserPassword, jstring password) {
    char* pw = text_in(env, password);
    if (pending(env) || pw == nullptr) {
        free_text(pw, true);
        return JNI_FALSE;
    }
    int32_t r = 0;
    bool ok = LnReqTestPassword(pw, &r);
    free_text(pw, true);
    set_ret_value(env, self, ok ? r : -1);
    return ok ? JNI_TRUE : JNI_FALSE;
}

CONSOLE_NATIVE(jboolean, getActualLogics, jobject sink, jint launcher) {
    jmethodID add = sink_method(env, sink,
                                "add", "(IIIIIIIIIZLjava/lang/String;Ljava/lang/String;"
                                       "Ljava/lang/String;Ljava/lang/String;)V");
    if (add == nullptr || pending(env))
        return JNI_FALSE;
    Reply rep;
    bool ok = LnReqActualLogics(&rep.block, launcher, &rep.free_fn);
    if (!ok)
        return JNI_FALSE;
    const int32_t count = i32(rep.p());
    set_ret_value(env, self, count);
    for (int32_t i = 0; i < count && !pending(env); ++i) {
        const uint8_t* r = rep.p() + 8 + size_t(i) * kLogicRecordSize;
        Strings<4> s(env);
        if (!s.make({str(r + 33), str(r + 84), str(r + 95), str(r + 111)}))
            break;
        env->CallVoidMethod(sink, add, i32(r), i32(r + 4), i32(r + 8), i32(r + 12), i32(r + 16),
                            s16(r + 20), u16(r + 22), i32(r + 24), i32(r + 28),
                            jboolean(r[32] != 0), s.s[0], s.s[1], s.s[2], s.s[3]);
    }
    return JNI_TRUE;
}

CONSOLE_NATIVE(jboolean, getAppDesc, jobject sink, jint value, jint launcher) {
    jmethodID set = sink_method(env, sink, "set",
                                "(IIIIIIIIIIIIIZLjava/lang/String;Ljava/lang/String;)V");
    if (set == nullptr || pending(env))
        return JNI_FALSE;
    Reply rep;
    if (!LnReqAppDesc(&rep.block, value, launcher, &rep.free_fn))
        return JNI_FALSE;
    const uint8_t* p = rep.p();
    const int32_t status = i32(p);
    set_ret_value(env, self, status);
    if (status == 0 && !pending(env)) {
        Strings<2> s(env);
        if (s.make({str(p + 59), str(p + 59 + s16(p + 56))}))
            env->CallVoidMethod(sink, set, i32(p + 4), i32(p + 8), i32(p + 12), i32(p + 16),
                                i32(p + 20), i32(p + 24), i32(p + 28), i32(p + 32), i32(p + 36),
                                i32(p + 40), i32(p + 44), i32(p + 48), i32(p + 52),
                                jboolean(p[58] != 0), s.s[0], s.s[1]);
    }
    return JNI_TRUE;
}

CONSOLE_NATIVE(void, getAppDescEnd) {
    (void)env;
    (void)self;
}

CONSOLE_NATIVE(jboolean, getGroupDesc, jobject sink, jint value, jint launcher) {
    jmethodID set = sink_method(env, sink, "set",
                                "(IIIIIIIIIIIIIILjava/lang/String;Ljava/lang/String;Z)V");
    if (set == nullptr || pending(env))
        return JNI_FALSE;
    Reply rep;
    if (!LnReqGroupDesc(&rep.block, value, launcher, &rep.free_fn))
        return JNI_FALSE;
    const uint8_t* p = rep.p();
    const int32_t status = i32(p);
    set_ret_value(env, self, status);
    if (status == 0 && !pending(env)) {
        const char* t1 = str(p + 64);
        Strings<2> s(env);
        if (s.make({t1, t1 + std::strlen(t1) + 1}))
            env->CallVoidMethod(sink, set, i32(p + 4), i32(p + 8), i32(p + 12), i32(p + 16),
                                i32(p + 20), i32(p + 24), i32(p + 28), i32(p + 32), i32(p + 36),
                                i32(p + 40), i32(p + 44), i32(p + 48), i32(p + 52), i32(p + 56),
                                s.s[0], s.s[1], jboolean(i32(p + 60) != 0));
    }
    return JNI_TRUE;
}

CONSOLE_NATIVE(void, getGroupDescEnd) {
    (void)env;
    (void)self;
}

CONSOLE_NATIVE(jboolean, getLauncherConfig, jobject sink, jint launcher) {
    jmethodID set = sink_method(env, sink, "set",
                                "(ZIIIIILjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                                "Ljava/lang/String;)V");
    if (set == nullptr || pending(env))
        return JNI_FALSE;
    Reply rep;
    if (!LnReqLauncherConfig(&rep.block, launcher, &rep.free_fn))
        return JNI_FALSE;
    const uint8_t* p = rep.p();
    set_ret_value(env, self, 0);
    if (pending(env))
        return JNI_TRUE;
    const bool fourth = u16(p + 6) != 0;
    const char* t1 = str(p + 18);
    Strings<4> s(env);
    if (s.make({t1, str(p + 18 + u16(p)), str(p + 18 + u16(p + 2)),
                fourth ? str(p + 18 + u16(p + 4)) : t1}))
        env->CallVoidMethod(sink, set, jboolean(fourth), s16(p + 8), s16(p + 10), s16(p + 12),
                            s16(p + 14), s16(p + 16), s.s[0], s.s[1], s.s[2], s.s[3]);
    return JNI_TRUE;
}

CONSOLE_NATIVE(jboolean, getLauncherInfo, jobject sink, jint index) {
    (void)self;
    jmethodID set = sink_method(env, sink, "set", "(Ljava/lang/String;IZZZ)V");
    if (set == nullptr || pending(env))
        return JNI_FALSE;
    const LauncherTable& t = launcher_table();
    if (t.entries == nullptr || index < 0 || index >= t.count)
        return JNI_FALSE;
    const LauncherEntry& e = t.entries[index];
    jstring host = text_out(env, e.host);
    if (host == nullptr || pending(env))
        return JNI_FALSE;
    env->CallVoidMethod(sink, set, host, jint(e.port), jboolean(e.connected != 0),
                        jboolean(e.flag1 != 0), jboolean(e.flag2 != 0));
    env->DeleteLocalRef(host);
    return JNI_TRUE;
}

CONSOLE_NATIVE(jboolean, killLogic, jint value1, jint value2, jint launcher) {
    int32_t r = 0;
    if (!LnReqKillLogic(&r, value1, value2, launcher))
        return JNI_FALSE;
    set_ret_value(env, self, r);
    return JNI_TRUE;
}

CONSOLE_NATIVE(jboolean, sendUserMessage, jstring text, jint value1, jint value2, jint launcher,
               jint value3) {
    char* t = text_in(env, text);
    if (pending(env) || t == nullptr) {
        Afree(t);
        return JNI_FALSE;
    }
    int32_t r = 0;
    bool ok = LnReqUserMessage(&r, t, value1, value2, launcher, value3);
    Afree(t);
    if (ok)
        set_ret_value(env, self, r);
    return ok ? JNI_TRUE : JNI_FALSE;
}

CONSOLE_NATIVE(jboolean, saveCfg, jint launcher) {
    int32_t r = 0;
    if (!LnReqSaveConfig(&r, launcher))
        return JNI_FALSE;
    set_ret_value(env, self, r);
    return JNI_TRUE;
}

CONSOLE_NATIVE(jboolean, setNewPassword, jstring first, jstring second) {
    char* a = text_in(env, first);
    char* b = pending(env) ? nullptr : text_in(env, second);
    if (pending(env) || a == nullptr || b == nullptr) {
        free_text(a, true);
        free_text(b, true);
        return JNI_FALSE;
    }
    int32_t r = 0;
    bool ok = LnReqNewPassword(a, b, &r);
    free_text(a, true);
    free_text(b, true);
    if (ok)
        set_ret_value(env, self, r);
    return ok ? JNI_TRUE : JNI_FALSE;
}

CONSOLE_NATIVE(jboolean, getZorvaImPort) {
    int32_t r = 0;
    if (!LnReqImPort(&r))
        return JNI_FALSE;
    set_ret_value(env, self, r);
    return JNI_TRUE;
}

CONSOLE_NATIVE(void, pendigErrorHandle, jobject target) {
    (void)self;
    if (target == nullptr)
        return;
    jclass c = env->GetObjectClass(target);
    if (c == nullptr) {
        SaveToLogF(1, kLogSource, 692);
        return;
    }
    jmethodID m = env->GetMethodID(c, "WinErrorMessage", "(Ljava/lang/String;)V");
    if (m == nullptr) {
        SaveToLogF(1, kLogSource, 699);
        return;
    }
    std::pair<JNIEnv*, std::pair<jobject, jmethodID>> ctx{env, {target, m}};
    LnReportError(report_to_java, &ctx);
}

UPDATE_NATIVE(jstring, getZorvaCliDownName) {
    (void)cls;
    return env->NewStringUTF("fetcher");
}
UPDATE_NATIVE(jstring, getZorvaCliSyncName) {
    (void)cls;
    return env->NewStringUTF("syncerc");
}
UPDATE_NATIVE(jstring, getZorvaCliSyncNameW) {
    (void)cls;
    return env->NewStringUTF("syncer");
}
UPDATE_NATIVE(jstring, getZorvaJavaRunName) {
    (void)cls;
    return env->NewStringUTF("startpadc");
}
UPDATE_NATIVE(jstring, getZorvaJavaRunNameW) {
    (void)cls;
    return env->NewStringUTF("startpad");
}

UPDATE_NATIVE(jstring, getZorvaCliSyncWaitPid) {
    (void)cls;
    uint32_t number = 0;
    if (UpdateWaitCreate(kLogSource, &number) != 0) {
        SaveToLogF(0, kLogSource, 788);
        return nullptr;
    }
    char arg[UPDATE_WAIT_TEXT_SIZE];
    WaitArgument(arg, sizeof arg, number);
    return env->NewStringUTF(arg);
}

UPDATE_NATIVE(jbyteArray, loadClientStaFile, jstring directory) {
    jfieldID down = env->GetStaticFieldID(cls, "downGradeBeforeO10", "Z");
    if (pending(env))
        env->ExceptionClear(); // a missing field is logged below, not raised
    if (directory == nullptr) {
        throw_zorva(env, kNativeError, "%s", "directory required");
        return nullptr;
    }
    const char* utf = env->GetStringUTFChars(directory, nullptr);
    if (utf == nullptr)
        return nullptr;
    const int32_t len = UTF8_To_EX_MAZOVIA(nullptr, utf, int32_t(std::strlen(utf)));
    if (len < 0 || size_t(len) >= kPathBuffer) {
        SaveToLogFFrm(0, kLogSource, 874, "%d %s", int(len), utf);
        env->ReleaseStringUTFChars(directory, utf);
        throw_text(env, "TA_TXT_UPDATE_ERR_CLIENT_STA", true, -22);
        return nullptr;
    }
    char path[kPathBuffer] = {};
    UTF8_To_EX_MAZOVIA(path, utf, int32_t(std::strlen(utf)));
    path[len] = 0;
    env->ReleaseStringUTFChars(directory, utf);
    uint8_t stamp[kStampSize] = {};
    int32_t applied = 0, downgrade = 0;
    int32_t r = ClientStaLoad(path, stamp, &applied, &downgrade);
    if (r != 0) {
        if (r == -11)
            throw_text(env, "TA_TXT_UPDATE_LOCK_CLIENT_STA", false, 0);
        else
            throw_text(env, "TA_TXT_UPDATE_ERR_CLIENT_STA", true, r);
        return nullptr;
    }
    jbyteArray out = nullptr;
    if (applied) {
        out = env->NewByteArray(jsize(kStampSize));
        if (out != nullptr)
            env->SetByteArrayRegion(out, 0, jsize(kStampSize), reinterpret_cast<jbyte*>(stamp));
    }
    if (down != nullptr)
        env->SetStaticBooleanField(cls, down, downgrade ? JNI_TRUE : JNI_FALSE);
    else
        SaveToLogF(0, kLogSource, 896);
    return out;
}

} // extern "C"
