// The data-source dialog where the window layer is not linked (the fuzz builds, which link
// object libraries only): it is never shown.
#include "sqlgate/driver_frame.h"
#include "sqlgate/dsn_dialog.h"

int32_t DsnDialogRun(DsnDialogParams*) noexcept { return kDsnDialogNotShown; }

void DsnDialogUnregister() noexcept {}
