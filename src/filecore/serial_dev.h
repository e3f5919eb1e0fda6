/* filecore: devices of the workstation (serial and parallel ports, and in the plainest mode
 * any file) for the terminal's device requests.
 *
 * lDevFopen takes a device name ("COM1" to "COM255" and "LPT1" to "LPT255", also written
 * "\\.\COM1", or any path) and a mode string: "d", "db", "dp" or "dpm", then optionally a
 * comma and options such as "speed=19200,parity=even,data=7,stop=2,flow=rts/cts,intmo=0.5".
 * "d" reads up to the input end-of-line character (CR unless set), the others one byte a
 * call; "d" and "db" set the line up, "dp" only its output time-out, "dpm" nothing.  A NULL
 * mode means "db".  Up to 20 devices are open at a time, each counted against the open limit
 * of the BHandle files.  The device table has no lock: devices are opened and closed by one
 * thread at a time.  Calls return -1 with errno on failure; texts go to the diagnostic log. */
#pragma once

#include "platform/api.h"

ZORVA_BEGIN_DECLS

/* The device handle (0 to 19), or -1.  *bad_parameter (when not NULL) is set to NULL, and on
 * a refused parameter, or a device that is no communications device, to a library buffer
 * naming it; a mode string not starting with "d" leaves errno as it was. */
ZORVA_API int lDevFopen(const char* name, const char* mode,
                        const char** bad_parameter) ZORVA_NOEXCEPT;
/* Bytes read: up to `size`, ending after the input end-of-line character, or one in byte
 * mode; 0 when the input time-out passes with nothing read.  The buffer is not terminated. */
ZORVA_API int lDevFread(int device, unsigned char* buffer, int size) ZORVA_NOEXCEPT;
/* Bytes written, the end-of-line character included when it is sent.  With an output
 * end-of-line character the data ends at a NUL or at that character. */
ZORVA_API int lDevFwrite(int device, const unsigned char* data, int count) ZORVA_NOEXCEPT;
/* Restores the line as it was before the open and closes the device.  0 or -1. */
ZORVA_API int lDevFclose(int device) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
