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

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <utility>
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

// The print set-up of a call: the default printer's own when Java passes no handles (0), else
// the live set-up those handles name.  Anything else is no handle of this process's print
// set-up and is refused (logged).
bool setup_for(jlong context, jlong mode, jlong names, print_system::PrintSetup& out) {
    if (context == 0) {
        if (print_system::default_setup(out))
            return true;
        SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%s", "no default printer set-up");
        return false;
    }
    if (print_system::find_setup({context, mode, names}, out))
        return true;
    SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%s", "not a print-setup handle");
    return false;
}

bool landscape(const print_system::DeviceMode& m) {
    return m.orientation_set && m.orientation == print_system::kLandscape;
}

// One tenth of a millimetre in points.
constexpr double kPointsPerTenthMm = 72.0 / 254.0;
constexpr double kExactPoints = 0.5;
constexpr double kNearPoints = 72.0;
constexpr double kEdgePoints = 0.1;

// A paper's two sides in the order of (long, short) when `long_first`, else (short, long), so
// that a paper is compared with the sides it is asked for whichever way its list gives them.
std::pair<double, double> oriented(double a, double b, bool long_first) {
    return long_first == (a >= b) ? std::pair{a, b} : std::pair{b, a};
}

struct PaperMatch {
    double long_side, short_side; // the sides L and S the target gets
    int code = -1;                // the paper code taken; -1 for none
};

// Steps of the match: the device context's own page, else the printer's paper list (an exact
// entry, else the nearest within an inch on both sides).
PaperMatch match_paper(const print_system::PrintSetup& s, double L, double S, int chosen) {
    PaperMatch m{L, S, -1};
    const bool long_first = L >= S;
    const auto& dc = s.context;
    const auto page = oriented(dc.physical_width * 72.0 / dc.ppi_x,
                               dc.physical_height * 72.0 / dc.ppi_y, long_first);
    if (std::fabs(page.first - L) < kExactPoints && std::fabs(page.second - S) < kExactPoints &&
        chosen == 0) {
        if (s.mode.paper_set)
            m.code = s.mode.paper;
        return m;
    }
    std::vector<print_system::PaperEntry> list;
    if (!print_system::paper_list(s.names, list))
        return m;
    for (const auto& e : list) {
        const auto p = oriented(e.width * kPointsPerTenthMm, e.length * kPointsPerTenthMm,
                                long_first);
        if (std::fabs(p.first - L) < kExactPoints && std::fabs(p.second - S) < kExactPoints &&
            (e.code == chosen || chosen == 0)) {
            m.code = e.code;
            return m;
        }
    }
    double best = L * L + S * S;
    for (const auto& e : list) {
        const auto p = oriented(e.width * kPointsPerTenthMm, e.length * kPointsPerTenthMm,
                                long_first);
        const double dl = p.first - L, ds = p.second - S;
        if (std::fabs(dl) > kNearPoints || std::fabs(ds) > kNearPoints)
            continue;
        const double sum = dl * dl + ds * ds;
        if (sum < best) {
            best = sum;
            m = PaperMatch{p.first, p.second, e.code};
        }
    }
    return m;
}

// A "()D" method of the paper's class; false with an exception pending.
bool paper_value(JNIEnv* env, jobject paper, const char* name, double& out) {
    jmethodID m = object_method(env, paper, name, "()D");
    if (m == nullptr)
        return false;
    out = env->CallDoubleMethod(paper, m);
    return !pending(env);
}

