// The data-source dialog.  The dialog itself is not built into this driver yet: it is never
// shown, so a connect that needs it fails as without a dialog.
#include "sqlgate/dsn_dialog.h"

int32_t DsnDialogRun(DsnDialogParams*) noexcept { return kDsnDialogNotShown; }
