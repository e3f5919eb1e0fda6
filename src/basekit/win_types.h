/* The records and handles of the system's Windows-style interfaces, shared by the file layer,
 * the process calls and the wrappers with EX_MAZOVIA names.
 *
 * A HANDLE holds a descriptor of the operating system: an open file, or for a process a
 * pidfd.  INVALID_HANDLE_VALUE (which is also ZORVA_CURRENT_PROCESS, the caller's own process
 * where a process is asked for) stands for none. */
#pragma once

#include <stdint.h>

#ifndef ZORVA_HANDLE_DEFINED
#define ZORVA_HANDLE_DEFINED
typedef void* HANDLE;
#endif
#define ZORVA_CURRENT_PROCESS ((HANDLE)(intptr_t)-1)
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

/* A file time: 100-nanosecond units since 1601-01-01 UTC. */
#ifndef ZORVA_FILETIME_DEFINED
#define ZORVA_FILETIME_DEFINED
typedef struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
} FILETIME;
#endif

/* Security of a new object.  Only the inherit flag means anything here. */
typedef struct SECURITY_ATTRIBUTES {
    uint32_t nLength;
    void* lpSecurityDescriptor;
    int bInheritHandle;
} SECURITY_ATTRIBUTES;

/* dwFlags of STARTUPINFOA: the three standard handles are given. */
#define STARTF_USESTDHANDLES 0x00000100

/* How a process starts.  The three strings must be NULL.  With STARTF_USESTDHANDLES the child's
 * standard input, output and error are the descriptors given: NULL keeps the caller's own
 * stream of that number, INVALID_HANDLE_VALUE gives /dev/null.  The other fields are taken and
 * have no effect here. */
typedef struct STARTUPINFOA {
    uint32_t cb;
    char* lpReserved;
    char* lpDesktop;
    char* lpTitle;
    uint32_t dwX;
    uint32_t dwY;
    uint32_t dwXSize;
    uint32_t dwYSize;
    uint32_t dwXCountChars;
    uint32_t dwYCountChars;
    uint32_t dwFillAttribute;
    uint32_t dwFlags;
    uint16_t wShowWindow;
    uint16_t cbReserved2;
    uint8_t* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA;

/* A started process: hProcess is its pidfd (the caller's to close), hThread is NULL (there is
 * no thread handle of its own), the two ids are the process id. */
typedef struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    uint32_t dwProcessId;
    uint32_t dwThreadId;
} PROCESS_INFORMATION;
