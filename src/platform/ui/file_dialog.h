/* The file-open dialog: a modal dialog of the layer's own with a file-name edit, the folder's
 * entries matching the filter (".." and folders first, in brackets, then files, by name with
 * letter case ignored), a filter combo, OK and Cancel.  OK on a folder opens it; a missing file
 * with OFN_FILEMUSTEXIST gets a message box naming it and the dialog stays; the default
 * extension is added to a name without one.  Paths are the system's Windows form (UTF-8),
 * mapped by the platform layer; the process's current directory is never changed. */
#pragma once

#include "platform/api.h"
#include "platform/ui/window.h"

typedef struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    const char* lpstrFilter; /* pairs of description and pattern(s) ("*.pth;*.txt"), then "" */
    char* lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex; /* 1 the first pair */
    char* lpstrFile;    /* the start path in, the answer out */
    DWORD nMaxFile;
    char* lpstrFileTitle;
    DWORD nMaxFileTitle;
    const char* lpstrInitialDir;
    const char* lpstrTitle;
    DWORD Flags;
    uint16_t nFileOffset;
    uint16_t nFileExtension;
    const char* lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    const char* lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEA;

#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_LONGNAMES 0x00200000
#define FNERR_BUFFERTOOSMALL 0x3003
#define CDERR_INITIALIZATION 0x0002

ZORVA_BEGIN_DECLS

/* TRUE with the chosen path in lpstrFile; FALSE for Cancel (extended error 0) or a failure (the
 * extended error says which; FNERR_BUFFERTOOSMALL leaves the size needed in the buffer's first
 * two bytes). */
ZORVA_API BOOL zui_get_open_file_name_a(OPENFILENAMEA* ofn) ZORVA_NOEXCEPT;
ZORVA_API DWORD zui_comm_dlg_extended_error(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
