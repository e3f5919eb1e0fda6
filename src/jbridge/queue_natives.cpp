#include "jbridge/queue_natives.h"

#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "jbridge/exceptions.h"
#include "jbridge/queue_natives_internal.h"
#include "jbridge/sync_call.h"
#include "termproto/msg_header.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t kPutMask = 0x0D84;  // FLAG_PROC_RET, COMPRESSED, CAN_BE_DELAYED, MULTI_PROC, 0x0800
constexpr std::uint32_t kCallMask = 0x0C84; // the same without FLAG_CAN_BE_DELAYED
constexpr std::uint16_t kPutKept = 0x0584;  // what reaches the header (0x0800 dropped)
constexpr std::uint16_t kCallKept = 0x0484;
constexpr char kPutFlagsText[] =
    "%s can contain 0|FLAG_PROC_RET|FLAG_COMPRESSED|FLAG_MULTI_PROC|FLAG_CAN_BE_DELAYED";
constexpr char kCallFlagsText[] = "%s can contain 0|FLAG_PROC_RET|FLAG_COMPRESSED|FLAG_MULTI_PROC";

// The place of "internal error %d": a partial text's characters could not be taken.
constexpr int kInternalPartialChars = 1902;

constexpr unsigned kMaxTables = 16; // table fields of one variant

bool accepts(const ValueRule& r, std::int64_t value) {
    std::uint64_t raw = static_cast<std::uint32_t>(value);
    switch (r.kind) {
    case ValueRule::kMask:
        return (raw & ~r.mask) == 0;
    case ValueRule::kNoneOf:
        return (raw & r.mask) == 0;
    case ValueRule::kRanges:
        for (std::uint16_t i = 0; i < r.range_count; ++i) {
            const ValueRange& range = kNativeRanges[r.first_range + i];
            if (value >= range.lo && value <= range.hi)
                return true;
        }
        return false;
    }
    return false;
}

void put_u16(std::uint8_t* m, std::uint32_t at, std::uint32_t v) {
    std::uint16_t x = static_cast<std::uint16_t>(v);
    std::memcpy(m + at, &x, 2);
}

void fail(JNIEnv* env, const char* format, const char* name = nullptr) {
    if (env->ExceptionCheck())
        return; // the JVM's own exception stays
    if (name)
        ThrowZorvaException(env, kZorvaErrorInternal, format, name);
    else
        ThrowZorvaException(env, kZorvaErrorInternal, "%s", format);
}

bool is_column(NativeKind k) { return k >= NativeKind::kIntColumn; }

// The elements of a column's array; a null array has none.
jsize length_of(JNIEnv* env, jobject a) {
    return a ? env->GetArrayLength(static_cast<jarray>(a)) : 0;
}

// The first column of the table at `at` in parameter order.
std::uint8_t first_column(const QueueNative& n, std::uint16_t at) {
    for (std::uint8_t i = 0; i < n.param_count; ++i) {
        const NativeParam& p = kNativeParams[n.first_param + i];
        if (is_column(p.kind) && p.at == at)
            return i;
    }
    return 0;
}

// A text at the end of the variable area, its offset into the u16 at `slot`; false with the
// failure pending.  The String's characters are copied out piece by piece and converted
// straight into the message (no UTF-8 copy from the JVM), stopping where the room ends.
bool put_text(JNIEnv* env, const QueueNative& n, std::uint8_t* m, std::uint32_t& used,
              jstring s, std::uint8_t* slot) {
    constexpr jsize kPiece = 1024;
    std::uint32_t start = n.fixed + used;
    std::uint32_t room = start < kMessageLimit ? kMessageLimit - start : 0;
    bool cut = room == 0;
    std::int32_t rc = 0;
    std::uint32_t written = 0;
    if (!cut) {
        const jsize length = env->GetStringLength(s);
        jchar units[kPiece];
        std::uint32_t place = 0;
        jsize from = 0;
        do {
            // Within the String's length: the region cannot fail.
            const jsize count = std::min(kPiece, length - from);
            if (count > 0)
                env->GetStringRegion(s, from, count, units);
            std::uint32_t size = room - written, taken = 0;
            rc |= NJavaUTF16ToZorvaString(reinterpret_cast<char*>(m + start + written),
                                          reinterpret_cast<const std::uint16_t*>(units),
                                          static_cast<std::uint32_t>(count), &size, &taken, &place);
            written += size;
            cut = taken != static_cast<std::uint32_t>(count); // cut by the room
            from += count;
        } while (!cut && from < length);
    }
    if (cut) {
        fail(env, "message size to big");
        return false;
    }
    if (rc != 0) {
        fail(env, "conversion error");
        return false;
    }
    std::uint16_t at = static_cast<std::uint16_t>(used);
    std::memcpy(slot, &at, 2);
    used += written + 1;
    return true;
}

