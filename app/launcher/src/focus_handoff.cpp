#include "tessarin/launcher/focus_handoff.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>
#include <algorithm>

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
                           platform::MainDispatcher* dispatcher, platform::GlobalHotkeys* hotkeys)
    : host_(host),
      focus_(focus),
      inputSources_(inputSources),
      dispatcher_(dispatcher),
      hotkeys_(hotkeys),
      handOverTimer_(dispatcher ? dispatcher->createTimer() : nullptr),
      orderTimer_(dispatcher ? dispatcher->createTimer() : nullptr) {}

FocusHandoff::~FocusHandoff() {
  lifetime_.end();
  if (qApp) qApp->removeEventFilter(this);
}

void FocusHandoff::attach(LauncherPanel& panel) {
  // On the application: keys for our other windows (the settings window
  // behind) are looked at before those windows see them.
  if (qApp) qApp->installEventFilter(this);
  else panel.installEventFilter(this);
  // Where the keyboard goes at a hot key's press, until the panel has it:
  // a window of ours, always mapped, out of sight and of the window
  // manager's hands. Its keys are the panel's.
  if (hotkeys_ && hotkeys_->isAvailable() && QGuiApplication::platformName() == QLatin1String("xcb") && !catcher_) {
    catcher_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    catcher_->setAttribute(Qt::WA_ShowWithoutActivating);
    catcher_->setGeometry(-100, -100, 1, 1);
    catcher_->show();
    hotkeys_->setKeyCatcher(static_cast<std::uint32_t>(catcher_->winId()));
    hotkeys_->setCatchFocus(!host_.isPanelVisible());
    if (!host_.isPanelVisible()) hotkeys_->setHidingKeys(host_.hotkeysHidingPanel(), 0, 0);
  }
  // Mapped, the panel gets the keyboard only at our request: shown the
  // usual way, Qt marks it with the newest event time it has seen, which
  // may come after the user chose another window, and the window manager
  // would give the panel the keyboard on that.
  if (focus_ && focus_->isAvailable() && QGuiApplication::platformName() == QLatin1String("xcb"))
    panel.setAttribute(Qt::WA_ShowWithoutActivating);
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
  keysFollow_ = nullptr;
  ++showCount_;
  if (!host_.isPanelVisible()) handBack_ = true;
  // A hot key now finds the keyboard with the panel.
  if (hotkeys_) hotkeys_->setCatchFocus(false);
  if (!focus_ || !focus_->isAvailable()) return;
  std::uint32_t active = focus_->activeWindow();
  // The hot key's press took the keyboard from the window that had it; the
  // window manager may have noticed already.
  if (hotkeys_ && (!active || (catcher_ && active == static_cast<std::uint32_t>(catcher_->winId()))))
    if (const std::uint32_t before = hotkeys_->activeWindowBeforeCatch()) active = before;
  // Showing again while visible keeps the window we came from; a fresh
  // showing with no window active has none (an earlier one may since have
  // been minimised, and handing it the keyboard would restore it).
  if (active && active != panelWindowId()) previousWindow_ = active;
  else if (!host_.isPanelVisible()) previousWindow_ = 0;
  // Another window active since the press is the user's own later choice.
  const std::uint32_t atPress = hotkeys_ ? hotkeys_->activeWindowBeforeCatch() : 0;
  activeAtPress_ = atPress ? atPress : active;
  caughtAtShow_ = catcher_ && !host_.isPanelVisible() &&
                  (atPress || focus_->inputFocus() == static_cast<std::uint32_t>(catcher_->winId()));
  choseElsewhere_ = false;
  // The time of what brought the panel up: a hot key pressed since the
  // last showing or hiding, else a click or key of ours in this turn (the
  // tray's icon or menu), else now (a second start). An older hot key's
  // time would lose to every later choice of the user's.
  const std::uint32_t hotkeyTime = host_.lastHotkeyTime();
  byHotkey_ = hotkeyTime && (hotkeyTime != seenHotkeyTime_ || caughtAtShow_);
  if (byHotkey_) showTime_ = hotkeyTime;
  else if (inputNow_) showTime_ = inputTime_;
  else showTime_ = focus_->serverTime();
  seenHotkeyTime_ = hotkeyTime;
  if (const std::uint32_t w = panelWindowId()) focus_->setUserTime(w, showTime_);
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
  // Qt's own request would carry its newest event time, not the hot key's:
  // the panel asks itself (panelDidShow).
  if (!focus_ || !focus_->isAvailable()) panel->activateWindow();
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
  LauncherPanel* panel = host_.panelWindow();
  // Until the window manager gives the panel the keyboard, what is typed
  // still reaches the window that had it; in ours it is the field's.
  // (A frameless tool window may count itself active while another has the
  // keyboard: the focus window says where keys go.)
  if (panel && QGuiApplication::focusWindow() != panel->windowHandle()) {
    handingOver_ = true;
    if (handOverTimer_) handOverTimer_->start(kHandOverMs, false, lifetime_.guard([this] { endHandOver(); }));
  }
  // Keys typed after the hot key, held while the panel came, go first.
  flushHeldKeys();
  shareHidingKeys();
  if (!focus_ || !focus_->isAvailable()) return;
  // A window manager drops a request for a window it has not taken on yet,
  // and each request is one more that may come after the user's own
  // choice of another window: asked once the panel is mapped.
  askWhenExposed_ = QGuiApplication::platformName() == QLatin1String("xcb") && panel && panel->windowHandle() &&
                    !panel->windowHandle()->isExposed();
  if (!askWhenExposed_) askForKeyboard(true);
}