void validate_paper(JNIEnv* env, jobject dialog, jobject source, jobject target,
                    print_system::PrintSetup& s) {
    LocalRef<jclass> dialog_class(env, env->GetObjectClass(dialog));
    jfieldID field = env->GetFieldID(dialog_class.get(), "mPrintPaperSize", "I");
    if (field == nullptr || pending(env))
        return;
    const int chosen = static_cast<std::int16_t>(env->GetIntField(dialog, field));
    double W, H, X, Y, IW, IH;
    if (!paper_value(env, source, "getWidth", W) || !paper_value(env, source, "getHeight", H) ||
        !paper_value(env, source, "getImageableX", X) ||
        !paper_value(env, source, "getImageableY", Y) ||
        !paper_value(env, source, "getImageableWidth", IW) ||
        !paper_value(env, source, "getImageableHeight", IH))
        return;
    auto& dc = s.context;
    if (dc.ppi_x <= 0 || dc.ppi_y <= 0) {
        SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%s", "no resolution");
        return;
    }
    const bool turned = landscape(s.mode);
    const PaperMatch m = match_paper(s, H, W, chosen);
    if (m.code > 0 && (!s.mode.paper_set || m.code != s.mode.paper)) {
        // The printer uses the matched paper from now on.
        s.mode.paper_set = true;
        s.mode.paper = m.code;
        if (!print_system::reset_context(s))
            SaveToLogFFrm(0, kJavaApiSource, __LINE__, "reset %d", m.code);
    }
    int ppi_x = dc.ppi_x, ppi_y = dc.ppi_y, off_x = dc.offset_x, off_y = dc.offset_y;
    int width = dc.printable_width, height = dc.printable_height;
    if (turned) {
        std::swap(ppi_x, ppi_y);
        std::swap(off_x, off_y);
        std::swap(width, height);
    }
    const double ML = off_x * 72.0 / ppi_x, MT = off_y * 72.0 / ppi_y;
    const double PW = width * 72.0 / ppi_x, PH = height * 72.0 / ppi_y;
    X = std::max(X, 0.0);
    Y = std::max(Y, 0.0);
    IW = std::max(IW, 0.0);
    IH = std::max(IH, 0.0);
    if (ML > X + kEdgePoints)
        X = ML;
    if (MT > Y + kEdgePoints)
        Y = MT;
    if (IW + kEdgePoints > PW)
        IW = PW;
    if (IH + kEdgePoints > PH)
        IH = PH;
    if (X + IW + kEdgePoints > ML + PW)
        X = ML + PW - IW;
    if (Y + IH + kEdgePoints > MT + PH)
        Y = MT + PH - IH;
    jmethodID set_size = object_method(env, source, "setSize", "(DD)V");
    if (set_size == nullptr)
        return;
    jmethodID set_area = object_method(env, source, "setImageableArea", "(DDDD)V");
    if (set_area == nullptr)
        return;
    // Landscape gives the long side first; portrait gives the page in its own terms.
    if (turned)
        env->CallVoidMethod(target, set_size, m.long_side, m.short_side);
    else
        env->CallVoidMethod(target, set_size, m.short_side, m.long_side);
    if (pending(env))
        return;
    env->CallVoidMethod(target, set_area, X, Y, IW, IH);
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
        print_system::PrintSetup setup;
        if (!setup_for(context, mode, names, setup))
            return JNI_FALSE;
        return landscape(setup.mode) ? JNI_TRUE : JNI_FALSE;
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
        return JNI_FALSE;
    }
}

JNIEXPORT void JNICALL Java_pl_kestrovane_kolvo_report_PrinterDialogData_validatePaper(
    JNIEnv* env, jobject, jobject dialog, jlong context, jlong mode, jlong names, jobject source,
    jobject target) noexcept {
    try {
        if (!required(env, dialog, "dialog") || !required(env, source, "Paper") ||
            !required(env, target, "Paper"))
            return;
        print_system::PrintSetup setup;
        if (!setup_for(context, mode, names, setup))
            return;
        validate_paper(env, dialog, source, target, setup);
        if (context != 0 && !print_system::update_setup({context, mode, names}, setup))
            SaveToLogFFrm(0, kJavaApiSource, __LINE__, "%s", "print set-up released");
    } catch (...) {
        SaveToLogF(0, kJavaApiSource, __LINE__);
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
