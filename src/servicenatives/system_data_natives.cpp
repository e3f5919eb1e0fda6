// The system data natives: the installed suite driver's name, the user-name CRC, bringing a
// terminal window to the front, and numbers, currency amounts, times, dates and the list
// separator in the forms of the user's locale.
//
// The user's locale is what newlocale(LC_ALL_MASK, "", 0) makes of the environment, read at
// every call.  Numbers keep two decimals rounded half away from zero (worked on the decimal
// text, never through binary floating point), grouped by the locale's grouping, thousands
// separator and decimal point; currency amounts are strfmon's "%n"; times and short dates are
// the locale's T_FMT and D_FMT; long dates come from ICU's long date form for the locale of
// LC_TIME, since the C library has no long date form.
#include "servicenatives/natives_internal.h"

#include "servicenatives/jni_text.h"
#include "servicenatives/locale_format.h"

#include "basekit/client_marker.h"
#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "services/odbc_dsn_find.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>

using namespace svcjni;

namespace {

constexpr char kSetSignature[] = "(Lpl/kestrovane/zorvalib/ZorvaOdbcDsn$ZorvaDriver;ILjava/lang/String;)V";

// The locale forms hand their UTF-8 results to Java as UTF-16.
jstring utf8_to_java(JNIEnv* env, const std::string& text, int place) {
    if (text.empty())
        return env->NewStringUTF("");
    const std::int32_t units = UTF8_To_UTF16(nullptr, text.c_str(), nullptr);
    if (units <= 0 || units > locale_format::kOutputUnits) {
        SaveToLogFFrm(0, kJavaApiSource, place, "%d", static_cast<int>(units));
        return nullptr;
    }
    std::uint16_t wide[locale_format::kOutputUnits];
    UTF8_To_UTF16(wide, text.c_str(), nullptr);
    return env->NewString(reinterpret_cast<const jchar*>(wide), units - 1);
}

// libX11, loaded at the first call that has a display, so that the library needs no display.
struct X11 {
    decltype(&XOpenDisplay) open_display;
    decltype(&XCloseDisplay) close_display;
    decltype(&XInternAtom) intern_atom;
    decltype(&XGetWindowProperty) get_window_property;
    decltype(&XFree) free;
    decltype(&XSendEvent) send_event;
    decltype(&XMapRaised) map_raised;
    decltype(&XSetInputFocus) set_input_focus;
    decltype(&XSync) sync;
    decltype(&XSetErrorHandler) set_error_handler;
    bool ok = false;
};

const X11& x11() {
    static X11 x;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr)
            return;
        bool all = true;
        auto bind = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
            all = all && f != nullptr;
        };
        bind(x.open_display, "XOpenDisplay");
        bind(x.close_display, "XCloseDisplay");
        bind(x.intern_atom, "XInternAtom");
        bind(x.get_window_property, "XGetWindowProperty");
        bind(x.free, "XFree");
        bind(x.send_event, "XSendEvent");
        bind(x.map_raised, "XMapRaised");
        bind(x.set_input_focus, "XSetInputFocus");
        bind(x.sync, "XSync");
        bind(x.set_error_handler, "XSetErrorHandler");
        x.ok = all;
    });
    return x;
}

// A window that went away between the caller's look and ours is no reason to end the process,
// which is what Xlib's own handler does.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Whether the window manager takes activation requests.
bool manager_activates(const X11& x, Display* d, Window root) {
    Atom supported = x.intern_atom(d, "_NET_SUPPORTED", True);
    Atom active = x.intern_atom(d, "_NET_ACTIVE_WINDOW", True);
    if (supported == None || active == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (x.get_window_property(d, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count,
                              &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == active;
    }
    if (data != nullptr)
        x.free(data);
    return found;
}

void activate_window(Window window) {
    static std::atomic<bool> told{false};
    const char* display = std::getenv("DISPLAY");
    const X11& x = x11();
    Display* d = (display && *display && x.ok) ? x.open_display(nullptr) : nullptr;
    if (d == nullptr) {
        if (!told.exchange(true))
            SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%s", "no X display");
        return;
    }
    auto old = x.set_error_handler(ignore_x_error);
    Window root = DefaultRootWindow(d);
    if (manager_activates(x, d, root)) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = x.intern_atom(d, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2; // a request of the user's own tool: not subject to focus stealing
        e.xclient.data.l[1] = CurrentTime;
        x.send_event(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        x.map_raised(d, window);
        x.sync(d, False);
        x.set_input_focus(d, window, RevertToParent, CurrentTime);
    }
    x.sync(d, False);
    x.set_error_handler(old);
    x.close_display(d);
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_pl_kestrovane_zorvalib_ZorvaOdbcDsn_findC(JNIEnv* env, jobject self,
                                                                      jint selector,
                                                                      jobject driver) noexcept {
    std::int32_t status = 0;
    HeapText name(OdbcDsnFind(&status, selector));
    jmethodID set = object_method(env, self, "set", kSetSignature);
    if (set == nullptr)
        return;
    jstring text = nullptr;
    if (name) {
        text = text_out(env, name.get(), __LINE__);
        if (pending(env))
            return;
    }
    LocalRef<jstring> ref(env, text);
    env->CallVoidMethod(self, set, driver, static_cast<jint>(status), text);
}

JNIEXPORT jint JNICALL Java_pl_kestrovane_zorvalib_OsUserCrc_GetOsUserCrc(JNIEnv*,
                                                                           jobject) noexcept {
    return static_cast<jint>(GetOsUserCrc());
}

JNIEXPORT void JNICALL Java_pl_kestrovane_kolvo_TerminalFrame_forceForegroundWindow(
    JNIEnv*, jobject, jlong window) noexcept {
    try {
        activate_window(static_cast<Window>(window));
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
    }
}

JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_FormSysData_FormSysNumber(
    JNIEnv* env, jobject, jstring number, jboolean currency) noexcept {
    try {
        JavaBytes text(env, number);
        if (text.get() == nullptr) {
            if (pending(env))
                SaveToLogF(0, kJavaApiSource, __LINE__);
            return nullptr;
        }
        const std::string in(text.get(), static_cast<std::size_t>(text.size()));
        text.release();
        std::string out;
        if (!locale_format::number(in, currency == JNI_TRUE, out))
            return nullptr;
        return utf8_to_java(env, out, __LINE__);
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return nullptr;
    }
}

JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_FormSysData_FormSysTime(JNIEnv* env, jobject,
                                                                           jint hour, jint minute,
                                                                           jint second) noexcept {
    try {
        std::string out;
        if (!locale_format::time_of_day(hour, minute, second, out))
            return nullptr;
        return utf8_to_java(env, out, __LINE__);
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return nullptr;
    }
}

JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_FormSysData_FormSysDate(
    JNIEnv* env, jobject, jint year, jint month, jint day, jint, jint long_form) noexcept {
    try {
        std::string out;
        if (!locale_format::date(year, month, day, long_form != 0, out))
            return nullptr;
        return utf8_to_java(env, out, __LINE__);
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return nullptr;
    }
}

JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_FormSysData_GetListSeparator(JNIEnv* env,
                                                                                jobject) noexcept {
    try {
        std::string out;
        if (!locale_format::list_separator(out)) {
            SaveToLogF(0, kJavaApiSource, __LINE__);
            return nullptr;
        }
        return utf8_to_java(env, out, __LINE__);
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return nullptr;
    }
}

} // extern "C"
