/* The system's calls with EX_MAZOVIA names: files opened, copied and moved by name, module
 * names, message boxes, file attributes, service creation, and the hook through which
 * floating-point errors reach one handler.
 *
 * Each reports as the call it stands for does: its own result and the thread's last error
 * (a Windows code), not errno.  A name that is not EX_MAZOVIA text is refused (last error
 * ERROR_INVALID_PARAMETER, 87, unless a call says otherwise), never passed on cut short.  A NULL
 * string is passed on as NULL where the call accepts one. */
#pragma once

#include "basekit/win_types.h"
#include "platform/api.h"

#include <stdint.h>

typedef void* HWND;
typedef void* HMODULE;
typedef void* SC_HANDLE;

/* CreateFileExMaz access, share, disposition and flag values. */
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define FILE_SHARE_DELETE 0x4u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x01u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

/* The record of a floating-point error, as the C run time's error hook passes it. */
typedef struct ZorvaMathError {
    int type;
    const char* name;
    double arg1;
    double arg2;
    double retval;
} ZorvaMathError;

/* The one handler of floating-point errors: it gets the error type. */
typedef int (*ZorvaMathErrHandler)(int type);

ZORVA_BEGIN_DECLS

/* Opens or creates a file (or, with FILE_FLAG_BACKUP_SEMANTICS, a directory) with a share mode
 * that holds against every other open; the handle is a descriptor of the operating system that
 * the caller closes.  An open for writing only is made for reading and writing, so that its share
 * mode stays with the descriptor.  FILE_FLAG_DELETE_ON_CLOSE removes the name at once (the
 * handle keeps the contents until it is closed); the template handle is not used.
 * INVALID_HANDLE_VALUE on failure.  After CREATE_ALWAYS or OPEN_ALWAYS found the file, the last
 * error is ERROR_ALREADY_EXISTS. */
ZORVA_API HANDLE CreateFileExMaz(const char* path, uint32_t access, uint32_t share_mode,
                                 SECURITY_ATTRIBUTES* security, uint32_t disposition,
                                 uint32_t flags_and_attributes,
                                 HANDLE template_file) ZORVA_NOEXCEPT;
/* Copies a file with its read-only attribute and last write time; non-zero on success. */
ZORVA_API int CopyFileExMaz(const char* existing_path, const char* new_path,
                            int fail_if_exists) ZORVA_NOEXCEPT;
/* Renames or moves a file or directory; an existing new name is not replaced.  Non-zero on
 * success. */
ZORVA_API int MoveFileExMaz(const char* existing_path, const char* new_path) ZORVA_NOEXCEPT;

/* The file name of a module in the system's form, NUL-terminated in `buffer`: the running
 * program for NULL, else the shared object loaded at (or holding) the address `module`.  The
 * length in bytes, or 0: ERROR_INSUFFICIENT_BUFFER (buffer empty) when the name and its NUL do
 * not fit, ERROR_MOD_NOT_FOUND when no module holds the address. */
ZORVA_API uint32_t GetModuleFileNameExMaz(HMODULE module, char* buffer, int size) ZORVA_NOEXCEPT;

/* Shows a message box (see platform/message_box.h) and returns the button chosen.  Invalid text
 * is logged and its valid part shown. */
ZORVA_API int MessageBoxExMaz(HWND owner, const char* text, const char* caption,
                              int type) ZORVA_NOEXCEPT;

/* The attributes of a name, or INVALID_FILE_ATTRIBUTES; a name that is not EX_MAZOVIA text is
 * logged and fails with ERROR_NOT_ENOUGH_MEMORY (8). */
ZORVA_API uint32_t GetFileAttributesExMaz(const char* path) ZORVA_NOEXCEPT;
/* Sets or clears the read-only attribute; non-zero on success, 0 as above. */
ZORVA_API int SetFileAttributesExMaz(const char* path, int attributes) ZORVA_NOEXCEPT;

/* There is no service manager here: the strings are checked (invalid text is logged, never the
 * password itself) and the call fails with ERROR_NOT_SUPPORTED (50), storing nothing. */
ZORVA_API SC_HANDLE CreateServiceExMaz(SC_HANDLE manager, const char* service_name,
                                       const char* display_name, uint32_t access,
                                       uint32_t service_type, uint32_t start_type,
                                       uint32_t error_control, const char* binary_path,
                                       const char* load_order_group, uint32_t* tag,
                                       const char* dependencies, const char* service_start_name,
                                       const char* password) ZORVA_NOEXCEPT;

/* The installed handler's result for the record's error type, or 0 without a handler. */
ZORVA_API int _matherr(ZorvaMathError* record) ZORVA_NOEXCEPT;
/* Installs the handler once: NULL when it was installed (or when NULL was given with none
 * installed); the handler itself when it was already the one installed; the installed handler,
 * after a log record, when another one was asked for, which is refused. */
ZORVA_API ZorvaMathErrHandler set_matherr(ZorvaMathErrHandler handler) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
