// ZorvaException: the text is formatted (or looked up by the code), converted to Java's form and
// raised with ThrowNew; the new object is then taken back to set its code before it is raised
// again, so Java never sees a ZorvaException without its code.
#include "jbridge/exceptions.h"

#include "basekit/format.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"

#include <cstring>

namespace {

constexpr char kExceptionClass[] = "pl/kestrovane/zorvalib/ZorvaException";
constexpr char kCodeField[] = "zorvaCode";
constexpr char kInternalError[] = "Internal error";

// The default text of each code: a phrasebook acronym, or none (the text is "Internal error").
// Codes whose text the caller always gives have no default of their own.
struct CodeRow {
    int code;
    const char* acronym;
};
constexpr CodeRow kCodeRows[] = {
    {729, "TA_TXT_LNCOM_ERROR_BAD_GROUP_NAME"},
    {731, "TA_TXT_LNCOM_ERROR_COMM"},
    {736, "TA_TXT_LNCOM_ERROR_SYSPATH_TOOLONG"},
    {738, "TA_TXT_LNCOM_ERROR_GRP_NAME_TOOLONG"},
    {741, "TA_TXT_LNCOM_ERROR_BAD_GROUP_NAME"},
    {742, "TA_TXT_LNCOM_ERROR_BAD_APP_NAME"},
    {746, nullptr},
    {747, nullptr}, // given: EVALHOST_747
    {748, nullptr}, // given: EVALHOST_748
    {749, nullptr}, // given: EVALHOST_749
    {755, nullptr}, // given: EVALHOST_755
    {756, nullptr}, // given: EVALHOST_756
    {757, nullptr}, // given: EVALHOST_757
    {758, "EVALHOST_758"},
    {759, "EVALHOST_759"},
    {761, nullptr}, // given: EVALHOST_761
    {762, nullptr}, // given: EVALHOST_762
    {763, "TA_TXT_LNCOM_ERROR_ACCESS"},
    {764, nullptr}, // given: "End of programm"
    {765, nullptr}, // thrown by Java
    {766, nullptr}, // given: TA_TXT_LNCOM_ERROR_FILES
    {430, nullptr}, // given
};

// The length of `text` cut to whole EX_MAZOVIA characters (a byte from 0xFC up leads three).
std::size_t whole_characters(const char* text, std::size_t length) {
    std::size_t n = 0;
    while (n < length) {
        std::size_t step = static_cast<unsigned char>(text[n]) >= 0xFC ? 3 : 1;
        if (n + step > length)
            break;
        n += step;
    }
    return n;
}

} // namespace

const char* ZorvaExceptionDefaultText(int code) noexcept {
    for (const CodeRow& row : kCodeRows)
        if (row.code == code)
            return row.acronym ? GetZorvaText(row.acronym) : kInternalError;
    return kInternalError;
}

void ThrowZorvaExceptionV(JNIEnv* env, int code, const char* format, va_list args) noexcept {
    if (!env || env->ExceptionCheck())
        return;
    jclass cls = env->FindClass(kExceptionClass);
    if (!cls)
        return;
    char text[kZorvaExceptionTextSize];
    if (format) {
        int n = zvsnprintf(text, sizeof text, format, args);
        std::size_t length = n < 0 ? 0 : static_cast<std::size_t>(n);
        if (length >= sizeof text)
            length = whole_characters(text, sizeof text - 1);
        text[length] = '\0';
    } else {
        const char* fallback = ZorvaExceptionDefaultText(code);
        std::size_t length = whole_characters(fallback, std::strlen(fallback));
        if (length >= sizeof text)
            length = whole_characters(fallback, sizeof text - 1);
        std::memcpy(text, fallback, length);
        text[length] = '\0';
    }
    char* java_text = ZorvaStringToJavaUTF8(text);
    // Without memory for the converted text the exception still goes, without its message.
    env->ThrowNew(cls, java_text ? java_text : "");
    Afree(java_text);
    jthrowable raised = env->ExceptionOccurred();
    env->ExceptionClear();
    if (raised && !env->IsInstanceOf(raised, cls)) {
        // ThrowNew itself failed (no memory in the JVM): its error is what Java gets.
        env->Throw(raised);
        env->DeleteLocalRef(raised);
        env->DeleteLocalRef(cls);
        return;
    }
    jfieldID field = env->GetFieldID(cls, kCodeField, "I");
    if (field && raised) {
        env->SetIntField(raised, field, code);
        if (!env->ExceptionCheck())
            env->Throw(raised);
    }
    if (raised)
        env->DeleteLocalRef(raised);
    env->DeleteLocalRef(cls);
}

void ThrowZorvaException(JNIEnv* env, int code, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    ThrowZorvaExceptionV(env, code, format, args);
    va_end(args);
}
