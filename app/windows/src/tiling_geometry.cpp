#include "tessarin/windows/tiling_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace tessarin::windows {
namespace {

struct Title {
  const char* en;
  const char* zh;
};

// Titles by command and step; commands that do not cycle have one.
const std::map<std::string_view, std::vector<Title>>& titles() {
  static const std::map<std::string_view, std::vector<Title>> table = {
      {"win:left_half", {{"Left Half", "左半屏"}, {"First Two Thirds", "左三分之二"}, {"First Third", "左三分屏"}}},
      {"win:right_half", {{"Right Half", "右半屏"}, {"Last Two Thirds", "右三分之二"}, {"Last Third", "右三分屏"}}},
      {"win:top_half", {{"Top Half", "上半屏"}, {"Top Two Thirds", "上三分之二"}, {"Top Third", "上三分屏"}}},
      {"win:bottom_half",
       {{"Bottom Half", "下半屏"}, {"Bottom Two Thirds", "下三分之二"}, {"Bottom Third", "下三分屏"}}},
      {"win:top_left", {{"Top Left", "左上四分屏"}, {"Top Left 2/3", "左上 2/3"}, {"Top Left 1/3", "左上 1/3"}}},
      {"win:top_right", {{"Top Right", "右上四分屏"}, {"Top Right 2/3", "右上 2/3"}, {"Top Right 1/3", "右上 1/3"}}},
      {"win:bottom_left",
       {{"Bottom Left", "左下四分屏"}, {"Bottom Left 2/3", "左下 2/3"}, {"Bottom Left 1/3", "左下 1/3"}}},
      {"win:bottom_right",
       {{"Bottom Right", "右下四分屏"}, {"Bottom Right 2/3", "右下 2/3"}, {"Bottom Right 1/3", "右下 1/3"}}},
      {"win:left_third", {{"First Third", "左三分屏"}}},
      {"win:center_third", {{"Center Third", "中三分屏"}}},
      {"win:right_third", {{"Last Third", "右三分屏"}}},
      {"win:first_two_thirds", {{"First Two Thirds", "左三分之二"}}},
      {"win:last_two_thirds", {{"Last Two Thirds", "右三分之二"}}},
      {"win:maximize", {{"Maximize", "最大化"}}},
      {"win:center", {{"Center", "居中"}}},
      {"win:reasonable", {{"Reasonable Size", "合理居中尺寸"}}},
      {"win:next_display", {{"Next Display", "下一显示器"}}},
      {"win:prev_display", {{"Previous Display", "上一显示器"}}},
  };
  return table;
}

int normalisedStep(int step) { return ((step % 3) + 3) % 3; }

bool contains(const Frame& r, const Point& p) { return p.x >= r.x && p.x < r.maxX() && p.y >= r.y && p.y < r.maxY(); }

}  // namespace

bool isCyclable(std::string_view cmdId) {
  static constexpr std::array<std::string_view, 8> cyclable = {
      "win:left_half", "win:right_half", "win:top_half",    "win:bottom_half",
      "win:top_left",  "win:top_right",  "win:bottom_left", "win:bottom_right"};
  return std::find(cyclable.begin(), cyclable.end(), cmdId) != cyclable.end();
}

double effectiveGap(double gap) {
  if (!(gap > 0)) return 0;  // negative or NaN
  return std::min(std::floor(gap), kMaxTilingGap);
}

std::string tilingTitle(std::string_view cmdId, int step, bool english) {
  const auto it = titles().find(cmdId);
  if (it == titles().end()) return {};
  const auto& steps = it->second;
  const Title& t = steps.size() == 3 ? steps[normalisedStep(step)] : steps.front();
  return english ? t.en : t.zh;
}

