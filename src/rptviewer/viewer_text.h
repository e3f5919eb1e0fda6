// The viewer's 8-bit texts are EX_MAZOVIA; the runtime and the window layer take UTF-16, and
// the platform's paths UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace rptviewer {

std::u16string wide_of(std::string_view maz);
std::string maz_of(std::u16string_view wide);
std::string utf8_of_maz(std::string_view maz);
std::u16string wide_of_utf8(std::string_view utf8);

} // namespace rptviewer
