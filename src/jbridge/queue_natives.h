// The natives of AbstractZorvaQueue that build an outgoing message from their Java arguments:
// one engine, driven by the generated description of each native, checks the flags and the
// arguments, builds the variant's layout in a message buffer and queues the message (a put
// native) or makes a synchronous call with it (a call native).
#pragma once

#include "jbridge/dispatch.h"

#include <jni.h>

#include <cstddef>
#include <cstdint>

// What a Java parameter is.
// kInOutLen is the int[2] pInOutLen_X before its partial text X (kPartialText): the most
// characters to take and the bytes of X to pass over, both written back.
// The column kinds are one Java array per column of a table field (a null array has no
// elements); the first column of a table in parameter order gives its count.
enum class NativeKind : std::uint8_t {
    kInt,
    kBoolean,
    kDouble,
    kLong,
    kString,
    kInOutLen,
    kPartialText,
    kBlockLen,    // int[1] pInOutLen_X of a byte block: the bytes asked for, the bytes taken
    kBlockOffset, // int: the first byte of X to take
    kBlock,       // byte[] X (null: no bytes); filled after every other item
    kIntFixed,    // int[n] filling n consecutive fields (n: entry)
    kLongFixed,   // long[n] likewise
    kWindowLen,    // int[1] pInOutLen_X of a window: the entries asked for, the entries sent
    kWindowOffset, // int: the first element of X to send
    kWindow,       // int[] X (null: no elements) as the count-in/out table; filled last
    kIntColumn,
    kDoubleColumn,
    kLongColumn,
    kBooleanColumn,
    kStringColumn
};

struct NativeParam {
    NativeKind kind;
    Scalar type;       // the field a scalar fills (its width); unused for a String
    std::uint16_t at;  // the field, or a text's u16 offset slot
    std::int16_t rule; // index into kNativeRules, -1 for none (an int column: each element)
    const char* name;  // the name the failure texts give ("" where the field has none; X for
                       // both parameters of a partial text)
    std::uint16_t entry;  // a column or a window: its table's entry size; a byte block: its
                          // length slot; a fixed array: its length
    std::uint16_t member; // a column or a window: its member's offset in the entry (type: its
                          // width)
};

struct QueueNative {
    std::uint16_t number;
    std::uint16_t fixed; // the variant's fixed part, header included
    bool call;           // a call native: a synchronous call with the caller's context object
    const char* base;    // the variant's name without _TYPE or _RET_TYPE
    const char* name;    // the native's Java name
    std::uint16_t first_param;
    std::uint16_t first_fill; // into kNativeFillOrder: the parameters in the catalogue's field order
    std::uint8_t param_count;
    std::uint8_t fill_count; // the parameters that write an item (a pInOutLen_ array does not)
};

#define ZORVA_QUEUE_NATIVES_TABLES
#include "jbridge/queue_natives.inc"
#undef ZORVA_QUEUE_NATIVES_TABLES

// A message is at most this long, header included; its buffer is kNativeBuffer bytes.
inline constexpr std::uint32_t kMessageLimit = 15146;
inline constexpr std::uint32_t kNativeBuffer = 15160;

// How a built message leaves; the run loop's JavaPutMessage and JavaSyncCall, or a test's own.
struct NativeHandOver {
    void (*put)(JNIEnv* env, jobject queue, const void* message) noexcept;
    void (*call)(JNIEnv* env, jobject queue, jobject context, void* message) noexcept;
};

// Runs `native` with its Java arguments (in declaration order after pMessageFlags): every
// failure is a pending exception, a ZorvaException 729 of the engine or the JVM's own, and then
// nothing was handed over.
void RunQueueNative(JNIEnv* env, jobject queue, jobject context, jint flags,
                    const QueueNative& native, const jvalue* args) noexcept;
// The same with another hand-over.
void RunQueueNativeWith(JNIEnv* env, jobject queue, jobject context, jint flags,
                        const QueueNative& native, const jvalue* args,
                        const NativeHandOver& hand_over) noexcept;
// The native of a Java name, or null.
const QueueNative* FindQueueNative(const char* name) noexcept;

// The generated functions' way to pass each argument.
inline jvalue jv(jint v) noexcept {
    jvalue x;
    x.i = v;
    return x;
}
inline jvalue jv(jboolean v) noexcept {
    jvalue x;
    x.z = v;
    return x;
}
inline jvalue jv(jdouble v) noexcept {
    jvalue x;
    x.d = v;
    return x;
}
inline jvalue jv(jlong v) noexcept {
    jvalue x;
    x.j = v;
    return x;
}
inline jvalue jv(jobject v) noexcept {
    jvalue x;
    x.l = v;
    return x;
}
