// The launcher natives of the Java terminal: a broken terminal and a pressed ESC (request 203
// over a launcher connection of their own, from any Java thread) and a group dumped to a file
// (request 209 with the run-loop thread's launcher address).
//
// The certificate bytes are never logged.
#include "jbridge/launcher_natives_internal.h"

#include "basekit/heap.h"
#include "jbridge/bridge.h"
#include "jbridge/exceptions.h"
#include "sockhub/sockhub.h"
#include "taskgate/taskgate.h"
#include "termproto/launcher_client.h"
#include "termproto/protocol.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kSessionRecordSize = 84;
constexpr std::size_t kSessionTextAt = 17;
constexpr std::size_t kSessionTextMax = 64; // bytes of the modified UTF-8 form, then NUL
constexpr std::uint8_t kKindTermBroken = 8;
constexpr std::uint8_t kKindTermBrokenLong = 104;
constexpr int kDumpError = 430;

struct AccessHold {
    AccessHold() { ImpWaitForAccess(); }
    ~AccessHold() { ImpSignalAccess(); }
    AccessHold(const AccessHold&) = delete;
    AccessHold& operator=(const AccessHold&) = delete;
};

void put32(std::uint8_t* at, std::int32_t v) { std::memcpy(at, &v, sizeof v); }

// A Java text's modified UTF-8 bytes in a suite-heap copy; nullptr with an exception pending
// (the JVM's, or "out of memory") when it cannot be had.
char* copy_text(JNIEnv* env, jstring text) {
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (!chars) {
        if (!env->ExceptionCheck())
            ThrowZorvaException(env, kZorvaErrorInternal, "out of memory");
        return nullptr;
    }
    const std::size_t n = std::strlen(chars);
    auto* copy = static_cast<char*>(Amalloc(n + 1));
    if (copy)
        std::memcpy(copy, chars, n + 1);
    env->ReleaseStringUTFChars(text, chars);
    if (!copy)
        ThrowZorvaException(env, kZorvaErrorInternal, "out of memory");
    return copy;
}

// The launcher connection of a break or ESC native: 0 (with an exception pending where the
// arguments were wrong) when none was opened.
std::uint32_t OpenJavaLauncherSocket(JNIEnv* env, jstring address, jstring port_text,
                                     jbyteArray certificate, jint size) {
    if (!address || !port_text) {
        ThrowZorvaException(env, kZorvaErrorInternal, "as_address required");
        return 0;
    }
    const jsize length = certificate ? env->GetArrayLength(certificate) : 0;
    if (length != size) {
        ThrowZorvaException(env, kZorvaErrorInternal, "Certificate: wrong size");
        return 0;
    }
    char* host = copy_text(env, address);
    char* port = host ? copy_text(env, port_text) : nullptr;
    void* bytes = nullptr;
    bool ready = host && port;
    if (ready && certificate) {
        jbyte* elements = env->GetByteArrayElements(certificate, nullptr);
        if (!elements) {
            if (!env->ExceptionCheck())
                ThrowZorvaException(env, kZorvaErrorInternal, "Certificate can not access array");
            ready = false;
        } else {
            bytes = length > 0 ? Amalloc(static_cast<std::size_t>(length)) : nullptr;
            if (bytes)
                std::memcpy(bytes, elements, static_cast<std::size_t>(length));
            else if (length > 0)
                ready = false; // no memory: nothing is opened
            env->ReleaseByteArrayElements(certificate, elements, JNI_ABORT);
        }
    }
    std::uint32_t id = 0;
    if (ready && OpenLauncherSockCntx(&id, host, port, bytes,
                                      bytes ? static_cast<std::uint32_t>(length) : 0) != 0)
        id = 0;
    if (bytes)
        std::memset(bytes, 0, static_cast<std::size_t>(length));
    Afree(bytes);
    Afree(port);
    Afree(host);
    return id;
}

using SessionExchange = bool (*)(std::uint8_t*, std::uint32_t*) noexcept;

