// Counted UTF-16 texts of the runtime interface to and from UTF-8.
#pragma once

#include "rptviewer/report_runtime.h"

#include <string>
#include <string_view>

namespace reportrt {

// UTF-8 of a counted text; a lone surrogate becomes U+FFFD.
std::string utf8_of(const RrText& text);
std::string utf8_of(const RrText* text);
// A malloc'ed counted text of `utf8` (invalid bytes become U+FFFD); false when memory runs out.
bool make_text(std::string_view utf8, RrText& out);

} // namespace reportrt