std::optional<TileTarget> tilingTargetRect(std::string_view cmd, const std::optional<Frame>& current, int step,
                                           const Frame& visible, double gap, bool english) {
  const double g = effectiveGap(gap);
  const double X0 = visible.x + g, Y0 = visible.y + g;
  const double W = visible.w - 2 * g, H = visible.h - 2 * g;
  if (W < kMinUsableSize || H < kMinUsableSize) return std::nullopt;
  const double X1 = X0 + W, Y1 = Y0 + H;
  step = normalisedStep(step);

  const double halfW = std::floor(std::max(W - g, 80.0) * 0.5);
  const double rightHalfW = W - halfW - g;
  const double thirdW = std::floor(std::max(W - 2 * g, 90.0) / 3);
  const double lastThirdW = W - 2 * thirdW - 2 * g;
  const double twoThirdsW = g + 2 * thirdW;
  const double lastTwoThirdsW = W - thirdW - g;
  const double halfH = std::floor(std::max(H - g, 80.0) * 0.5);
  const double topHalfH = H - halfH - g;
  const double thirdH = std::floor(std::max(H - 2 * g, 90.0) / 3);
  const double twoThirdsH = g + 2 * thirdH;

  // Widths of a left part and of a right part by step.
  const std::array<double, 3> leftW = {halfW, twoThirdsW, thirdW};
  const std::array<double, 3> rightW = {rightHalfW, lastTwoThirdsW, lastThirdW};
  const std::array<double, 3> bottomH = {halfH, twoThirdsH, thirdH};
  const std::array<double, 3> topH = {topHalfH, twoThirdsH, thirdH};

  std::optional<Frame> r;
  if (cmd == "win:left_half") {
    r = Frame{X0, Y0, leftW[step], H};
  } else if (cmd == "win:right_half") {
    r = Frame{X1 - rightW[step], Y0, rightW[step], H};
  } else if (cmd == "win:top_half") {
    r = Frame{X0, Y1 - topH[step], W, topH[step]};
  } else if (cmd == "win:bottom_half") {
    r = Frame{X0, Y0, W, bottomH[step]};
  } else if (cmd == "win:top_left") {
    r = Frame{X0, Y0 + halfH + g, leftW[step], topHalfH};
  } else if (cmd == "win:top_right") {
    r = Frame{X1 - rightW[step], Y0 + halfH + g, rightW[step], topHalfH};
  } else if (cmd == "win:bottom_left") {
    r = Frame{X0, Y0, leftW[step], halfH};
  } else if (cmd == "win:bottom_right") {
    r = Frame{X1 - rightW[step], Y0, rightW[step], halfH};
  } else if (cmd == "win:left_third") {
    r = Frame{X0, Y0, thirdW, H};
  } else if (cmd == "win:center_third") {
    r = Frame{X0 + thirdW + g, Y0, thirdW, H};
  } else if (cmd == "win:right_third") {
    r = Frame{X0 + 2 * (thirdW + g), Y0, lastThirdW, H};
  } else if (cmd == "win:first_two_thirds") {
    r = Frame{X0, Y0, twoThirdsW, H};
  } else if (cmd == "win:last_two_thirds") {
    r = Frame{X1 - lastTwoThirdsW, Y0, lastTwoThirdsW, H};
  } else if (cmd == "win:maximize") {
    r = Frame{X0, Y0, W, H};
  } else if (cmd == "win:center" || cmd == "win:reasonable") {
    double w = 0, h = 0;
    if (cmd == "win:reasonable") {
      w = roundHalfAway(0.75 * W), h = roundHalfAway(0.85 * H);
    } else if (current) {
      w = std::min(current->w, W), h = std::min(current->h, H);
    } else {
      w = roundHalfAway(0.72 * W), h = roundHalfAway(0.8 * H);
    }
    r = Frame{roundHalfAway(X0 + (W - w) * 0.5), roundHalfAway(Y0 + (H - h) * 0.5), w, h};
  }
  if (!r) return std::nullopt;
  // Corners and the halves cycle; the others have one step.
  return TileTarget{*r, tilingTitle(cmd, isCyclable(cmd) ? step : 0, english)};
}

bool framesNearlyEqual(const Frame& a, const Frame& b) {
  return std::abs(a.x - b.x) <= kCycleTolerance && std::abs(a.y - b.y) <= kCycleTolerance &&
         std::abs(a.w - b.w) <= kCycleTolerance && std::abs(a.h - b.h) <= kCycleTolerance;
}

double primaryMaxY(const std::vector<platform::Monitor>& monitors) {
  if (monitors.empty()) return 0;
  for (const auto& m : monitors)
    if (m.frame.x() == 0 && m.frame.y() == 0) return m.frame.y() + m.frame.height();
  return monitors.front().frame.y() + monitors.front().frame.height();
}

Frame appKitFrame(const QRect& r, double maxY) {
  return {double(r.x()), maxY - r.y() - r.height(), double(r.width()), double(r.height())};
}