// Steps common to both request-203 natives: the record, the connection, the fields, the
// exchange (which consumes the record), the close.
void session_native(JNIEnv* env, std::int32_t key, std::uint8_t kind, jstring text,
                    jint launcher_id, jint logic_id, jint logic_number, jstring address,
                    jstring port_text, jbyteArray certificate, jint size,
                    SessionExchange exchange) {
    auto* record = static_cast<std::uint8_t*>(Acalloc(1, kSessionRecordSize));
    if (!record)
        return;
    std::uint32_t id = OpenJavaLauncherSocket(env, address, port_text, certificate, size);
    {
        AccessHold hold;
        if (id == 0 || !IsValidSockCntx(id)) {
            Afree(record);
            return;
        }
    }
    put32(record, launcher_id);
    put32(record + 4, logic_id);
    put32(record + 8, logic_number);
    put32(record + 12, key);
    record[16] = kind;
    if (text) {
        const char* chars = env->GetStringUTFChars(text, nullptr);
        if (!chars) {
            Afree(record);
            AccessHold hold;
            CloseSockCntx(id);
            return;
        }
        // The field is bytes: a cut may fall inside a character.
        const std::size_t n = strnlen(chars, kSessionTextMax);
        std::memcpy(record + kSessionTextAt, chars, n);
        env->ReleaseStringUTFChars(text, chars);
    }
    exchange(record, &id); // consumes the record; its outcome is not Java's concern
    AccessHold hold;
    if (id != 0 && IsValidSockCntx(id))
        CloseSockCntx(id);
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_pl_kestrovane_kolvo_comunication_LauncherCommunication_TRLN_1TERM_1BROKEN(
    JNIEnv* env, jclass, jboolean key, jboolean long_kind, jstring text, jint launcher_id,
    jint logic_id, jint logic_number, jstring address, jstring port_text, jbyteArray certificate,
    jint certificate_size) noexcept {
    try {
        session_native(env, key ? 1 : 0, long_kind ? kKindTermBrokenLong : kKindTermBroken, text,
                       launcher_id, logic_id, logic_number, address, port_text, certificate,
                       certificate_size, TrlnTermBrokenExchange);
    } catch (...) {
        ThrowZorvaException(env, kZorvaErrorInternal, "out of memory");
    }
}

JNIEXPORT void JNICALL Java_pl_kestrovane_kolvo_comunication_LauncherCommunication_TRLN_1ESC_1PRESSED(
    JNIEnv* env, jclass, jint key, jint kind, jstring text, jint launcher_id, jint logic_id,
    jint logic_number, jstring address, jstring port_text, jbyteArray certificate,
    jint certificate_size) noexcept {
    try {
        session_native(env, key, static_cast<std::uint8_t>(kind & 0xFF), text, launcher_id,
                       logic_id, logic_number, address, port_text, certificate, certificate_size,
                       TrlnEscPressedExchange);
    } catch (...) {
        ThrowZorvaException(env, kZorvaErrorInternal, "out of memory");
    }
}

JNIEXPORT void JNICALL
Java_pl_kestrovane_kolvo_comunication_LauncherCommunication_TRLN_1DUMP_1GROUP_1TO_1FILE(
    JNIEnv* env, jclass, jstring file_path, jstring format, jstring group_name) noexcept {
    try {
        if (!GetBridgeContext()) {
            ThrowZorvaException(env, kDumpError, "Call from this thread is not allowed");
            return;
        }
        if (!file_path) {
            ThrowZorvaException(env, kDumpError, "pFilePath required");
            return;
        }
        if (!format) {
            ThrowZorvaException(env, kDumpError, "pFormat required");
            return;
        }
        if (!group_name) {
            ThrowZorvaException(env, kDumpError, "pGroupName required");
            return;
        }
        char* path = copy_text(env, file_path);
        char* form = path ? copy_text(env, format) : nullptr;
        char* group = form ? copy_text(env, group_name) : nullptr;
        if (group) {
            const std::int32_t result = MsgTRLN_DUMP_GROUP_TO_FILE(path, form, group);
            if (result != 0)
                ThrowZorvaException(env, result, "");
        }
        Afree(group);
        Afree(form);
        Afree(path);
    } catch (...) {
        ThrowZorvaException(env, kZorvaErrorInternal, "out of memory");
    }
}

} // extern "C"
