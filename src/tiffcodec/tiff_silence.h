/* libtiff without messages by default.
 *
 * Loading libtiffcodec.so makes libtiff's default warning and error handlers do nothing, so
 * TIFFWarning and TIFFError neither print nor show anything; the result codes of the libtiff
 * calls are then the only signs of failure.  A handler that the process installed before it
 * loaded this library at run time is replaced by the load.  A caller's own handler, set with
 * TIFFSetWarningHandler, TIFFSetErrorHandler or their Ext forms, works as libtiff specifies;
 * the extended handlers are left unset.  The caller links libtiff (libtiff.so.6) itself. */
#pragma once

#include "platform/api.h"

ZORVA_BEGIN_DECLS

/* Makes the default handlers silent again (as the load did); harmless to call more than once.
 * The TIFF readers call it before their first libtiff call, which also keeps this library in
 * their link. */
ZORVA_API void TiffCodecSilence(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
