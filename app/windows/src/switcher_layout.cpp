#include "tessarin/windows/switcher_layout.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace tessarin::switcher {

std::string appKey(const SwitcherWindow& w) {
  if (!w.appId.empty()) return w.appId;
  return "pid:" + std::to_string(w.pid);
}

bool sameApp(const SwitcherWindow& a, const SwitcherWindow& b) { return appKey(a) == appKey(b); }

bool isDimmed(const SwitcherWindow& w) { return w.isMinimized || w.isAppHidden; }

bool showsAppName(const SwitcherWindow& w) {
  if (w.displayAppName.empty()) return false;
  const QString title = QString::fromStdString(w.displayTitle);
  return title.compare(QString::fromStdString(w.appName), Qt::CaseInsensitive) != 0 &&
         title.compare(QString::fromStdString(w.displayAppName), Qt::CaseInsensitive) != 0;
}

bool sameAsShown(const std::vector<SwitcherWindow>& a, const std::vector<SwitcherWindow>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto &x = a[i], &y = b[i];
    if (x.pid != y.pid || x.windowId != y.windowId || x.title != y.title || x.isMinimized != y.isMinimized ||
        x.isAppHidden != y.isAppHidden || x.isFullscreen != y.isFullscreen ||
        x.isOnCurrentSpace != y.isOnCurrentSpace)
      return false;
  }
  return true;
}

DisplayStyle displayStyleFromSetting(std::string_view value) {
  return value == "list" ? DisplayStyle::list : DisplayStyle::cards;
}

const char* displayStyleSetting(DisplayStyle style) { return style == DisplayStyle::list ? "list" : "cards"; }

int movedSelection(DisplayStyle style, int n, int s, int columns, SwitcherMoveDirection d) {
  if (n <= 0) return s;
  using D = SwitcherMoveDirection;
  const int forward = (s + 1) % n, backward = (s + n - 1) % n;
  if (style == DisplayStyle::list) return (d == D::prev || d == D::left || d == D::up) ? backward : forward;
  const int c = std::max(columns, 1), last = n - 1;
  switch (d) {
    case D::next:
    case D::right: return forward;
    case D::prev:
    case D::left: return backward;
    case D::up:
      if (s - c >= 0) return s - c;
      return std::min(last, c * (last / c) + s % c);
    case D::down:
      if (s + c < n) return s + c;
      if (s / c < last / c) return last;
      return s % c;
  }
  return s;
}

int initialSelection(int n, bool reverse) {
  if (n <= 1) return 0;
  return reverse ? n - 1 : 1;
}

// ---- geometry ----------------------------------------------------------------

PanelGeometry panelGeometry(DisplayStyle style, int count, const QRectF& vf) {
  PanelGeometry g;
  const double W = vf.width(), Hs = vf.height();
  double P = 0, C = 0;
  if (style == DisplayStyle::list) {
    C = std::min(count, kMaxListRows) * kRowHeight + 12;
    P = std::min(W - 60, 620.0);
  } else {
    const int fit = static_cast<int>(std::floor((W - 72 - 28 + 8) / (kCardWidth + kCardGap)));
    const int maxCols = std::max(fit, 2);
    int cols = 1;
    if (count <= 0) cols = 1;
    else if (count <= 6) cols = std::min(maxCols, count);
    else if (count <= 10) cols = std::min(maxCols, 5);
    else cols = std::min(maxCols, 6);
    g.columns = cols;
    const double G = cols * kCardWidth + (cols - 1) * kCardGap + 2 * kCardPad;
    P = std::max(std::min(W - 60, 520.0), std::min(W - 60, G));
    const int rows = count <= 0 ? 0 : (count + cols - 1) / cols;
    const int R = std::clamp(rows, 1, 3);
    C = R * kCardHeight + (R - 1) * kCardGap + 2 * kCardPad;
  }
  const double H = C + kHeaderHeight + kFooterHeight + 2;
  g.contentHeight = C;
  g.frame = {std::round(vf.x() + (W - P) / 2), std::round(vf.y() + (Hs - H) / 2 + Hs * 0.04), P, H};
  return g;
}

