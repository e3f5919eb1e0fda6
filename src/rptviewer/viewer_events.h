// The report's and the sections' event sinks, the section walk that connects one sink per
// section, and the handlers of the report's "NoData", a section's "Format" and the viewer
// control's error event.
#pragma once

#include "rptviewer/report_runtime.h"
#include "rptviewer/viewer_app.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rptviewer {

// What the handlers need of the run: the application's fields and the way to show a box
// (owner, text, caption, type) that respects Silent.
struct EventContext {
    ReportViewerApp* app = nullptr;
    std::function<void(HWND, const std::u16string&, const char*, unsigned)> box;
};
void set_event_context(const EventContext& context);

struct SinkConnection {
    int32_t iid;
    RrObject* point = nullptr;
    uint32_t cookie = 0;
};

// A dispatch object of the viewer's own that the runtime calls for its events.
class EventSink {
  public:
    explicit EventSink(int32_t iid);
    virtual ~EventSink();
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;
    RrObject* object() { return &head_.obj; }
    bool connected() const { return connection_.point != nullptr; }
    // Connects to `source`'s connection point of `iid` when it is the sink's own; 1 or 0.
    int Connect(RrObject* source, int32_t iid);
    // Disconnects when `iid` is the sink's own; 1 or 0.
    int Disconnect(int32_t iid);
    virtual void on_event(int32_t dispid, RrVariant* args, int32_t count) = 0;

  private:
    struct Head {
        RrObject obj;
        EventSink* self;
    } head_;
    SinkConnection connection_;
    friend struct SinkSlots;
};

// The report's sink ("NoData"): one static instance per process.
class ReportEventSink final : public EventSink {
  public:
    ReportEventSink() : EventSink(RR_IID_REPORT_EVENTS) {}
    void on_event(int32_t dispid, RrVariant* args, int32_t count) override;
};
ReportEventSink& report_event_sink();

// A section's sink ("Format"), holding a reference to its section while connected.
class CSectionEventSink final : public EventSink {
  public:
    CSectionEventSink() : EventSink(RR_IID_SECTION_EVENTS) {}
    ~CSectionEventSink() override;
    int Connect(RrObject* section, int32_t iid);
    int Disconnect(int32_t iid);
    void on_event(int32_t dispid, RrVariant* args, int32_t count) override;

  private:
    RrObject* section_ = nullptr;
};

// The viewer control's error events (dispatch id 424), for the dialog.
class ViewerErrorSink final : public EventSink {
  public:
    ViewerErrorSink() : EventSink(RR_IID_VIEWER_EVENTS) {}
    HWND owner = nullptr;
    void on_event(int32_t dispid, RrVariant* args, int32_t count) override;
};

using SectionSinks = std::vector<std::unique_ptr<CSectionEventSink>>;

// The walk over the report's sections and those of the subreports of its sections.  A runtime
// error shows ComponentErrorText (no owner) and ends the walk; CountSections then gives -1.
int CountSections(RrObject* report);
void AdviseSectionSinks(RrObject* report, SectionSinks* sinks);
void UnadviseSectionSinks(RrObject* report, SectionSinks* sinks);

void OnNoData(int16_t* use_default);
void OnSectionFormat(RrObject* section);
void OnViewerError(HWND owner, const std::u16string& text, int32_t code, int16_t* use_default);

// The file a linked object is pointed at: the stored name's bare file name in the report's
// directory, or in `current_dir` (the user's own, Linux form) followed by "/" when the report
// name has none.
std::string linked_file_target(const std::string& report_file, const std::string& stored,
                               const std::string& current_dir);

// Forgets that a "NoData" box was shown (tests of one process).
void reset_no_data_box();

} // namespace rptviewer
