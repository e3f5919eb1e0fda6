// The data-source dialog's procedure and steps, over the window layer's types; for the dialog
// itself and its tests.
#pragma once

#include "platform/ui/window.h"
#include "sqlgate/dsn_dialog.h"

intptr_t DsnDialogProc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) noexcept;
// A control's text from its message key (converted to UTF-16, at most 255 characters).
void DsnDialogSetText(HWND dialog, int id, const char* key) noexcept;
void DsnDialogSecureChanged(HWND dialog) noexcept;
void DsnDialogCertChanged(HWND dialog) noexcept;
void DsnDialogModeChanged(HWND dialog) noexcept;
void DsnDialogDirectoryChanged(HWND dialog) noexcept;
// 1 when every value is checked and stored in the parameters' buffers; else 0 after the
// message and the focus on the control to mend.
int32_t DsnDialogCollect(HWND dialog) noexcept;
// The file-open dialog over `path` (388 bytes): 0 with the path chosen, letters lowered; 100
// cancelled.
int32_t PickPathFile(HWND dialog, char* path) noexcept;
int32_t PickCertificateFile(HWND dialog, char* path) noexcept;
