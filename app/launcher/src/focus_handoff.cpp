#include "tessarin/launcher/focus_handoff.h"

#include <QEvent>

#include "tessarin/platform/platform.h"
#include "tessarin/views/glass.h"

namespace tessarin {

namespace {

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

}  // namespace

std::optional<std::string> asciiInputSourceId(const std::vector<std::string>& enabled) {
  for (const auto& id : enabled)
    if (id == "xkb:us") return id;
  for (const auto& id : enabled)
    if (startsWith(id, "xkb:us:")) return id;
  return std::nullopt;
}

FocusHandoff::FocusHandoff(FocusHandoffHost& host, platform::WindowFocus* focus, platform::InputSources* inputSources,
                           platform::MainDispatcher* dispatcher)
    : host_(host), focus_(focus), inputSources_(inputSources), dispatcher_(dispatcher) {}

FocusHandoff::~FocusHandoff() { lifetime_.end(); }

void FocusHandoff::attach(LauncherPanel& panel) {
  panel.installEventFilter(this);
  // Without a compositor the rounded corners are cut by the window's shape.
  if (focus_ && focus_->isAvailable()) {
    panel.setWindowShaped(!focus_->isCompositing());
    focus_->setCompositingObserver(lifetime_.guard([this](bool compositing) {
      if (LauncherPanel* p = host_.panelWindow()) p->setWindowShaped(!compositing);
    }));
  }
}

std::uint32_t FocusHandoff::panelWindowId() const {
  LauncherPanel* panel = host_.panelWindow();
  return panel ? static_cast<std::uint32_t>(panel->winId()) : 0;
}

void FocusHandoff::panelWillShow() {
  ++showCount_;
  if (!host_.isPanelVisible()) handBack_ = true;
  if (!focus_ || !focus_->isAvailable()) return;
  const std::uint32_t active = focus_->activeWindow();
  // Showing again while visible keeps the window we came from; a fresh
  // showing with no window active has none (an earlier one may since have
  // been minimised, and handing it the keyboard would restore it).
  if (active && active != panelWindowId()) previousWindow_ = active;
  else if (!host_.isPanelVisible()) previousWindow_ = 0;
  if (const std::uint32_t w = panelWindowId()) focus_->setUserTime(w, host_.lastHotkeyTime());
}

void FocusHandoff::selectAsciiInputSource() {
  if (!inputSources_ || !inputSources_->isAvailable()) return;
  if (auto id = asciiInputSourceId(inputSources_->enabledSourceIds())) inputSources_->select(*id);
}

void FocusHandoff::stopFade() {
  if (fade_) {
    fade_->stop();
    delete fade_.data();
  }
}

void FocusHandoff::fadeIn() {
  LauncherPanel* panel = host_.panelWindow();
  if (!panel) return;
  stopFade();
  // Opacity only shows through a compositor; without one a fade would be an
  // invisible delay.
  const bool composited = focus_ && focus_->isAvailable() && focus_->isCompositing();
  panel->setWindowOpacity(composited ? 0 : 1);
  panel->show();
  panel->raise();
  panel->activateWindow();
  panelDidShow();
  if (!composited) return;
  fade_ = new QPropertyAnimation(panel, "windowOpacity", panel);
  fade_->setDuration(85);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  QEasingCurve easeOut(QEasingCurve::BezierSpline);
  easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  fade_->setEasingCurve(easeOut);
  fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void FocusHandoff::panelDidShow() {
  if (!focus_ || !focus_->isAvailable()) return;
  // The key press's own time: a window manager refuses focus requests older
  // than the user's last action elsewhere.
  if (const std::uint32_t w = panelWindowId()) focus_->activate(w, host_.lastHotkeyTime());
}

void FocusHandoff::panelWillHide() {
  panelWasActive_ = false;
  if (!host_.isPanelVisible()) return;
  if (focus_ && focus_->isAvailable() && panelWindowId()) panelWasActive_ = focus_->activeWindow() == panelWindowId();
}

void FocusHandoff::panelDidHide() {
  // Only when the panel had the keyboard: a click elsewhere already gave it away.
  if (handBack_ && panelWasActive_ && previousWindow_ && focus_ && focus_->isManaged(previousWindow_))
    focus_->activate(previousWindow_, 0);
  panelWasActive_ = false;
}

bool FocusHandoff::eventFilter(QObject* watched, QEvent* event) {
  LauncherPanel* panel = host_.panelWindow();
  if (panel && watched == panel && event->type() == QEvent::WindowDeactivate && !host_.isDraggingOut() &&
      !host_.isUserMovingOrResizing() && host_.isPanelVisible() && dispatcher_) {
    // Another window took the keyboard: the panel goes, as it does on Esc,
    // unless it went to the floating previewer the panel opened.
    // Decided a turn later, and only for the showing it belongs to.
    dispatcher_->post(lifetime_.guard([this, shown = showCount_] {
      LauncherPanel* p = host_.panelWindow();
      if (shown == showCount_ && host_.isPanelVisible() && !host_.isDraggingOut() && !host_.isUserMovingOrResizing() &&
          !host_.previewerKeepsPanelUp() && p && !p->isActiveWindow())
        host_.hidePanel();
    }));
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tessarin