void FocusHandoff::shareHidingKeys() {
  // A press of one of them gives the keyboard back at once, before the
  // panel hides: what is typed while it is down goes there.
  if (hotkeys_ && host_.isPanelVisible())
    hotkeys_->setHidingKeys(host_.hotkeysHidingPanel(), panelWindowId(), handBack_ ? previousWindow_ : 0);
}

void FocusHandoff::endHandOver() {
  handingOver_ = false;
  if (handOverTimer_) handOverTimer_->stop();
}

namespace {

std::unique_ptr<QKeyEvent> copyOf(const QKeyEvent& k) {
  auto copy = std::make_unique<QKeyEvent>(k.type(), k.key(), k.modifiers(), k.nativeScanCode(), k.nativeVirtualKey(),
                                          k.nativeModifiers(), k.text(), k.isAutoRepeat(),
                                          static_cast<quint16>(k.count()));
  copy->setTimestamp(k.timestamp());
  return copy;
}

}  // namespace

bool FocusHandoff::followsTheHandBack(const QWidget* target, const QKeyEvent& key, bool readHotkeys) {
  if (!keysFollow_ || host_.isPanelVisible()) return false;
  const QWidget* w = target->window();
  if (w != host_.panelWindow() && w != catcher_.get()) return false;
  const auto time = static_cast<std::uint32_t>(key.timestamp());
  if (static_cast<std::int32_t>(time - hiddenAt_) < 0) return false;
  // A hot key pressed since brings the panel up again: its keys are the panel's.
  if (hotkeys_) {
    if (readHotkeys) hotkeys_->deliverPending();
    if (host_.isPanelVisible()) return false;
    const std::uint32_t hotkey = hotkeys_->lastTriggerTime();
    if (hotkey != hotkeyAtHide_ && static_cast<std::int32_t>(time - hotkey) >= 0) return false;
  }
  return true;
}

bool FocusHandoff::takeKey(QWidget* target, QEvent* event) {
  if (!target || !event->spontaneous()) return false;
  if (event->type() != QEvent::ShortcutOverride && followsTheHandBack(target, *static_cast<QKeyEvent*>(event), true)) {
    QWidget* to = keysFollow_->focusWidget() ? keysFollow_->focusWidget() : keysFollow_.data();
    auto copy = copyOf(*static_cast<QKeyEvent*>(event));
    QCoreApplication::sendEvent(to, copy.get());
    return true;
  }
  // Claimed first, panel or not: a key the catcher got is no longer awaited.
  return orderKey(target, event) || routeKey(target, event);
}