HeaderLayout headerLayout(double P, double H, double C, double titleFitting, double shortcutFitting) {
  HeaderLayout l;
  const double band = H - kHeaderHeight;
  l.title = {18, band + 11.5, std::min(titleFitting, 240.0), 17};
  const double sw = std::max(shortcutFitting, 34.0);
  l.shortcut = {P - sw - 18, band + 12, sw, 15};
  l.toggle = {l.shortcut.x - 92 - 10, band + 9, 92, 22};
  l.divider = {0, band, P, 1};
  l.content = {0, 39, P, C};
  return l;
}

CardGrid cardGrid(int count, int columns, double Sw, double visibleHeight) {
  CardGrid g;
  const int cols = std::max(columns, 1);
  const int rows = count <= 0 ? 0 : (count + cols - 1) / cols;
  g.height = std::max(visibleHeight, std::max(rows, 1) * kCardHeight + std::max(rows - 1, 0) * kCardGap + 2 * kCardPad);
  const int used = count < 2 ? 1 : std::min(cols, count);
  const double left = std::max(std::floor((Sw - (used * kCardWidth + (used - 1) * kCardGap)) / 2), kCardPad);
  const double top = g.height - kCardPad;
  for (int i = 0; i < count; ++i) {
    const int row = i / cols, col = i % cols;
    g.tiles.push_back({left + col * (kCardWidth + kCardGap), top - (row + 1) * kCardHeight - row * kCardGap,
                       kCardWidth, kCardHeight});
  }
  return g;
}

Frame cardVisibleTarget(const Frame& t) { return {t.x - 8, t.y - 14, t.w + 16, t.h + 28}; }

Frame listRowFrame(int row, int count, double width) {
  const double total = count * kRowHeight + 12;
  return {0, total - 6 - (row + 1) * kRowHeight, width, kRowHeight};
}

ListRowLayout listRowLayout(const ListRowInput& in) {
  ListRowLayout l;
  const double Wr = std::max(in.width, 240.0);
  l.icon = {20, 11, 26, 26};
  l.close = {Wr - 39, 14, 19, 19};
  l.showNumber = in.row >= 0 && in.row <= 8;
  l.number = {Wr - 38, 16, 18, 16};
  double r = Wr - 46;
  if (in.quitWarning) {
    l.showWarning = true;
    l.warning = {r - in.warningFitting, 16, in.warningFitting, 16};
    r -= in.warningFitting + 10;
  }
  const double D = std::max(r - 56, 80.0);
  double E = 0;
  const double b = in.badgeFitting + 8;
  l.showBadge = in.badgeFitting > 0;
  if (l.showBadge) {
    const double F = b + 7;
    E = (in.showName && D > F + 52 + 80) ? D - F - 52 : std::max(D - F, 40.0);
  } else {
    E = (in.showName && D > 132) ? D - 52 : std::max(D, 40.0);
  }
  const double titleWidth = std::min(E, in.titleFitting);
  l.title = {56, 14, titleWidth, 19};
  double x = l.title.maxX();
  if (l.showBadge) {
    l.badge = {l.title.maxX() + 7, 15, b, 18};
    l.badgeText = {0, 2, b, 14};
    x = l.badge.maxX();
  }
  x += 8;
  if (in.showName && r - x >= 32) {
    l.showAppName = true;
    l.appName = {x, 14.5, r - x, 17};
  }
  return l;
}

