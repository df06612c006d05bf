#pragma once
// What the Appearance page decides without widgets: which segment a stored
// word selects, the word a segment writes, the opacity range and the
// summary of the panel's size.
#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

namespace tessarin {

// 0 "System", 1 "Light", 2 "Dark"; any other word selects 0.
int appearanceSegment(std::string_view appearanceMode);
std::string appearanceModeForSegment(int segment);

// 0 "Compact", 1 "Default", 2 "Comfortable"; any other word selects 1.
int densitySegment(std::string_view panelDensity);
// Segment 1 (and anything unknown) writes "normal".
std::string densityForSegment(int segment);

inline constexpr int kMinGlassOpacity = 40;
inline constexpr int kMaxGlassOpacity = 95;
inline constexpr int kGlassOpacitySaveDelayMs = 250;
std::uint32_t clampGlassOpacity(std::int64_t percent);
QString opacityLabel(std::uint32_t percent);  // "72%"

QString panelGeometrySummary(std::uint32_t width, std::uint32_t maxRows, bool english);

}  // namespace tessarin
