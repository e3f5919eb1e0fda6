// Test seams of the data-source setup.
#pragma once

#include "sqlgate/dsn_dialog.h"

// Replaces the data-source dialog (null: the real one).
typedef int32_t (*DsnSetupDialogFn)(DsnDialogParams* params);
void DsnSetupSetDialog(DsnSetupDialogFn dialog) noexcept;

// Replaces the profile writer (null: the installer's), so that a failing write can be had.
typedef int (*DsnSetupWriteFn)(const char* section, const char* entry, const char* value,
                               const char* file);
void DsnSetupSetWriter(DsnSetupWriteFn writer) noexcept;
