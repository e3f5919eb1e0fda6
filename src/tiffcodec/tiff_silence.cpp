// Silent default handlers for libtiff, installed when the library is loaded.
#include "tiffcodec/tiff_silence.h"

#include <tiffio.h>

#include <cstdarg>

namespace {

void ignore_message(const char*, const char*, va_list) {}

__attribute__((constructor)) void silence_on_load() { TiffCodecSilence(); }

} // namespace

extern "C" void TiffCodecSilence(void) noexcept {
    TIFFSetWarningHandler(ignore_message);
    TIFFSetErrorHandler(ignore_message);
}