bool FocusHandoff::isForTheField(const QWidget* target) const {
  const QWidget* w = target->window();
  const LauncherPanel* panel = host_.panelWindow();
  if (!panel) return false;
  return w == panel || w == catcher_.get() || waitingForPanel_ || (handingOver_ && host_.isPanelVisible());
}

bool FocusHandoff::orderKey(QWidget* target, QEvent* event) {
  if (!hotkeys_ || !catcher_) return false;
  const auto* k = static_cast<QKeyEvent*>(event);
  const auto time = static_cast<std::uint32_t>(k->timestamp());
  // Keys for another of our windows (the settings window) never wait, nor
  // lose their shortcuts: the order kept is the search field's.
  const bool waits =
      isForTheField(target) && (afterMark_ || !ordered_.empty() || hotkeys_->keysOnTheirWay(time));
  if (event->type() == QEvent::ShortcutOverride) {
    if (!waits) return false;
    event->accept();  // no shortcut fires; the press follows
    return true;
  }
  const bool press = event->type() == QEvent::KeyPress;
  switch (hotkeys_->claimCaughtKey(press, k->nativeScanCode(), time)) {
    case platform::CaughtKey::mark:
      // The hot key's callback comes a turn after its press has been read
      // (a scope key empties the field): the keys typed after it wait for
      // that turn.
      hotkeys_->deliverPending();
      afterMark_ = true;
      if (dispatcher_) {
        dispatcher_->post(lifetime_.guard([this] {
          afterMark_ = false;
          releaseOrderedKeys(false);
        }));
      } else {
        afterMark_ = false;
        releaseOrderedKeys(false);
      }
      return true;  // the hot key's own release is nobody's
    case platform::CaughtKey::caught: {
      if (ordered_.empty()) return false;
      // Before the keys that came straight, typed after it.
      const auto at = std::find_if(ordered_.begin(), ordered_.end(), [&](const Ordered& o) {
        return !o.caught && static_cast<std::int32_t>(static_cast<std::uint32_t>(o.key->timestamp()) - time) >= 0;
      });
      ordered_.insert(at, {QPointer<QWidget>(target), copyOf(*k), true});
      return true;
    }
    case platform::CaughtKey::none:
      if (!waits) return false;
      ordered_.push_back({QPointer<QWidget>(target), copyOf(*k), false});
      if (orderTimer_ && !orderTimer_->isActive())
        orderTimer_->start(keysOnTheirWayCap_, false, lifetime_.guard([this] {
          // Those typed before the last key that waits are given up.
          if (!ordered_.empty())
            hotkeys_->forgetKeysOnTheirWay(static_cast<std::uint32_t>(ordered_.back().key->timestamp()));
          releaseOrderedKeys(true);
        }));
      return true;
  }
  return false;
}

void FocusHandoff::releaseOrderedKeys(bool waitedLongEnough) {
  if (ordered_.empty() || (afterMark_ && !waitedLongEnough)) return;
  if (!waitedLongEnough) {
    // The last key that came straight waits for every key typed before it.
    const auto last = std::find_if(ordered_.rbegin(), ordered_.rend(), [](const Ordered& o) { return !o.caught; });
    if (last != ordered_.rend() && hotkeys_->keysOnTheirWay(static_cast<std::uint32_t>(last->key->timestamp())))
      return;
  }
  if (orderTimer_) orderTimer_->stop();
  auto keys = std::move(ordered_);
  ordered_.clear();
  // Each goes on as it would have on its arrival.
  for (auto& [target, key, caught] : keys)
    if (target && !routeKey(target, key.get())) QCoreApplication::sendEvent(target, key.get());
}

