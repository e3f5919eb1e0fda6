// The viewer's icons: 128, the program's icon at several sizes, and 129, its small form.
#pragma once

#include "platform/ui/draw.h"

namespace rptviewer {

inline constexpr int kIconLarge = 128;
inline constexpr int kIconSmall = 129;

// Registers the icons with the window layer for `module` (once per process; later calls only
// answer whether the first succeeded).
bool register_viewer_icons(HINSTANCE module);

} // namespace rptviewer