// The table area: every table's aligned offset and count, its entries reserved, in field order.
bool reserve_tables(JNIEnv* env, const QueueNative& n, const jvalue* args, std::uint8_t* m,
                    std::uint32_t& used) {
    std::uint16_t reserved[kMaxTables];
    unsigned tables = 0;
    for (std::uint8_t k = 0; k < n.fill_count; ++k) {
        const NativeParam& p = kNativeParams[n.first_param + kNativeFillOrder[n.first_fill + k]];
        if (!is_column(p.kind) || std::find(reserved, reserved + tables, p.at) != reserved + tables)
            continue;
        if (tables == kMaxTables)
            break; // the generator's descriptions stay far below
        reserved[tables++] = p.at;
        std::uint64_t count = static_cast<std::uint64_t>(length_of(env, args[first_column(n, p.at)].l));
        used += (4 - (n.fixed + used) % 4) % 4;
        std::uint64_t end = n.fixed + used + count * p.entry;
        if (end > kMessageLimit) {
            fail(env, "message size to big");
            return false;
        }
        put_u16(m, p.at, used);
        put_u16(m, p.at + 2u, static_cast<std::uint32_t>(count));
        used = static_cast<std::uint32_t>(end - n.fixed);
    }
    return true;
}

// One column's elements into its members; false with the failure pending.
bool fill_column(JNIEnv* env, const QueueNative& n, const NativeParam& p, jobject array,
                 std::uint8_t* m, std::uint32_t& used) {
    std::uint16_t off, count;
    std::memcpy(&off, m + p.at, 2);
    std::memcpy(&count, m + p.at + 2, 2);
    if (count == 0)
        return true;
    std::uint8_t* base = m + n.fixed + off + p.member;
    switch (p.kind) {
    case NativeKind::kIntColumn: {
        auto a = static_cast<jintArray>(array);
        jint* e = env->GetIntArrayElements(a, nullptr);
        if (!e)
            break;
        unsigned w = ScalarWidth(p.type);
        for (std::uint16_t i = 0; i < count; ++i) {
            if (p.rule >= 0 && !accepts(kNativeRules[p.rule], e[i])) {
                env->ReleaseIntArrayElements(a, e, 0);
                ThrowZorvaException(env, kZorvaErrorInternal, "%s[%d] - bad value", p.name,
                                    static_cast<int>(i));
                return false;
            }
            std::uint32_t v = static_cast<std::uint32_t>(e[i]);
            std::memcpy(base + std::size_t{i} * p.entry, &v, w); // the low bytes
        }
        env->ReleaseIntArrayElements(a, e, 0);
        return true;
    }
    case NativeKind::kDoubleColumn: {
        auto a = static_cast<jdoubleArray>(array);
        jdouble* e = env->GetDoubleArrayElements(a, nullptr);
        if (!e)
            break;
        for (std::uint16_t i = 0; i < count; ++i)
            std::memcpy(base + std::size_t{i} * p.entry, e + i, 8);
        env->ReleaseDoubleArrayElements(a, e, 0);
        return true;
    }
    case NativeKind::kLongColumn: {
        auto a = static_cast<jlongArray>(array);
        jlong* e = env->GetLongArrayElements(a, nullptr);
        if (!e)
            break;
        for (std::uint16_t i = 0; i < count; ++i)
            std::memcpy(base + std::size_t{i} * p.entry, e + i, 8);
        env->ReleaseLongArrayElements(a, e, 0);
        return true;
    }
    case NativeKind::kBooleanColumn: {
        auto a = static_cast<jbooleanArray>(array);
        jboolean* e = env->GetBooleanArrayElements(a, nullptr);
        if (!e)
            break;
        for (std::uint16_t i = 0; i < count; ++i)
            base[std::size_t{i} * p.entry] = e[i] ? 1 : 0;
        env->ReleaseBooleanArrayElements(a, e, 0);
        return true;
    }
    case NativeKind::kStringColumn: {
        // The elements' local references go in frames of their own, dropped a frame at a time
        // rather than one by one.
        // (A few more than the elements, for an exception's own references.)
        constexpr std::uint32_t kFrame = 64;
        auto a = static_cast<jobjectArray>(array);
        for (std::uint32_t from = 0; from < count; from += kFrame) {
            const std::uint32_t to = std::min<std::uint32_t>(count, from + kFrame);
            if (env->PushLocalFrame(static_cast<jint>(kFrame) + 8) != 0)
                return false; // the JVM's own exception stays
            bool ok = true;
            for (std::uint32_t i = from; ok && i < to; ++i) {
                auto s = static_cast<jstring>(env->GetObjectArrayElement(a, static_cast<jsize>(i)));
                if (!s) {
                    if (!env->ExceptionCheck()) // else the JVM's own exception stays
                        ThrowZorvaException(env, kZorvaErrorInternal, "%s[%d] can not be null",
                                            p.name, static_cast<int>(i));
                    ok = false;
                    break;
                }
                ok = put_text(env, n, m, used, s, base + std::size_t{i} * p.entry);
            }
            env->PopLocalFrame(nullptr);
            if (!ok)
                return false;
        }
        return true;
    }
    default:
        return true;
    }
    fail(env, "can not access array");
    return false;
}

