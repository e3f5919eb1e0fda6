// The viewer control's wrapper.
#include "rptviewer/viewer_control.h"

#include "rptviewer/runtime_calls.h"

namespace rptviewer {

bool ViewerControl::Create(const Runtime* runtime, HWND dialog) {
    return runtime && runtime->create_viewer &&
           !RR_FAILED(runtime->create_viewer(dialog, kViewerControl, &viewer_)) && viewer_;
}

void ViewerControl::Release() {
    if (viewer_)
        RR_RELEASE(viewer_);
    viewer_ = nullptr;
}

void ViewerControl::Invoke(int dispid, int kind, RrVariant* args, int count) {
    if (!viewer_)
        return;
    const RrResult r =
        RR_SLOT(viewer_, RR_DISPATCH_INVOKE, RrInvokeFn)(viewer_, dispid, kind, args, count, nullptr);
    if (RR_FAILED(r))
        throw ViewerControlError{r, runtime_calls::description_of(viewer_)};
}

void ViewerControl::SetViewerSwitch(int dispid, bool value) {
    RrVariant v{};
    v.type = RR_VT_BOOL;
    v.u.boolean = value ? -1 : 0;
    Invoke(dispid, RR_DISPATCH_PUT, &v, 1);
}

void ViewerControl::SetReportSource(RrObject* report) {
    RrVariant source{};
    source.type = RR_VT_OBJECT;
    source.u.object = report;
    Invoke(RR_VIEWER_REPORT_SOURCE, RR_DISPATCH_PUT, &source, 1);
}

void ViewerControl::ShowReport() { Invoke(RR_VIEWER_SHOW_REPORT, RR_DISPATCH_METHOD, nullptr, 0); }

} // namespace rptviewer
