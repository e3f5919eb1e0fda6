// Out of line, so that the libraries call the one copy in libzplatform.so.
#include "platform/entry_guard.h"

#include "platform/last_error.h"

#include <cerrno>
#include <new>
#include <system_error>

namespace zplat {

void set_error_from_exception() noexcept {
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