FooterLayout footerLayout(const FooterInput& in) {
  FooterLayout l;
  const double P = in.width;
  l.divider = {0, 38, P, 1};
  double hw = 0;
  if (in.mode == FooterMode::quitWarning) {
    hw = P - 180 < 110 ? 110 : std::min(P - 180, 160.0);
  } else {
    const double c = std::min(std::max(in.hintsFitting + 4, 140.0), P * 0.44);
    hw = P - 180 >= 110 ? std::min(P - 180, c) : std::min(c, 110.0);
  }
  l.hints = {P - hw - 16, 0, hw, 38};
  const double A = P - hw - 16 - 12;
  if (in.mode == FooterMode::quitWarning) {
    l.dot = {18, 16, 6, 6};
    l.left = {30, 11, std::max(A - 30, 120.0), 16};
  } else if (in.mode == FooterMode::cards && in.iconShown) {
    l.icon = {18, 11, 16, 16};
    const double a = in.appFitting > 0 ? std::min(in.appFitting, 130.0) : 0;
    double L = std::max(A - 41, 60.0);
    if (a > 0 && a + 6 + 80 < L) L -= a + 6;
    const double t = std::min(L, in.titleFitting);
    l.left = {41, 10, t, 17};
    const double x = 41 + t + 6;
    l.app = {x, 10.5, A - x, 16};
    l.showApp = in.appFitting > 0 && A - x >= 32;
  } else {
    l.left = {18, 11, std::max(A - 18, 80.0), 16};
  }
  return l;
}

// ---- texts ------------------------------------------------------------------------

std::string shortcutLabel(bool useCmdTab, bool sameAppOnly) {
  return std::string(useCmdTab ? "Super+" : "Alt+") + (sameAppOnly ? "`" : "Tab");
}

std::string headerTitle(int count, bool sameAppOnly, bool english) {
  const char* prefix = sameAppOnly ? (english ? "App Windows · " : "当前应用窗口 · ")
                                   : (english ? "Windows · " : "窗口切换 · ");
  return prefix + std::to_string(count);
}

std::optional<std::string> stateBadge(const SwitcherWindow& w, int row, bool english) {
  if (w.isMinimized) return english ? "Minimized" : "最小化";
  if (w.isAppHidden) return english ? "Hidden" : "已隐藏";
  if (w.isFullscreen) return english ? "Full Screen" : "全屏";
  if (!w.isOnCurrentSpace) return english ? "Other Workspace" : "其他桌面";
  if (row == 0) return english ? "Current" : "当前";
  return std::nullopt;
}

std::string quitRowWarning(bool english) { return english ? "Press Q to quit" : "再按 Q 退出"; }

FooterContent footerContent(DisplayStyle style, const std::string& shortcut, const SwitcherWindow* selected,
                            bool quitWarningForSelected, bool english) {
  auto pick = [english](const char* en, const char* zh) { return std::string(english ? en : zh); };
  FooterContent f;
  if (selected && quitWarningForSelected) {
    f.mode = FooterMode::quitWarning;
    f.left = english ? "Press Q again to quit \"" + selected->appName + "\""
                     : "再按一次 Q 退出「" + selected->appName + "」";
    f.hints = {{"Q", pick("Quit", "退出")}, {"Esc", pick("Cancel", "取消")}};
    return f;
  }
  if (style == DisplayStyle::list) {
    const std::string modifier = shortcut.rfind("Super", 0) == 0 ? "Super" : "Alt";
    f.mode = FooterMode::list;
    f.left = english ? "Release " + modifier + " to switch" : "松开 " + modifier + " 切换";
    f.hints = {{"L", pick("Grid", "图块")},
               {"W", pick("Close", "关闭")},
               {"M", pick("Minimize", "最小化")},
               {"QQ", pick("Quit", "退出")}};
    return f;
  }
  f.mode = FooterMode::cards;
  if (selected) f.left = selected->displayTitle;
  f.hints = {{"L", pick("List", "列表")}, {"W", pick("Close", "关闭")}, {"QQ", pick("Quit", "退出")}};
  return f;
}

}  // namespace tessarin::switcher