// A byte block at the end of the variable area: as many of the bytes from `offset` as asked for
// (a request above the room, compared unsigned, is the room: a negative one asks for as much as
// fits), cut to the bytes there are; the count taken written back.
bool put_block(JNIEnv* env, const QueueNative& n, const NativeParam& p, const jvalue* a,
               std::uint8_t* m, std::uint32_t& used) {
    auto counts = static_cast<jintArray>(a[-2].l);
    jint offset = a[-1].i;
    auto bytes = static_cast<jbyteArray>(a[0].l);
    jint* e = env->GetIntArrayElements(counts, nullptr);
    if (!e) {
        fail(env, "pInOutLen_%s can not access array", p.name);
        return false;
    }
    std::uint32_t start = n.fixed + used;
    std::uint32_t room = start < kMessageLimit ? kMessageLimit - start : 0;
    std::uint32_t length = static_cast<std::uint32_t>(e[0]);
    if (length > room)
        length = room;
    std::uint32_t there = static_cast<std::uint32_t>(length_of(env, bytes) - offset);
    if (length > there)
        length = there;
    if (length > 0) {
        // Only the bytes taken, straight into the message (a whole-array copy would cost as
        // much for every piece of a long array).
        env->GetByteArrayRegion(bytes, offset, static_cast<jsize>(length),
                                reinterpret_cast<jbyte*>(m + start));
        if (env->ExceptionCheck()) {
            env->ReleaseIntArrayElements(counts, e, 0);
            return false; // the JVM's own exception stays
        }
    }
    e[0] = static_cast<jint>(length);
    env->ReleaseIntArrayElements(counts, e, 0);
    put_u16(m, p.at, used);
    put_u16(m, p.entry, length);
    used += length;
    return true;
}

