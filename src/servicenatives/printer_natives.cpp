// The printer natives: a printer's status word and the clearing of its error state
// (ReportViewCntx), the print command text for systems that print through a command line, and
// a raw job of ready-made printer data (Printers), over the spooler stand-in.
#include "servicenatives/natives_internal.h"

#include "servicenatives/jni_text.h"
#include "servicenatives/print_system.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "jbridge/exceptions.h"
#include "services/control_string.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace svcjni;

namespace {

constexpr char kPrintLog[] = "ck/j/win/print17";
constexpr std::uint32_t kPrinterErrorBits = 0x741082;
constexpr std::size_t kCommandSize = 2048;

// A Java string's bytes, unconverted; false with an exception pending.
bool bytes_of(JNIEnv* env, jstring s, std::string& out) {
    JavaBytes b(env, s);
    if (b.get() == nullptr)
        return false;
    out.assign(b.get(), static_cast<std::size_t>(b.size()));
    return true;
}

// A byte array's bytes ("" for null); false with an exception pending.
bool bytes_of(JNIEnv* env, jbyteArray a, std::string& out) {
    out.clear();
    if (a == nullptr)
        return true;
    const jsize n = env->GetArrayLength(a);
    out.resize(static_cast<std::size_t>(n));
    if (n > 0)
        env->GetByteArrayRegion(a, 0, n, reinterpret_cast<jbyte*>(out.data()));
    return !pending(env);
}

// A text for the POSIX shell: as it is when it holds only letters, digits and "_./:@%+=,-",
// else in single quotes (a quote written as '\'').
std::string shell_word(const std::string& s) {
    bool plain = !s.empty();
    for (unsigned char c : s)
        plain = plain && (std::isalnum(c) || std::strchr("_./:@%+=,-", c) != nullptr);
    if (plain)
        return s;
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_pl_kestrovane_kolvo_report_ReportViewCntx_getPrinterStatus(
    JNIEnv* env, jobject, jstring printer) noexcept {
    try {
        if (!required(env, printer, "name"))
            return 0;
        std::string name;
        if (!bytes_of(env, printer, name))
            return 0;
        std::uint32_t status = 0;
        int error = 0;
        if (!print_system::printer_status(name.c_str(), status, &error)) {
            SaveToLogFFrm(0, kJavaApiSource, __LINE__, "(%08x)", static_cast<unsigned>(error));
            return 0;
        }
        return static_cast<jint>(status);
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return 0;
    }
}

JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_report_ReportViewCntx_clearPrinterStatus(
    JNIEnv* env, jobject, jstring printer) noexcept {
    try {
        if (!required(env, printer, "name"))
            return JNI_FALSE;
        std::string name;
        if (!bytes_of(env, printer, name))
            return JNI_FALSE;
        std::uint32_t status = 0;
        int error = 0;
        if (!print_system::printer_status(name.c_str(), status, &error)) {
            SaveToLogFFrm(0, kJavaApiSource, __LINE__, "(%08x)", static_cast<unsigned>(error));
            return JNI_FALSE;
        }
        if ((status & kPrinterErrorBits) == 0)
            return JNI_TRUE;
        if (!print_system::resume_printer(name.c_str(), &error)) {
            SaveToLogFFrm(0, kJavaApiSource, __LINE__, "(%08x)", static_cast<unsigned>(error));
            return JNI_FALSE;
        }
        return JNI_TRUE;
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return JNI_FALSE;
    }
}

JNIEXPORT jstring JNICALL Java_pl_kestrovane_kolvo_report_ReportViewCntx_printAsLpcmd(
    JNIEnv* env, jobject, jbyteArray control, jint copies, jstring printer, jstring file) noexcept {
    try {
        if (printer == nullptr || file == nullptr) {
            ThrowZorvaException(env, kNativeError, "%s", "Name required");
            return nullptr;
        }
        std::string control_text, printer_text, file_text;
        if (!bytes_of(env, control, control_text) || !bytes_of(env, printer, printer_text) ||
            !bytes_of(env, file, file_text))
            return nullptr;
        control_text = control_text.c_str(); // the control string ends at its first NUL
        // The names reach a shell: they are quoted where they would be more than one word.
        const std::string p = shell_word(printer_text), f = shell_word(file_text);
        char command[kCommandSize];
        std::size_t length;
        if (control_text.empty()) {
            const int n = std::snprintf(command, sizeof command,
                                        "lpr -P%s -#%d  %s 2>/dev/null 1>/dev/null", p.c_str(),
                                        static_cast<int>(copies), f.c_str());
            length = n < 0 ? sizeof command : static_cast<std::size_t>(n);
        } else {
            const ControlParam params[3] = {{CONTROL_PARAM_INT, copies, nullptr},
                                            {CONTROL_PARAM_TEXT, 0, p.c_str()},
                                            {CONTROL_PARAM_TEXT, 0, f.c_str()}};
            length = static_cast<std::size_t>(
                RunControlString(command, sizeof command, control_text.c_str(), params, 3));
        }
        // A cut command would run something else.
        if (length >= kCommandSize - 1) {
            SaveToLogFFrm(0, kJavaApiSource, __LINE__, "command %u", static_cast<unsigned>(length));
            return nullptr;
        }
        return env->NewStringUTF(command);
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return nullptr;
    }
}

JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_report_PrinterDialogData_isHardLandscape(
    JNIEnv*, jobject, jobject, jlong context, jlong mode, jlong names) noexcept {
    try {
        // Java passes no print-setup handles here (0): the default printer's own set-up
        // answers.  Anything else is no handle of this process's print set-up.
        if (context != 0 || mode != 0 || names != 0) {
            SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%s", "not a print-setup handle");
            return JNI_FALSE;
        }
        int orientation = 0;
        constexpr int kLandscape = 4;
        return print_system::default_orientation(orientation) && orientation == kLandscape
                   ? JNI_TRUE
                   : JNI_FALSE;
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return JNI_FALSE;
    }
}

JNIEXPORT jboolean JNICALL Java_pl_kestrovane_kolvo_report_Printers_dprint(
    JNIEnv* env, jobject, jbyteArray data, jbyteArray printer, jbyteArray document) noexcept {
    try {
        std::string bytes, name, title;
        if (!bytes_of(env, data, bytes) || !bytes_of(env, printer, name) ||
            !bytes_of(env, document, title))
            return JNI_FALSE;
        name = name.c_str();
        title = title.c_str();
        const print_system::RawJob job =
            print_system::raw_job(name.c_str(), title.c_str(), bytes.data(), bytes.size());
        if (!job.failed.empty())
            SaveToLogFFrm(0, kPrintLog, __LINE__, "%s %d", job.failed.c_str(), job.error);
        // An empty job counts one byte, which it never writes.
        const std::size_t expected = bytes.empty() ? 1 : bytes.size();
        return job.failed.empty() && job.written == expected ? JNI_TRUE : JNI_FALSE;
    } catch (...) {
        SaveToLogF(0, kPrintLog, __LINE__);
        return JNI_FALSE;
    }
}

} // extern "C"
