// The report's export: the export options set from the job's format selector and file name,
// the export run without the runtime's own dialog, and its outcome as the exit code.
#include "rptviewer/viewer_dialog.h"

#include "rptviewer/runtime_calls.h"

namespace rptviewer {

using namespace runtime_calls;

namespace {

// The job's format selectors and the runtime's format codes; any other selector (202
// included) exports with kDefaultFormat.
constexpr struct {
    uint32_t selector;
    int32_t code;
} kFormats[] = {{200, 31}, {201, 36}, {203, 35}, {204, 9},
                {205, 37}, {206, 1},  {207, 38}};
constexpr int32_t kDefaultFormat = 14;

} // namespace

void ReportViewerDialog::ExportReport() {
    try {
        if (!report_)
            throw RuntimeError{RR_E_POINTER, {}};
        Ref options;
        const RrResult got =
            RR_SLOT(report_, RR_REPORT_EXPORT_OPTIONS, RrGetObjectFn)(report_, options.out());
        check_object(report_, got, options.p);
        RrObject* o = options.p;
        check(o, RR_SLOT(o, RR_OPTIONS_PUT_11, RrPutI4Fn)(o, 1));
        int32_t code = kDefaultFormat;
        for (const auto& f : kFormats)
            if (f.selector == app_.ExportFormat)
                code = f.code;
        check(o, RR_SLOT(o, RR_OPTIONS_FORMAT, RrPutI4Fn)(o, code));
        Text file(app_.ExportFileName);
        if (app_.ExportFormat == 205)
            check(o, RR_SLOT(o, RR_OPTIONS_FILE_NAME_2, RrPutTextFn)(o, file.get()));
        if (app_.ExportFormat == 207) {
            check(o, RR_SLOT(o, RR_OPTIONS_PUT_69, RrPutI2Fn)(o, -1));
            check(o, RR_SLOT(o, RR_OPTIONS_PUT_61, RrPutI2Fn)(o, -1));
            check(o, RR_SLOT(o, RR_OPTIONS_PUT_57, RrPutI2Fn)(o, 0));
            check(o, RR_SLOT(o, RR_OPTIONS_PUT_125, RrPutI2Fn)(o, 0));
        }
        check(o, RR_SLOT(o, RR_OPTIONS_FILE_NAME, RrPutTextFn)(o, file.get()));
        RrVariant no{};
        no.type = RR_VT_BOOL;
        check(report_, RR_SLOT(report_, RR_REPORT_EXPORT, RrPutVariantFn)(report_, &no));
        app_.ExitCode = 0;
    } catch (const RuntimeError& e) {
        if (e.description == u"User cancelled.") {
            app_.ExitCode = 2;
            return;
        }
        Box(hwnd_, ComponentErrorText(e.description));
        app_.ExitCode = 1;
    }
}

} // namespace rptviewer