// A window of an int array as the count-in/out table, 4-aligned at the end of the variable
// area: as many elements from `offset` on as asked for (a request above what fits, compared
// unsigned, is what fits: a negative one asks for as much as fits), cut to the elements there
// are; the count sent written back.
bool put_window(JNIEnv* env, const QueueNative& n, const NativeParam& p, const jvalue* a,
                std::uint8_t* m, std::uint32_t& used) {
    auto counts = static_cast<jintArray>(a[-2].l);
    jint offset = a[-1].i;
    auto values = static_cast<jintArray>(a[0].l);
    std::uint32_t padding = (4 - (n.fixed + used) % 4) % 4;
    jint* e = env->GetIntArrayElements(counts, nullptr);
    if (!e) {
        fail(env, "pInOutLen_%s can not access array", p.name);
        return false;
    }
    std::uint32_t start = n.fixed + used + padding;
    std::uint32_t room = start < kMessageLimit ? (kMessageLimit - start) / p.entry : 0;
    std::uint32_t count = static_cast<std::uint32_t>(e[0]);
    if (count > room)
        count = room;
    std::uint32_t there = static_cast<std::uint32_t>(length_of(env, values) - offset);
    if (count > there)
        count = there;
    e[0] = static_cast<jint>(count);
    if (count > 0) {
        jint* v = env->GetIntArrayElements(values, nullptr);
        if (!v) {
            env->ReleaseIntArrayElements(counts, e, 0);
            fail(env, "%s can not access array", p.name);
            return false;
        }
        unsigned w = ScalarWidth(p.type);
        std::uint8_t* base = m + start + p.member;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t x = static_cast<std::uint32_t>(v[offset + static_cast<jint>(i)]);
            std::memcpy(base + std::size_t{i} * p.entry, &x, w); // the low bytes
        }
        env->ReleaseIntArrayElements(values, v, 0);
    }
    env->ReleaseIntArrayElements(counts, e, 0);
    put_u16(m, p.at, used + padding);
    put_u16(m, p.at + 2u, count);
    used += padding + count * p.entry;
    return true;
}

