// The viewer control: control 1000 of dialog 102, a child window of the window layer whose
// content the runtime's viewer control draws, called through its dispatch ids.
#pragma once

#include "platform/ui/window.h"
#include "rptviewer/report_runtime.h"
#include "rptviewer/runtime_loader.h"

#include <string>

namespace rptviewer {

inline constexpr int kViewerControl = 1000;

// A failed dispatch call of the viewer control: the control wrapper's own error, which the
// runtime-error handlers do not catch; the dialog's message handling reports it.
struct ViewerControlError {
    RrResult result;
    std::u16string description;
};

class ViewerControl {
  public:
    ViewerControl() = default;
    ~ViewerControl() { Release(); }
    ViewerControl(const ViewerControl&) = delete;
    ViewerControl& operator=(const ViewerControl&) = delete;

    // Has the runtime make the control as item kViewerControl of `dialog`; false when there is
    // no runtime or it fails.
    bool Create(const Runtime* runtime, HWND dialog);
    // Lets go of the control object.
    void Release();
    RrObject* object() const { return viewer_; }

    // The dispatch calls; each does nothing without a control and raises ViewerControlError
    // when the control fails it.
    void SetReportSource(RrObject* report);
    void SetViewerSwitch(int dispid, bool value);
    void ShowReport();

  private:
    void Invoke(int dispid, int kind, RrVariant* args, int count);

    RrObject* viewer_ = nullptr;
};

} // namespace rptviewer
