#include "tessarin/base/mouse_scroll_status.h"

namespace tessarin {

std::vector<std::string> mouseScrollNotes(const MouseScrollStatus& s, bool en) {
  std::vector<std::string> notes;
  if (s.reversalUnavailable)
    notes.push_back(en ? "No mouse here offers reversed scrolling" : "当前的鼠标不支持反转滚动");
  if (s.horizontalOnlyUnavailable)
    notes.push_back(en ? "These mice reverse both directions together, not horizontal alone"
                       : "这些鼠标只能同时反转两个方向，无法单独反转水平滚动");
  if (s.smoothingUnavailable)
    notes.push_back(en ? "Smooth scrolling is not available on X11; the setting is kept"
                       : "X11 下无法使用平滑滚动，设置已保留");
  return notes;
}

}  // namespace tessarin
