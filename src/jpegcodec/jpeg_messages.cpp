// The output routine of the error manager that JpegCodecStdError fills.
#include "jpegcodec/jpeg_messages.h"

#include "basekit/diag_log.h"

namespace {

// The number the log line has always carried for libjpeg's messages.
constexpr int kJpegMessageTag = 115;

void log_output_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    SaveToLog(0, "jerror (%d): %s\n", kJpegMessageTag, text);
}

} // namespace

extern "C" struct jpeg_error_mgr* JpegCodecStdError(struct jpeg_error_mgr* err) noexcept {
    jpeg_std_error(err);
    err->output_message = log_output_message;
    return err;
}