// Builds the message of `n` into `m`; false with the failure pending.
bool build(JNIEnv* env, const QueueNative& n, const jvalue* args, std::uint16_t flags,
           std::uint8_t* m) {
    MsgHeader h{n.number, n.fixed, flags, 0};
    std::memcpy(m, &h, sizeof h);
    std::uint32_t used = 0; // the variable area's length
    if (!reserve_tables(env, n, args, m, used))
        return false;
    for (std::uint8_t k = 0; k < n.fill_count; ++k) {
        std::uint8_t i = kNativeFillOrder[n.first_fill + k];
        const NativeParam& p = kNativeParams[n.first_param + i];
        const jvalue& a = args[i];
        switch (p.kind) {
        case NativeKind::kInt: {
            if (p.rule >= 0 && !accepts(kNativeRules[p.rule], a.i)) {
                fail(env, "%s - bad value", p.name);
                return false;
            }
            std::uint32_t v = static_cast<std::uint32_t>(a.i);
            std::memcpy(m + p.at, &v, ScalarWidth(p.type)); // the low bytes (little-endian)
            break;
        }
        case NativeKind::kBoolean:
            m[p.at] = a.z ? 1 : 0;
            break;
        case NativeKind::kDouble:
            std::memcpy(m + p.at, &a.d, 8);
            break;
        case NativeKind::kLong:
            std::memcpy(m + p.at, &a.j, 8);
            break;
        case NativeKind::kString:
            if (!put_text(env, n, m, used, static_cast<jstring>(a.l), m + p.at))
                return false;
            break;
        case NativeKind::kInOutLen:
        case NativeKind::kBlockLen:
        case NativeKind::kBlockOffset:
        case NativeKind::kWindowLen:
        case NativeKind::kWindowOffset:
            break; // taken with their partial text, byte block or window
        case NativeKind::kWindow:
            if (!put_window(env, n, p, &a, m, used))
                return false;
            break;
        case NativeKind::kBlock:
            if (!put_block(env, n, p, &a, m, used))
                return false;
            break;
        case NativeKind::kIntFixed: {
            auto arr = static_cast<jintArray>(a.l);
            jint* e = env->GetIntArrayElements(arr, nullptr);
            if (!e) {
                fail(env, "can not access array");
                return false;
            }
            unsigned w = ScalarWidth(p.type);
            for (std::uint16_t k = 0; k < p.entry; ++k) {
                std::uint32_t v = static_cast<std::uint32_t>(e[k]);
                std::memcpy(m + p.at + std::size_t{k} * w, &v, w);
            }
            env->ReleaseIntArrayElements(arr, e, 0);
            break;
        }
        case NativeKind::kLongFixed: {
            auto arr = static_cast<jlongArray>(a.l);
            jlong* e = env->GetLongArrayElements(arr, nullptr);
            if (!e) {
                fail(env, "can not access array");
                return false;
            }
            std::memcpy(m + p.at, e, std::size_t{p.entry} * 8);
            env->ReleaseLongArrayElements(arr, e, 0);
            break;
        }
        case NativeKind::kPartialText: {
            jintArray counts = static_cast<jintArray>(args[i - 1].l);
            jint* e = env->GetIntArrayElements(counts, nullptr);
            if (!e) {
                fail(env, "pInOutLen_%s can not access array", p.name);
                return false;
            }
            jstring s = static_cast<jstring>(a.l);
            const char* chars = env->GetStringUTFChars(s, nullptr);
            if (!chars) {
                env->ReleaseIntArrayElements(counts, e, 0);
                if (!env->ExceptionCheck())
                    ThrowZorvaException(env, kZorvaErrorInternal, "internal error %d",
                                        kInternalPartialChars);
                return false;
            }
            std::uint32_t start = n.fixed + used;
            std::uint32_t room = start < kMessageLimit ? kMessageLimit - start : 0;
            // Cut at the limit or at the room; a negative limit asks for no limit.
            std::uint32_t limit = static_cast<std::uint32_t>(e[0]);
            std::uint32_t skip = static_cast<std::uint32_t>(e[1]);
            std::uint32_t size = room;
            std::int32_t rc = 0;
            if (room)
                rc = NJavaUTF8ToZorvaString(reinterpret_cast<char*>(m + start), chars, &limit,
                                            &skip, &size);
            env->ReleaseStringUTFChars(s, chars);
            if (room == 0) {
                env->ReleaseIntArrayElements(counts, e, 0);
                fail(env, "message size to big");
                return false;
            }
            if (rc != 0) {
                env->ReleaseIntArrayElements(counts, e, 0);
                fail(env, "conversion error");
                return false;
            }
            e[0] = static_cast<jint>(limit);
            e[1] = static_cast<jint>(skip);
            env->ReleaseIntArrayElements(counts, e, 0);
            put_u16(m, p.at, used);
            used += size + 1;
            break;
        }
        default: // a table's column
            if (!fill_column(env, n, p, a.l, m, used))
                return false;
            break;
        }
    }
    put_u16(m, 2, n.fixed + used);
    return true;
}

