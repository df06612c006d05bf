#include "tessarin/preferences/appearance_logic.h"

#include <algorithm>

namespace tessarin {

int appearanceSegment(std::string_view mode) {
  if (mode == "light") return 1;
  if (mode == "dark") return 2;
  return 0;
}

std::string appearanceModeForSegment(int segment) {
  if (segment == 2) return "dark";
  if (segment == 1) return "light";
  return "system";
}

int densitySegment(std::string_view density) {
  if (density == "compact") return 0;
  if (density == "comfortable") return 2;
  return 1;
}

std::string densityForSegment(int segment) {
  if (segment == 2) return "comfortable";
  if (segment == 0) return "compact";
  return "normal";
}

std::uint32_t clampGlassOpacity(std::int64_t percent) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(percent, kMinGlassOpacity, kMaxGlassOpacity));
}

QString opacityLabel(std::uint32_t percent) { return QString::number(percent) + QStringLiteral("%"); }

QString panelGeometrySummary(std::uint32_t width, std::uint32_t maxRows, bool english) {
  if (english)
    return QStringLiteral("Current size: %1 pt · up to %2 rows (drag edges to resize)").arg(width).arg(maxRows);
  return QStringLiteral("当前尺寸：%1 pt · 最多显示 %2 行（可直接拖动与缩放窗口）").arg(width).arg(maxRows);
}

}  // namespace tessarin