bool FocusHandoff::routeKey(QWidget* target, QEvent* event) {
  LauncherPanel* panel = host_.panelWindow();
  if (!panel || target->window() == panel) return false;
  const bool press = event->type() == QEvent::KeyPress, shortcut = event->type() == QEvent::ShortcutOverride;
  const auto* k = static_cast<QKeyEvent*>(event);
  // A hot key pressed before this key may still wait on its own connection,
  // and the panel it shows comes a turn later: keys typed after it wait for
  // the panel.
  if (!handingOver_ && !waitingForPanel_ && press && hotkeys_ && !host_.isPanelVisible()) {
    hotkeys_->deliverPending();
    const std::uint32_t trigger = hotkeys_->lastTriggerTime();
    if (trigger != seenTrigger_ && k->timestamp() >= trigger) {
      seenTrigger_ = trigger;
      waitingForPanel_ = true;
      // The panel did not come (another hot key): the keys go where they were headed.
      if (dispatcher_) dispatcher_->post(lifetime_.guard([this] { flushHeldKeys(); }));
    }
  }
  if (waitingForPanel_) {
    if (shortcut) {
      event->accept();
      return true;
    }
    held_.push_back({QPointer<QWidget>(target), copyOf(*k)});
    return true;
  }
  // What reaches the catcher while the panel is up is the panel's, even
  // after the hand-over.
  const bool caught = catcher_ && target->window() == catcher_.get();
  if ((!handingOver_ && !caught) || !host_.isPanelVisible()) return false;
  QWidget* field = host_.searchField();
  if (!field) return false;
  if (shortcut) {
    event->accept();  // no shortcut of that window fires; the press follows
    return true;
  }
  // The user typed for the panel: it asks again, still with the hot key's
  // time (a later one would outdo the user's own later choice).
  if (press) askForKeyboard();
  auto copy = copyOf(*k);
  QCoreApplication::sendEvent(field, copy.get());
  return true;
}

void FocusHandoff::askForKeyboard(bool showing) {
  const std::uint32_t w = panelWindowId();
  // Not brought up by a hot key (the tray, a second start), only the
  // showing asks.
  if (!focus_ || !focus_->isAvailable() || !w || (!showing && !byHotkey_)) return;
  if (userChoseElsewhere()) {
    hideUnlessPanelActive();
    return;
  }
  // The time of what brought the panel up, never a later one: a later
  // choice of the user's wins over it.
  const std::uint32_t time = showTime_;
  focus_->setUserTime(w, time);
  if (caughtAtShow_ && time) {
    // The catcher hands the keyboard to the panel itself, once the panel
    // is mapped: the display server orders the two focus changes by their
    // times, where a window manager would take the last request it read.
    LauncherPanel* panel = host_.panelWindow();
    if (panel->windowHandle() && panel->windowHandle()->isExposed()) focus_->focusOwnWindow(w, time);
    return;
  }
  focus_->activate(w, time);
}

void FocusHandoff::hideUnlessPanelActive(bool onlyForAnotherWindow) {
  if (!host_.panelWindow() || host_.isDraggingOut() || host_.isUserMovingOrResizing() || !host_.isPanelVisible() ||
      !dispatcher_)
    return;
  // Another window took the keyboard: the panel goes, as it does on Esc,
  // unless it went to the floating previewer the panel opened.
  // Decided a turn later, and only for the showing it belongs to.
  auto hideUnlessActive = lifetime_.guard([this, onlyForAnotherWindow, shown = showCount_] {
    LauncherPanel* p = host_.panelWindow();
    if (shown != showCount_ || !host_.isPanelVisible() || host_.isDraggingOut() || host_.isUserMovingOrResizing() ||
        host_.previewerKeepsPanelUp() || !p || p->isActiveWindow())
      return;
    if (onlyForAnotherWindow && !userChoseElsewhere()) return;
    // The window manager has not given the panel the keyboard yet: the
    // catcher still holds it, and what it gets is the panel's. (Our own
    // activation request can count the panel active a moment before the
    // window manager acts, and the catcher's focus event at the hot key's
    // release then counts it inactive again.) Asked again; the panel goes
    // only once the catcher too loses the keyboard, or another window
    // becomes active.
    if (catcher_ && catcher_->isActiveWindow() && !userChoseElsewhere()) {
      keptForCatcher_ = true;
      askForKeyboard();
      return;
    }
    host_.hidePanel();
  });
  dispatcher_->post(lifetime_.guard([this, hideUnlessActive] {
    // The hot key whose press gave the keyboard back toggles the panel:
    // its callback goes first (hidden here before it, the panel would
    // show again).
    if (hotkeys_) hotkeys_->deliverPending();
    dispatcher_->post(hideUnlessActive);
  }));
}

