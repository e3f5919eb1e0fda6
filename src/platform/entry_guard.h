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

namespace zplat {

// Inside a catch handler: records the failure the exception being handled stands for as the
// last error and errno: memory as kErrorNotEnoughMemory and ENOMEM, a system error by its
// errno value, anything else as kErrorGenFailure and EIO.
void set_error_from_exception() noexcept;

} // namespace zplat
