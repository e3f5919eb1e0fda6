// ZorvaException: the one way in which the natives of the Java terminal report a failure to
// Java.  The Java class pl/kestrovane/zorvalib/ZorvaException carries the text as its message
// and the code in its int field zorvaCode.
#pragma once

#include <jni.h>

#include <cstdarg>

// Codes of the bridge.
inline constexpr int kZorvaErrorInternal = 729;     // arguments, state, internal errors
inline constexpr int kZorvaErrorComm = 731;         // launcher or network communication
inline constexpr int kZorvaErrorGroupTooLong = 738; // group name too long
inline constexpr int kZorvaErrorBadGroupName = 741; // group name outside a-z, 0-9, "_"
inline constexpr int kZorvaErrorBadAppName = 742;   // application name
inline constexpr int kZorvaErrorLoginText = 746;    // a login text of 388 bytes or more
inline constexpr int kZorvaErrorEndOfProgram = 764; // the logic closed the terminal in a call
inline constexpr int kZorvaErrorCloseSession = 765; // thrown by Java to close in order

// The most bytes a formatted text takes, its NUL included; longer texts are cut to fit.
inline constexpr int kZorvaExceptionTextSize = 4096;

// Raises a ZorvaException with `code` and the printf-style text of `format` (EX_MAZOVIA), or,
// without a format, the code's default text.  Does nothing while an exception is pending (the
// first one wins); without the class, or without its field zorvaCode, the JVM's own error
// (NoClassDefFoundError, NoSuchFieldError) is what stays pending.  The caller returns to Java
// next.
void ThrowZorvaException(JNIEnv* env, int code, const char* format, ...) noexcept;
void ThrowZorvaExceptionV(JNIEnv* env, int code, const char* format, va_list args) noexcept;

// The default text of a code (EX_MAZOVIA, static): a phrasebook text, or "Internal error".
const char* ZorvaExceptionDefaultText(int code) noexcept;
