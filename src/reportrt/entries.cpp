// The library's entries.
#include "reportrt/reportrt.h"

#include "reportrt/objects.h"

#include <cerrno>

int32_t ReportRuntimeCreateApplication(struct RrObject** out) noexcept {
    RrResult r = reportrt::create_application(out);
    if (RR_FAILED(r))
        errno = r == RR_E_OUTOFMEMORY ? ENOMEM : EINVAL;
    return r;
}

int32_t ReportRuntimeCreateViewer(void* parent, int32_t control_id,
                                  struct RrObject** out) noexcept {
    RrResult r = reportrt::create_viewer(parent, control_id, out);
    if (RR_FAILED(r))
        errno = r == RR_E_OUTOFMEMORY ? ENOMEM : EINVAL;
    return r;
}
