// The viewer control's window: a child window of the window layer holding the shown report's
// lines in a read-only list.
#pragma once

#include "reportrt/report_layout.h"

#include <vector>

namespace reportrt {

inline constexpr char16_t kViewerClass[] = u"ZorvaReportViewer";
inline constexpr int kViewerListId = 1;

// The child window `id` of `parent`, not visible; null on failure.
void* viewer_window_create(void* parent, int id);
// Fills the window's list with `lines` and shows the window.
bool viewer_window_show(void* window, const std::vector<Line>& lines);
void viewer_window_destroy(void* window);

} // namespace reportrt
