/* libjpeg's messages into the suite's diagnostic log.
 *
 * JpegCodecStdError fills an error manager as libjpeg's jpeg_std_error does and returns it,
 * with one change: its output routine writes each message libjpeg outputs to the log, as
 * "jerror (115): <text>", instead of standard error.  That covers an error's text when the
 * error exit outputs it, and the warnings and trace messages that libjpeg's emit routine passes
 * on by the trace level.  The error exit, emit, format and reset routines stay libjpeg's own;
 * libjpeg's error exit ends the process, so a caller that must go on installs its own after
 * this call.  The caller links libjpeg (libjpeg.so.62) itself. */
#pragma once

#include "platform/api.h"

#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>

ZORVA_BEGIN_DECLS

ZORVA_API struct jpeg_error_mgr* JpegCodecStdError(struct jpeg_error_mgr* err) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
