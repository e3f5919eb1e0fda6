// The boundary of an exported function whose body can throw: no C++ exception may leave it
// (its callers are C, Java and the ODBC driver manager), so the body runs in a function try
// block and the handler turns what was thrown into the function's failure:
//
//   int32_t SomeExport(const char* name) noexcept try {
//       ...std::string, std::vector...
//   } catch (...) {
//       zplat::set_error_from_exception();
//       return -1;
//   }
#pragma once

#include "platform/last_error.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace zplat {

// Inside a catch handler: records the failure the exception being handled stands for as the
// last error and errno: memory as kErrorNotEnoughMemory and ENOMEM, a system error by its
// errno value, anything else as kErrorGenFailure and EIO.
inline void set_error_from_exception() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        set_error(kErrorNotEnoughMemory, ENOMEM);
    } catch (const std::system_error& e) {
        const int err = e.code().category() == std::generic_category() ||
                                e.code().category() == std::system_category()
                            ? e.code().value()
                            : EIO;
        set_last_error_from_errno(err);
        errno = err;
    } catch (...) {
        set_error(kErrorGenFailure, EIO);
    }
}

} // namespace zplat