void run(JNIEnv* env, jobject queue, jobject context, jint flags, const QueueNative& n,
         const jvalue* args, const NativeHandOver& hand_over) {
    // Step 1: the flags.
    std::uint32_t f = static_cast<std::uint32_t>(flags);
    if ((f & ~(n.call ? kCallMask : kPutMask)) != 0) {
        char what[96];
        std::snprintf(what, sizeof what, "pMessageFlags in %s\n", n.base);
        ThrowZorvaException(env, kZorvaErrorInternal, n.call ? kCallFlagsText : kPutFlagsText, what);
        return;
    }
    // Step 2: the parameters, in their order.
    for (std::uint8_t i = 0; i < n.param_count; ++i) {
        const NativeParam& p = kNativeParams[n.first_param + i];
        if ((p.kind == NativeKind::kString || p.kind == NativeKind::kPartialText) && !args[i].l) {
            ThrowZorvaException(env, kZorvaErrorInternal, "%s can not be null", p.name);
            return;
        }
        if (is_column(p.kind)) { // a later column has the length of the table's first
            std::uint8_t before = i;
            while (before > 0 && !(is_column(kNativeParams[n.first_param + before - 1].kind) &&
                                   kNativeParams[n.first_param + before - 1].at == p.at))
                --before;
            if (before > 0 &&
                length_of(env, args[i].l) != length_of(env, args[first_column(n, p.at)].l)) {
                ThrowZorvaException(env, kZorvaErrorInternal, "size %s must be equal to size %s",
                                    p.name, kNativeParams[n.first_param + before - 1].name);
                return;
            }
        }
        if (p.kind == NativeKind::kIntFixed || p.kind == NativeKind::kLongFixed) {
            if (!args[i].l) {
                ThrowZorvaException(env, kZorvaErrorInternal, "%s can not be null", p.name);
                return;
            }
            if (env->GetArrayLength(static_cast<jarray>(args[i].l)) != p.entry) {
                ThrowZorvaException(env, kZorvaErrorInternal, "size %s must be %d", p.name,
                                    static_cast<int>(p.entry));
                return;
            }
        }
        if (p.kind == NativeKind::kBlock || p.kind == NativeKind::kWindow) {
            // The count array, then the offset (a block's in bytes, a window's in elements).
            jsize length = length_of(env, args[i].l);
            jintArray counts = static_cast<jintArray>(args[i - 2].l);
            if (!counts) {
                ThrowZorvaException(env, kZorvaErrorInternal, "pInOutLen_%s can not be null", p.name);
                return;
            }
            if (env->GetArrayLength(counts) != 1) {
                ThrowZorvaException(env, kZorvaErrorInternal, "pInOutLen_%s wrong size", p.name);
                return;
            }
            if (args[i - 1].i < 0 || args[i - 1].i > length) {
                ThrowZorvaException(env, kZorvaErrorInternal, "offset %s must be between 0 and size",
                                    p.name);
                return;
            }
        }
        if (p.kind == NativeKind::kPartialText) { // its String first, then its array
            jintArray counts = static_cast<jintArray>(args[i - 1].l);
            if (!counts) {
                ThrowZorvaException(env, kZorvaErrorInternal, "pInOutLen_%s can not be null", p.name);
                return;
            }
            if (env->GetArrayLength(counts) != 2) {
                ThrowZorvaException(env, kZorvaErrorInternal, "pInOutLen_%s wrong size", p.name);
                return;
            }
        }
    }
    // Step 3: the buffer (zeroed: padding and bytes no parameter writes are 0).
    auto* m = static_cast<std::uint8_t*>(Acalloc(1, kNativeBuffer));
    if (!m) {
        ThrowZorvaException(env, kZorvaErrorInternal, "out of memory");
        return;
    }
    // Steps 4 to 7, then the hand-over.
    std::uint16_t kept = static_cast<std::uint16_t>(f & (n.call ? kCallKept : kPutKept));
    if (build(env, n, args, kept, m)) {
        if (n.call)
            hand_over.call(env, queue, context, m);
        else
            hand_over.put(env, queue, m);
    }
    Afree(m);
}

} // namespace

void RunQueueNativeWith(JNIEnv* env, jobject queue, jobject context, jint flags,
                        const QueueNative& native, const jvalue* args,
                        const NativeHandOver& hand_over) noexcept {
    run(env, queue, context, flags, native, args, hand_over);
}

void RunQueueNative(JNIEnv* env, jobject queue, jobject context, jint flags,
                    const QueueNative& native, const jvalue* args) noexcept {
    static constexpr NativeHandOver kRunLoop{JavaPutMessage, JavaSyncCall};
    run(env, queue, context, flags, native, args, kRunLoop);
}

const QueueNative* FindQueueNative(const char* name) noexcept {
    for (const QueueNative& n : kQueueNatives)
        if (std::strcmp(n.name, name) == 0)
            return &n;
    return nullptr;
}

#define ZORVA_QUEUE_NATIVES_FUNCTIONS
#include "jbridge/queue_natives.inc"