bool FocusHandoff::userChoseElsewhere() {
  if (choseElsewhere_ || !focus_ || !focus_->isAvailable()) return choseElsewhere_;
  const std::uint32_t panel = panelWindowId(), active = focus_->activeWindow();
  choseElsewhere_ = active && active != activeAtPress_ && active != panel;
  if (!choseElsewhere_ && caughtAtShow_) {
    // The window manager may give a window the keyboard a moment before it
    // names it active.
    const std::uint32_t has = focus_->inputFocus();
    choseElsewhere_ = has && has != panel && has != static_cast<std::uint32_t>(catcher_->winId());
  }
  return choseElsewhere_;
}

void FocusHandoff::flushHeldKeys() {
  if (!waitingForPanel_) return;
  waitingForPanel_ = false;
  auto held = std::move(held_);
  held_.clear();
  QWidget* field = host_.searchField();
  const bool panelUp = host_.isPanelVisible() && field;
  bool typed = false;
  for (auto& [target, key] : held) {
    // What the catcher was given is the panel's, whatever Qt thinks has focus.
    const bool caught = catcher_ && target == catcher_.get();
    if (panelUp && (handingOver_ || caught)) {
      typed = typed || key->type() == QEvent::KeyPress;
      QCoreApplication::sendEvent(field, key.get());
    } else if (target && !caught) {
      QCoreApplication::sendEvent(target, key.get());
    }
  }
  if (typed) askForKeyboard();
}

void FocusHandoff::panelWillHide() {
  // Where the keyboard goes back to, when it is one of our windows and the
  // panel or the catcher still has it (elsewhere the user has chosen).
  keysFollow_ = nullptr;
  if (handBack_ && previousWindow_ && host_.isPanelVisible() && focus_ && focus_->isAvailable()) {
    const std::uint32_t has = focus_->inputFocus();
    if (has && (has == panelWindowId() || (catcher_ && has == static_cast<std::uint32_t>(catcher_->winId())))) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != host_.panelWindow() && w != catcher_.get() &&
            static_cast<std::uint32_t>(w->internalWinId()) == previousWindow_)
          keysFollow_ = w;
    }
    // Keys typed from the hiding on: from our input in this turn that hid
    // it, else from the press of the hot key that did. A hot key newer than
    // the showing's hides it even beside input of this turn (held keys typed
    // after the summon key's second press): whichever came first.
    const std::uint32_t hotkey = host_.lastHotkeyTime();
    const bool hiddenByHotkey = hotkey && hotkey != seenHotkeyTime_;
    if (!inputNow_) hiddenAt_ = hotkey;
    else if (hiddenByHotkey && static_cast<std::int32_t>(hotkey - inputTime_) < 0) hiddenAt_ = hotkey;
    else hiddenAt_ = inputTime_;
    hotkeyAtHide_ = hotkeys_ ? hotkeys_->lastTriggerTime() : 0;
  }
  keptForCatcher_ = false;
  seenHotkeyTime_ = host_.lastHotkeyTime();
  // The keyboard, if still with the catcher, goes back where it was.
  if (hotkeys_) {
    hotkeys_->setHidingKeys({}, 0, 0);
    hotkeys_->releaseKeys();
  }
  endHandOver();
  panelWasActive_ = false;
  if (!host_.isPanelVisible()) return;
  // Only the keyboard counts: the window manager may still name the panel
  // active after a click elsewhere has taken the keyboard from it.
  if (focus_ && focus_->isAvailable() && panelWindowId()) panelWasActive_ = focus_->inputFocus() == panelWindowId();
  // Stamped with the time of the input that hides the panel, if one of ours
  // in this turn: a later choice of the user's wins over the hand-back.
  handBackTime_ = inputNow_ ? inputTime_ : 0;
}