QRect xFrame(const Frame& f, double maxY) {
  const double x = roundHalfAway(f.x), y = roundHalfAway(maxY - f.maxY());
  return QRect(int(x), int(y), int(roundHalfAway(f.w)), int(roundHalfAway(f.h)));
}

Point appKitPoint(const QPoint& p, double maxY) { return {double(p.x()), maxY - p.y()}; }

std::vector<TilingDisplay> tilingDisplays(const std::vector<platform::Monitor>& monitors, double maxY) {
  std::vector<TilingDisplay> out;
  out.reserve(monitors.size());
  for (const auto& m : monitors) out.push_back({appKitFrame(m.frame, maxY), appKitFrame(m.visibleFrame, maxY)});
  return out;
}

std::size_t sourceDisplayIndex(const std::vector<TilingDisplay>& displays, const Frame& f) {
  const Point centre{f.x + f.w / 2, f.y + f.h / 2};
  for (std::size_t i = 0; i < displays.size(); ++i)
    if (contains(displays[i].frame, centre)) return i;
  return 0;
}

std::size_t displayMoveIndex(std::size_t source, std::size_t count, bool next) {
  if (count == 0) return 0;
  return next ? (source + 1) % count : (source + count - 1) % count;
}

Frame displayMoveFrame(const Frame& cur, const Frame& src, const Frame& t) {
  const double rx = (cur.x - src.x) / std::max(src.w, 1.0);
  const double ry = (cur.y - src.y) / std::max(src.h, 1.0);
  const double w = std::min(cur.w, t.w), h = std::min(cur.h, t.h);
  double x = roundHalfAway(t.x + rx * t.w);
  x = std::max(std::min(x, t.maxX() - w), t.x);
  double y = roundHalfAway(t.y + ry * t.h);
  y = std::max(std::min(y, t.maxY() - h), t.y);
  return {x, y, w, h};
}

int nextCycleStep(bool cycleSizes, std::string_view cmdId, const WindowKey& key, const std::optional<TilingCycle>& last,
                  const Frame& current, const Frame& visible, double gap, platform::Millis now) {
  if (!cycleSizes || !isCyclable(cmdId) || !last || !(last->key == key) || last->cmdId != cmdId) return 0;
  const auto previous = tilingTargetRect(cmdId, current, last->step, visible, gap, true);
  if (!previous) return 0;
  if (framesNearlyEqual(current, previous->rect) || now - last->at < kCycleRepeatMs)
    return normalisedStep(last->step + 1);
  return 0;
}

std::optional<std::size_t> displayUnderMouse(const std::vector<TilingDisplay>& displays, const Point& m) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const Frame& r = displays[i].frame;
    if (m.x >= r.x && m.x < r.maxX() && m.y > r.y && m.y <= r.maxY()) return i;
  }
  return std::nullopt;
}

std::optional<std::string> snapZoneCommand(const Frame& d, const Point& m) {
  const double minX = d.x, minY = d.y, maxX = d.maxX(), maxY = d.maxY();
  const bool left = m.x <= minX + 14, right = m.x >= maxX - 14;
  const bool top = m.y >= maxY - 14, bottom = m.y <= minY + 14;
  if ((left && m.y >= maxY - 76) || (top && m.x <= minX + 76)) return "win:top_left";
  if ((right && m.y >= maxY - 76) || (top && m.x >= maxX - 76)) return "win:top_right";
  if ((bottom && m.x <= minX + 76) || (left && m.y <= minY + 76)) return "win:bottom_left";
  if ((right && m.y <= minY + 76) || (bottom && m.x >= maxX - 76)) return "win:bottom_right";
  if (top) return "win:maximize";
  if (left) return "win:left_half";
  if (right) return "win:right_half";
  if (bottom) return "win:bottom_half";
  return std::nullopt;
}

FrameWrite frameWriteFor(const QRect& outer, std::int32_t l, std::int32_t r, std::int32_t t, std::int32_t b,
                         bool maximized) {
  FrameWrite w;
  w.clearMaximized = maximized;
  w.x = outer.x();
  w.y = outer.y();
  w.clientWidth = std::max(outer.width() - l - r, 1);
  w.clientHeight = std::max(outer.height() - t - b, 1);
  return w;
}

}  // namespace tessarin::windows
