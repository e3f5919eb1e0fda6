// Test seams of the connect.
#pragma once

#include "sqlgate/dsn_dialog.h"

// Replaces the data-source dialog (null: the real one).
typedef int32_t (*DsnDialogFn)(DsnDialogParams* params);
void ConnectSetDialog(DsnDialogFn dialog) noexcept;
