// libreportrt.so: the suite's own report runtime, the stand-in used by the report viewer when
// no other runtime is registered.  Its objects and their operations are described in
// rptviewer/report_runtime.h; these are the library's two entries.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

struct RrObject;

// The application object (its one reference goes to the caller).  Returns a negative result
// and sets errno when it cannot be made.
ZORVA_API int32_t ReportRuntimeCreateApplication(struct RrObject** out) ZORVA_NOEXCEPT;

// The viewer control: a child window `control_id` of the window layer's window `parent`,
// hidden until the report is shown; its object answers the dispatch ids of the viewer.
ZORVA_API int32_t ReportRuntimeCreateViewer(void* parent, int32_t control_id,
                                            struct RrObject** out) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
