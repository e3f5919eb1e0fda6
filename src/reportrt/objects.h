// The runtime's objects behind the function tables of report_runtime.h.
#pragma once

#include "reportrt/report_layout.h"
#include "rptviewer/report_runtime.h"

#include <string>

namespace reportrt {

RrResult create_application(RrObject** out) noexcept;
RrResult create_viewer(void* parent, int32_t control_id, RrObject** out) noexcept;

// The layout of a report object of this runtime, with its events ("Format", "NoData") raised;
// false for an object of another runtime or when a table cannot be read.
bool layout_of_report(RrObject* report, Layout& out, std::string& error);

// Keeps `text` as the description of the calling thread's last failure.
void set_error(std::string text);

} // namespace reportrt
