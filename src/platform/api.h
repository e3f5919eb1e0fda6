// Export and linkage macros for the system's public C interfaces.
//
// Every library is built with hidden visibility; a function that belongs to a library's
// interface is declared with ZORVA_API, and its library's export list (*.exports) names it,
// so it is exported from that library's .so and stays private in a copy compiled into
// another deliverable.
#pragma once

#define ZORVA_API __attribute__((visibility("default")))

// No C++ exception leaves an exported function: a caller may be C, Java or the ODBC driver
// manager, none of which can unwind one.  Every exported function is declared and defined
// ZORVA_NOEXCEPT, and the build checks each name of the export lists for it
// (cmake/zorva.cmake); a function whose body can throw (memory, std:: containers) catches at
// its boundary and fails with its status and errno, so that the noexcept is never reached.
#ifdef __cplusplus
#define ZORVA_NOEXCEPT noexcept
#define ZORVA_BEGIN_DECLS extern "C" {
#define ZORVA_END_DECLS }
#else
#define ZORVA_NOEXCEPT
#define ZORVA_BEGIN_DECLS
#define ZORVA_END_DECLS
#endif

// Exported names that a system header already declares without noexcept (the ODBC entry
// points that unixODBC's sql.h, sqlext.h and odbcinst.h declare) keep that header's
// declaration.  Their export-list line carries the mark "# declared-by HEADER", for example
//     SQLAllocHandle # declared-by sql.h
// and the exported definition does nothing but forward to an internal function named NAME
// followed by "Body" (SQLAllocHandleBody) with the same signature, declared with
// ZORVA_ENTRY_BODY in a header of the same folder.  The build's check includes HEADER and holds
// the body to the rule in place of the exported name, so no export escapes it.
#define ZORVA_ENTRY_BODY ZORVA_NOEXCEPT
