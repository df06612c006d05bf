#include "tessarin/launcher/panel_placement.h"

#include "tessarin/base/launcher_part.h"
#include "tessarin/platform/platform.h"
#include "tessarin/views/glass.h"

namespace tessarin {

PanelPlacement::PanelPlacement(Deps deps) : d_(std::move(deps)) {
  if (d_.dispatcher) saveTimer_ = d_.dispatcher->createTimer();
}

PanelPlacement::~PanelPlacement() { lifetime_.end(); }

void PanelPlacement::applyMetrics(const launcher::PanelMetrics& m) {
  preferredWidth_ = m.preferredWidth;
  maxVisibleRows_ = m.maxVisibleRows;
}

void PanelPlacement::loadCorners() {
  if (!d_.defaults) return;
  if (auto stored = launcher::decodeScreenPositions(d_.defaults->value(launcher::kSavedTopLeftByScreenKey)))
    corners_ = std::move(*stored);
}

void PanelPlacement::saveCorners() {
  if (!d_.defaults) return;
  d_.defaults->setValue(launcher::kSavedTopLeftByScreenKey, launcher::encodeScreenPositions(corners_));
  d_.defaults->sync();
}

double PanelPlacement::primaryHeight() const {
  if (!d_.screens) return 0;
  auto p = d_.screens->primaryScreen();
  return p ? p->frame.height() : 0;
}

std::vector<launcher::ScreenGeometry> PanelPlacement::screens() const {
  std::vector<launcher::ScreenGeometry> out;
  if (!d_.screens) return out;
  const double ph = primaryHeight();
  for (const auto& s : d_.screens->screens()) {
    const QRectF f = platform::toBottomLeft(QRectF(s.frame), ph);
    const QRectF v = platform::toBottomLeft(QRectF(s.visibleFrame), ph);
    out.push_back({s.displayId, {f.x(), f.y(), f.width(), f.height()}, {v.x(), v.y(), v.width(), v.height()}});
  }
  return out;
}

std::optional<launcher::ScreenGeometry> PanelPlacement::panelScreen() const {
  LauncherPanel* panel = d_.host.panelWindow();
  if (!panel) return std::nullopt;
  const QRectF g = platform::toBottomLeft(QRectF(panel->geometry()), primaryHeight());
  const QPointF centre = g.center();
  for (const auto& s : screens())
    if (centre.x() >= s.frame.x && centre.x() < s.frame.maxX() && centre.y() >= s.frame.y && centre.y() < s.frame.maxY())
      return s;
  return std::nullopt;
}

void PanelPlacement::place(double w, double h) {
  LauncherPanel* panel = d_.host.panelWindow();
  if (!panel || !d_.screens) return;
  const auto list = screens();
  const QPoint cursor = d_.screens->cursorPosition();
  const double ph = primaryHeight();
  std::optional<std::uint32_t> mainNumber;
  if (auto p = d_.screens->primaryScreen()) mainNumber = p->displayId;
  auto screen = launcher::screenUnderMouse(list, cursor.x(), ph - cursor.y(), mainNumber);
  if (!screen) return;
  const Frame f = launcher::panelFrameOnScreen(*screen, corners_, w, h);
  const QRectF tl = platform::toTopLeft(QRectF(f.x, f.y, f.w, f.h), ph);
  d_.screens->placeWindow(panel, tl.toRect());
  d_.host.layoutContent(w, h);
}

void PanelPlacement::userResized(bool rowsChanged, const Frame& f, double rowHeight) {
  const launcher::PanelState s = d_.host.panelState();
  const auto outcome = launcher::userResizeOutcome(f.w, f.h, rowsChanged, s.hitCount != 0, s.splitPreviewEnabled,
                                                   launcher::isFolderAccessBannerDue(s), s.diagnosticsEnabled, rowHeight);
  preferredWidth_ = outcome.preferredWidth;
  if (outcome.maxVisibleRows) maxVisibleRows_ = *outcome.maxVisibleRows;
  if (auto screen = panelScreen()) corners_[screen->number] = {f.x, f.y + f.h};
  d_.host.layoutContent(f.w, f.h);
  scheduleSave();
}

void PanelPlacement::userMoved() {
  if (movingItself_ || !d_.host.isPanelVisible()) return;
  auto s = panelScreen();
  if (!s) return;
  const QRectF g = platform::toBottomLeft(QRectF(d_.host.panelWindow()->geometry()), primaryHeight());
  corners_[s->number] = {g.x(), g.y() + g.height()};
  saveCorners();
}

void PanelPlacement::scheduleSave() {
  if (!saveTimer_) return;
  saveTimer_->start(450, false, lifetime_.guard([this] {
    // A failed save keeps the values in memory; the next change saves them again.
    d_.launcherHost.savePanelLayout(launcher::persistedPanelWidth(preferredWidth_),
                                    launcher::persistedPanelRows(maxVisibleRows_));
    saveCorners();
  }));
}

void PanelPlacement::reset() {
  corners_.clear();
  if (d_.defaults) {
    d_.defaults->remove(launcher::kSavedTopLeftByScreenKey);
    d_.defaults->sync();
  }
  preferredWidth_ = 680;
  maxVisibleRows_ = 9;
  d_.launcherHost.savePanelLayout(680, 9);
  if (!d_.host.isPanelVisible()) return;
  movingItself_ = true;
  place(d_.host.contentWidth(), d_.host.contentHeight());
  movingItself_ = false;
  const bool en = !d_.english || d_.english();
  d_.host.showFooterMessage(en ? "Panel layout reset" : "已重置面板位置与尺寸");
}

}  // namespace tessarin