void FocusHandoff::panelDidHide() {
  // Only when the panel had the keyboard: a click elsewhere already gave it away.
  if (handBack_ && panelWasActive_ && previousWindow_ && focus_ && focus_->isManaged(previousWindow_))
    focus_->activate(previousWindow_, handBackTime_);
  panelWasActive_ = false;
  if (hotkeys_ && !host_.isPanelVisible()) {
    // One of them pressed while another is down hides the panel that other
    // brings up (the summon key and the scope key of the scope it shows).
    hotkeys_->setHidingKeys(host_.hotkeysHidingPanel(), 0, 0);
    hotkeys_->setCatchFocus(true);
  }
  stopWaitingForThePanel();
}

void FocusHandoff::stopWaitingForThePanel() {
  if (!hotkeys_ || host_.isPanelVisible()) return;
  // The keys typed under the hot keys that brought the panel up were for
  // it: with it gone, none is waited for, and those that wait for them and
  // were the panel's go with it. A hot key pressed since (its callback yet
  // to run) brings it up again: its keys are still waited for.
  hotkeys_->forgetKeysOnTheirWay(host_.lastHotkeyTime());
  const LauncherPanel* panel = host_.panelWindow();
  std::erase_if(ordered_, [&](Ordered& o) {
    if (!o.target) return true;
    const bool panels = o.target->window() == panel || o.target->window() == catcher_.get();
    if (panels && followsTheHandBack(o.target, *o.key, false)) {
      o.target = keysFollow_->focusWidget() ? keysFollow_->focusWidget() : keysFollow_.data();
      return false;
    }
    return panels;
  });
  if (ordered_.empty() && orderTimer_) orderTimer_->stop();
  releaseOrderedKeys(false);
}

void FocusHandoff::noteInput(const QEvent* event) {
  if (!event->spontaneous()) return;
  inputTime_ = static_cast<std::uint32_t>(static_cast<const QInputEvent*>(event)->timestamp());
  // Only for what it sets off in this turn.
  if (inputNow_ || !dispatcher_) return;
  inputNow_ = true;
  dispatcher_->post(lifetime_.guard([this] { inputNow_ = false; }));
}

bool FocusHandoff::eventFilter(QObject* watched, QEvent* event) {
  LauncherPanel* panel = host_.panelWindow();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      noteInput(event);
      break;
    default:
      break;
  }
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
      if (auto* w = qobject_cast<QWidget*>(watched)) return takeKey(w, event);
      return false;
    case QEvent::MouseButtonPress:
      // A click is the user's own choice of where to type.
      if (handingOver_ && event->spontaneous()) {
        if (hotkeys_) hotkeys_->releaseKeys();
        endHandOver();
      }
      return false;
    case QEvent::WindowActivate:
      if (watched == panel) {
        endHandOver();
        keptForCatcher_ = false;
      }
      break;
    case QEvent::Expose:
      if (askWhenExposed_ && panel && watched == panel->windowHandle() && panel->windowHandle()->isExposed()) {
        askWhenExposed_ = false;
        askForKeyboard(true);
      }
      return false;
    default:
      break;
  }
  const bool catcher = catcher_ && watched == catcher_.get();
  if (watched != panel && !catcher) return false;
  // The panel loses the keyboard; or the catcher, holding it for the panel
  // (see hideUnlessPanelActive), loses it. The catcher losing it before the
  // panel had it may be the user's choice of another window.
  if (event->type() == QEvent::WindowDeactivate) hideUnlessPanelActive(catcher && !keptForCatcher_);
  return QObject::eventFilter(watched, event);
}

}  // namespace tessarin
