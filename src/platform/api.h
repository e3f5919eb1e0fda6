// Export and linkage macros for the system's public C interfaces.
//
// Every library is built with hidden visibility; a function that belongs to a library's
// interface is declared with ZORVA_API, and its library's export list (*.exports) names it,
// so it is exported from that library's .so and stays private in a copy compiled into
// another deliverable.
#pragma once

#define ZORVA_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define ZORVA_BEGIN_DECLS extern "C" {
#define ZORVA_END_DECLS }
#else
#define ZORVA_BEGIN_DECLS
#define ZORVA_END_DECLS
#endif
