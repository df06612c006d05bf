#include "tessarin/launcher/launcher_actions.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <set>

#include "tessarin/launcher/action_panel_controller.h"
#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/launcher/preview_controller.h"
#include "tessarin/launcher/window_dock_controller.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/paths.h"
#include "tessarin/platform/platform.h"
#include "tessarin/base/app_info.h"
#include "tessarin/base/l10n.h"

namespace tessarin {

namespace {

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

}  // namespace

std::string destructiveConfirmationText(const std::string& title, bool english) {
  if (english) return "Press Enter again to confirm \"" + title + "\" (Esc to cancel)";
  return "再次按 Enter 确认「" + title + "」，Esc 取消";
}

bool isDestructiveCommand(const std::string& target) {
  static const std::set<std::string> kDestructive{"cmd:empty_trash", "cmd:restart", "cmd:shutdown",
                                                  "cmd:reset_frecency", "cmd:clear_clipboard"};
  return kDestructive.count(target) != 0;
}

bool keepsPanelOpen(const std::string& target) {
  static const std::set<std::string> kStay{"cmd:reload_apps",   "cmd:reindex_files",        "cmd:reset_frecency",
                                           "cmd:clear_clipboard", "cmd:toggle_mouse_reverse", "cmd:toggle_mouse_smooth"};
  return startsWith(target, "win:") || kStay.count(target) != 0;
}

std::optional<std::string> asciiInputSourceId(const std::vector<std::string>& enabled) {
  for (const auto& id : enabled)
    if (id == "xkb:us") return id;
  for (const auto& id : enabled)
    if (startsWith(id, "xkb:us:")) return id;
  return std::nullopt;
}

std::string folderPathQuery(const std::string& folder, const std::string& home) {
  std::string text = platform::tildePath(folder, home);
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

// ---- construction and wiring -----------------------------------------------------------

LauncherActions::LauncherActions(LauncherController& controller) : c_(controller) {
  platform::Platform& plat = c_.platform();
  ActionExecutor::Environment env;
  env.workspace = plat.workspace.get();
  env.clipboard = plat.clipboard.get();
  env.session = plat.session.get();
  env.switches = plat.switches.get();
  env.dispatcher = plat.dispatcher.get();
  env.applicationDirs = platform::applicationDirs(plat.paths);
  env.english = [l10n = &c_.l10n()] { return l10n->isEnglish(); };
  env.requests = &c_.requests();
  env.tabOwner = [&host = c_.host()](const std::string& url) { return host.browserTabOwner(url); };
  env.logger = c_.logger();
  executor_ = std::make_unique<ActionExecutor>(env);
  if (plat.dispatcher)
    paster_ = std::make_unique<AutoPaster>(
        AutoPaster::Deps{*plat.dispatcher, plat.input.get(), plat.focus.get(), plat.capabilities.get(),
                         [secure = plat.secureInput.get()] { return secure && secure->isSecureInputActive(); },
                         plat.clipboard.get()});

  const auto primary = plat.screens ? plat.screens->primaryScreen() : std::nullopt;
  const std::string ownEntry = platform::findDesktopFile("com.tessarin.app", env.applicationDirs);
  const double scale = primary ? primary->scale : 1.0;
  const QImage ownIcon = AppInfo::shared().appIcon().pixmap(QSize(56, 56)).toImage();
  if (plat.dispatcher) {
    icons_ = std::make_unique<IconPipeline>(makeDesktopIconSourceWithOwnIcon(ownEntry), *plat.dispatcher, scale, ownEntry,
                                           ownIcon);
    idleTrimTimer_ = plat.dispatcher->createTimer();
    layoutPersistTimer_ = plat.dispatcher->createTimer();
    iconRefreshTimer_ = plat.dispatcher->createTimer();
  }
}

LauncherActions::~LauncherActions() { lifetime_.end(); }

void LauncherActions::loadScreenPositions() {
  auto& defaults = c_.platform().defaults;
  if (!defaults) return;
  if (auto stored = launcher::decodeScreenPositions(defaults->value(launcher::kSavedTopLeftByScreenKey)))
    savedTopLeftByScreen = std::move(*stored);
}

void LauncherActions::saveScreenPositions() {
  auto& defaults = c_.platform().defaults;
  if (!defaults) return;
  defaults->setValue(launcher::kSavedTopLeftByScreenKey, launcher::encodeScreenPositions(savedTopLeftByScreen));
  defaults->sync();
}

// Requests of the executor go to the program through ShellRequests, which
// the executor was built with.
void LauncherActions::setupActionExecutor() {
  c_.onActivateHit = lifetime_.guard([this](int i) { activateHit(i); });
  if (c_.panel) {
    c_.panel->onUserResized = lifetime_.guard([this](bool rows, const Frame& f) { panelDidUserResize(rows, f); });
    c_.panel->installEventFilter(this);
    if (c_.visualView) c_.visualView->onUserMoved = lifetime_.guard([this] { panelDidMove(); });
    // Without a compositor the rounded corners are cut by the window's shape.
    auto& focus = c_.platform().focus;
    if (focus && focus->isAvailable()) {
      c_.panel->setWindowShaped(!focus->isCompositing());
      focus->setCompositingObserver(lifetime_.guard([this](bool compositing) {
        if (c_.panel) c_.panel->setWindowShaped(!compositing);
      }));
    }
  }
  if (icons_) {
    // Rows draw what the pipeline has now; a finished load refreshes them.
    IconPipeline* pipeline = icons_.get();
    c_.icons = [this, pipeline, refresh = lifetime_.guard([this](const QImage&) { scheduleIconRefresh(); })](
                   const SearchHit& h) -> launcher::RowIcon {
      if (const auto* s = h.iconKey.getIf<IconKey::SfSymbol>()) return {QString::fromStdString(s->name), {}};
      auto cached = pipeline->cachedIcon(h.iconKey, h.isDatalessIcloud);
      if (cached.needsLoad) pipeline->loadIcon(h.iconKey, h.isDatalessIcloud, refresh);
      return {{}, QIcon(QPixmap::fromImage(cached.image))};
    };
  }
}

void LauncherActions::scheduleIconRefresh() {
  if (!iconRefreshTimer_ || iconRefreshTimer_->isActive()) return;
  // Several loads finishing together refresh the rows once.
  iconRefreshTimer_->start(40, false, lifetime_.guard([this] {
    if (!c_.isPanelVisible()) return;
    c_.reloadTable();
    c_.syncSelection(c_.selectedRow, false);
  }));
}

// ---- screens ------------------------------------------------------------------------------

double LauncherActions::primaryHeight() const {
  auto& screens = c_.platform().screens;
  if (!screens) return 0;
  auto p = screens->primaryScreen();
  return p ? p->frame.height() : 0;
}

std::vector<launcher::ScreenGeometry> LauncherActions::screens() const {
  std::vector<launcher::ScreenGeometry> out;
  auto& screens = c_.platform().screens;
  if (!screens) return out;
  const double ph = primaryHeight();
  for (const auto& s : screens->screens()) {
    const QRectF f = platform::toBottomLeft(QRectF(s.frame), ph);
    const QRectF v = platform::toBottomLeft(QRectF(s.visibleFrame), ph);
    out.push_back({s.displayId, {f.x(), f.y(), f.width(), f.height()}, {v.x(), v.y(), v.width(), v.height()}});
  }
  return out;
}

std::optional<launcher::ScreenGeometry> LauncherActions::panelScreen() const {
  if (!c_.panel) return std::nullopt;
  const QRectF g = platform::toBottomLeft(QRectF(c_.panel->geometry()), primaryHeight());
  const auto list = screens();
  for (const auto& s : list) {
    const QPointF centre = g.center();
    if (centre.x() >= s.frame.x && centre.x() < s.frame.maxX() && centre.y() >= s.frame.y && centre.y() < s.frame.maxY())
      return s;
  }
  return std::nullopt;
}

void LauncherActions::placePanel(double w, double h) {
  auto& screensFacility = c_.platform().screens;
  if (!c_.panel || !screensFacility) return;
  const auto list = screens();
  const QPoint cursor = screensFacility->cursorPosition();
  const double ph = primaryHeight();
  std::optional<std::uint32_t> mainNumber;
  if (auto p = screensFacility->primaryScreen()) mainNumber = p->displayId;
  auto screen = launcher::screenUnderMouse(list, cursor.x(), ph - cursor.y(), mainNumber);
  if (!screen) return;
  const Frame f = launcher::panelFrameOnScreen(*screen, savedTopLeftByScreen, w, h);
  const QRectF tl = platform::toTopLeft(QRectF(f.x, f.y, f.w, f.h), ph);
  screensFacility->placeWindow(c_.panel.get(), tl.toRect());
  c_.layoutPanelContent(w, h);
}

// ---- showing and hiding ----------------------------------------------------------------------

std::uint32_t LauncherActions::panelWindow() const {
  if (!c_.panel) return 0;
  return static_cast<std::uint32_t>(c_.panel->winId());
}

void LauncherActions::panelWillShow() {
  ++showCount_;
  if (idleTrimTimer_) idleTrimTimer_->stop();
  auto& focus = c_.platform().focus;
  if (!focus || !focus->isAvailable()) return;
  const std::uint32_t active = focus->activeWindow();
  // Showing again while visible keeps the window we came from.
  if (active && active != panelWindow()) previousActiveWindow = active;
  if (const std::uint32_t w = panelWindow()) focus->setUserTime(w, c_.host().lastHotkeyTime());
}

void LauncherActions::selectAsciiInputSource() {
  auto& sources = c_.platform().inputSources;
  if (!sources || !sources->isAvailable()) return;
  if (auto id = asciiInputSourceId(sources->enabledSourceIds())) sources->select(*id);
}

void LauncherActions::stopFade() {
  if (fade_) {
    fade_->stop();
    delete fade_.data();
  }
}

void LauncherActions::fadeInPanel() {
  if (!c_.panel) return;
  stopFade();
  auto& focus = c_.platform().focus;
  // Opacity only shows through a compositor; without one a fade would be an
  // invisible delay.
  const bool composited = focus && focus->isAvailable() && focus->isCompositing();
  c_.panel->setWindowOpacity(composited ? 0 : 1);
  c_.panel->show();
  c_.panel->raise();
  c_.panel->activateWindow();
  panelDidShow();
  if (!composited) return;
  fade_ = new QPropertyAnimation(c_.panel.get(), "windowOpacity", c_.panel.get());
  fade_->setDuration(85);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  QEasingCurve easeOut(QEasingCurve::BezierSpline);
  easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  fade_->setEasingCurve(easeOut);
  fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void LauncherActions::panelDidShow() {
  auto& focus = c_.platform().focus;
  if (!focus || !focus->isAvailable()) return;
  // The key press's own time: a window manager refuses focus requests older
  // than the user's last action elsewhere.
  if (const std::uint32_t w = panelWindow()) focus->activate(w, c_.host().lastHotkeyTime());
}

void LauncherActions::panelWillHide() {
  if (icons_) icons_->cancelAllLoads();
  auto& focus = c_.platform().focus;
  panelWasActive_ = false;
  if (!c_.isPanelVisible()) return;
  if (focus && focus->isAvailable() && panelWindow()) panelWasActive_ = focus->activeWindow() == panelWindow();
}

void LauncherActions::panelDidHide() {
  if (idleTrimTimer_ && icons_)
    idleTrimTimer_->start(60'000, false, lifetime_.guard([this] { icons_->purgeInstanceCache(); }));
  auto& focus = c_.platform().focus;
  // Only when the panel had the keyboard: a click elsewhere already gave it away.
  if (panelWasActive_ && previousActiveWindow && focus && focus->isManaged(previousActiveWindow))
    focus->activate(previousActiveWindow, 0);
  panelWasActive_ = false;
}

bool LauncherActions::eventFilter(QObject* watched, QEvent* event) {
  auto& dispatcher = c_.platform().dispatcher;
  if (c_.panel && watched == c_.panel.get() && event->type() == QEvent::WindowDeactivate && !c_.isDraggingOut &&
      !isUserMovingOrResizing() && c_.isPanelVisible() && dispatcher) {
    // Another window took the keyboard: the panel goes, as it does on Esc,
    // unless it went to the floating previewer the panel opened.
    // Decided a turn later, and only for the showing it belongs to.
    dispatcher->post(lifetime_.guard([this, shown = showCount_] {
      if (shown == showCount_ && c_.isPanelVisible() && !c_.isDraggingOut && !isUserMovingOrResizing() &&
          !c_.previews->keepsPanelUp() && !c_.panel->isActiveWindow())
        c_.hidePanel();
    }));
  }
  return QObject::eventFilter(watched, event);
}

// The user's own move or resize of the panel never hides it, whatever focus
// the window system reports meanwhile.
bool LauncherActions::isUserMovingOrResizing() const {
  return c_.panel && (c_.panel->isInteractiveResizing || (c_.visualView && c_.visualView->isMoving()));
}

// ---- hits -------------------------------------------------------------------------------

void LauncherActions::record(const SearchHit& hit) {
  auto engine = c_.engine().get();
  if (!engine) return;
  try {
    engine->recordSelection(c_.searchText(), hit.id, c_.currentScope);
  } catch (const std::exception& e) {
    c_.logger().error(std::string("Recording a selection failed: ") + e.what());
  }
}

bool LauncherActions::execute(const std::string& actionId, const SearchHit& hit) {
  return executor_->execute(actionId, hit.primaryTarget);
}
void LauncherActions::activateHit(int i) {
  if (i < 0 || i >= int(c_.currentHits.size())) return;
  const SearchHit h = c_.currentHits[static_cast<std::size_t>(i)];
  switch (h.kind) {
    // An action that failed leaves the panel up, so the footer can say why.
    case HitKind::app:
    case HitKind::file:
    case HitKind::directory:
      record(h);
      if (execute("act:open", h)) c_.hidePanel();
      break;
    case HitKind::settingsPane:
    case HitKind::browserBookmark:
    case HitKind::webBang:
      record(h);
      if (execute("act:open_url", h)) c_.hidePanel();
      break;
    case HitKind::browserTab:
      record(h);
      if (execute("act:activate_browser_tab", h)) c_.hidePanel();
      break;
    case HitKind::shortcut:
      record(h);
      if (execute("act:run_shortcut", h)) c_.hidePanel();
      break;
    case HitKind::ideProject:
      record(h);
      if (execute("act:open_workspace", h)) c_.hidePanel();
      break;
    case HitKind::calculator:
      if (execute("act:copy_text", h)) c_.hidePanel();
      break;
    case HitKind::contentMatch:
      if (execute("act:open_content_line", h)) c_.hidePanel();
      break;
    case HitKind::openWindow:
      c_.hidePanel(), execute("act:focus_window", h);
      break;
    case HitKind::fallbackToFile:
      if (c_.currentScope == SearchScope::default_) c_.switchScope(SearchScope::file, true);
      break;
    case HitKind::clipboardItem:
      copyHit(h);
      break;
    case HitKind::snippet:
      record(h), copyHit(h);
      break;
    case HitKind::systemCommand: {
      if (isDestructiveCommand(h.primaryTarget) && c_.pendingDestructiveHitId != h.id) {
        c_.pendingDestructiveHitId = h.id;
        c_.showFooterMessage(destructiveConfirmationText(h.title, c_.english()));
        return;
      }
      c_.pendingDestructiveHitId.reset();
      record(h);
      if (execute("act:run_command", h) && !keepsPanelOpen(h.primaryTarget)) c_.hidePanel();
      break;
    }
  }
}

void LauncherActions::pushBrowserEntries() {
  // The query runs again once the entries are in, while the scope still shows.
  c_.host().refreshBrowserEntries(lifetime_.guard([this] {
    if (c_.currentScope == SearchScope::browser) c_.runQuery(c_.searchText());
  }));
}

void LauncherActions::pushWorkspaces() {
  c_.host().refreshWorkspaces(lifetime_.guard([this] {
    if (c_.currentScope == SearchScope::workspace) c_.runQuery(c_.searchText());
  }));
}

void LauncherActions::pushWindows() {
  c_.host().refreshWindows(lifetime_.guard([this] {
    if (c_.currentScope == SearchScope::window) c_.runQuery(c_.searchText());
  }));
}

void LauncherActions::copyHit(const SearchHit& h, bool invertAutoPaste) {
  const UserPreferences* prefs = c_.preferences();
  const bool autoPaste = (prefs && prefs->autoPasteEnabled) != invertAutoPaste;
  const bool en = c_.english();
  const std::string pressToPaste =
      en ? "Copied to Clipboard (Press Ctrl+V to paste)" : "已复制到剪贴板（按 Ctrl+V 粘贴）";
  if (launcher::isClipboardImage(h)) {
    // The image reaches the clipboard after its file is read: the paste
    // waits for that write, or it would paste what was there before.
    const bool pasteNow = autoPaste && paster_ && paster_->canPaste();
    c_.hidePanel();
    if (!autoPaste) showFloatingToast(en ? "Copied to Clipboard" : "已复制到剪贴板");
    else if (!pasteNow) showFloatingToast(pressToPaste);
    executor_->copyImage(*launcher::hitFile(h), lifetime_.guard([this, pasteNow, pressToPaste](bool written) {
      if (written && pasteNow && !performAutoPaste(0, pressToPaste)) showFloatingToast(pressToPaste);
    }));
    return;
  }
  int caretSteps = 0;
  if (h.kind == HitKind::snippet) {
    auto& clipboard = c_.platform().clipboard;
    // Reading the clipboard waits on its owner: only for a snippet that uses it.
    const bool wantsClip = h.primaryTarget.find("{clipboard}") != std::string::npos;
    const std::string clip = clipboard && wantsClip ? clipboard->text().value_or("") : "";
    // Unexpanded when the engine cannot expand it: the user still gets the text.
    ExpandedSnippet expanded(h.primaryTarget, 0);
    if (auto engine = c_.engine().get()) {
      try {
        expanded = engine->expandSnippetWithCursor(h.primaryTarget, clip);
      } catch (const std::exception& e) {
        c_.logger().error(std::string("Expanding a snippet failed: ") + e.what());
      }
    }
    if (clipboard) clipboard->setText(expanded.text);
    c_.requests().pasteboardWrittenBySelf();
    caretSteps = static_cast<int>(expanded.cursorBackSteps);
  } else {
    executor_->execute("act:copy_text", h.primaryTarget);
  }
  c_.hidePanel();
  if (!autoPaste) showFloatingToast(en ? "Copied to Clipboard" : "已复制到剪贴板");
  else if (!performAutoPaste(caretSteps, pressToPaste))
    showFloatingToast(pressToPaste);
}

void LauncherActions::pastePlainText() {
  c_.hidePanel();
  const std::string text =
      c_.english() ? "Plain text copied (Press Ctrl+V to paste)" : "已复制纯文本（按 Ctrl+V 粘贴）";
  if (!performAutoPaste(0, text)) showFloatingToast(text);
}

bool LauncherActions::isOwnWindow(std::uint32_t window) const {
  if (!window) return false;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->handle() && static_cast<std::uint32_t>(w->winId()) == window) return true;
  return false;
}

bool LauncherActions::performAutoPaste(int caretSteps, const std::string& fallbackText) {
  if (!paster_) return false;
  return paster_->paste(previousActiveWindow, isOwnWindow(previousActiveWindow), AutoPaster::kRequestedDelayMs,
                        caretSteps, lifetime_.guard([this, fallbackText] { showFloatingToast(fallbackText); }));
}

void LauncherActions::showFloatingToast(const std::string& text) { c_.requests().toast(text); }

void LauncherActions::alternateActivate(int i) {
  if (i < 0 || i >= int(c_.currentHits.size())) return;
  const SearchHit h = c_.currentHits[static_cast<std::size_t>(i)];
  if (h.kind == HitKind::clipboardItem) {
    copyHit(h, true);
  } else if (h.kind == HitKind::snippet) {
    record(h);
    copyHit(h, true);
  } else {
    activateHit(i);
  }
}

void LauncherActions::tabComplete(int i) {
  if (i < 0 || i >= int(c_.currentHits.size())) return;
  const SearchHit h = c_.currentHits[static_cast<std::size_t>(i)];
  switch (h.kind) {
    case HitKind::directory:
      c_.switchScope(SearchScope::path, false, folderPathQuery(h.primaryTarget, c_.platform().paths.home));
      break;
    case HitKind::fallbackToFile:
      if (c_.currentScope == SearchScope::default_) c_.switchScope(SearchScope::file, true);
      break;
    case HitKind::calculator:
      executor_->execute("act:fill_query", h.primaryTarget);
      break;
    default:
      break;
  }
}

void LauncherActions::revealHit(int i) {
  if (i < 0 || i >= int(c_.currentHits.size())) return;
  const SearchHit& h = c_.currentHits[static_cast<std::size_t>(i)];
  auto file = launcher::hitFile(h);
  if (!file) return;
  if (executor_->execute("act:reveal_finder", *file)) c_.hidePanel();
}

bool LauncherActions::handleKeyAction(const SearchTextView::KeyAction& a) {
  using Kind = SearchTextView::KeyAction::Kind;
  const SearchHit* sel = c_.selectedHit();
  switch (a.kind) {
    case Kind::secondaryEnterPressed:
      revealHit(c_.selectedRow);
      return true;
    case Kind::plainTextEnterPressed:
      if (!sel) return true;
      if (sel->kind == HitKind::clipboardItem && !launcher::isClipboardImage(*sel))
        executor_->execute("act:paste_plain_text", sel->primaryTarget);
      else
        activateHit(c_.selectedRow);
      return true;
    case Kind::copyPrimary:
      if (sel) executor_->execute("act:copy_text", sel->primaryTarget);
      return true;
    case Kind::alternateEnterPressed:
      alternateActivate(c_.selectedRow);
      return true;
    case Kind::tabPressed:
      tabComplete(c_.selectedRow);
      return true;
    case Kind::resetPanelLayout:
      resetPanelLayout();
      return true;
    case Kind::cycleWindowLayout:
      c_.dock->toggleMode(c_.platform().defaults.get());
      return true;
    case Kind::minimizeSelectedWindow:
      // The window hits' action list shows Ctrl+M for this.
      if (sel && sel->kind == HitKind::openWindow) executor_->execute("act:minimize_window", sel->primaryTarget);
      return true;
    case Kind::openPreferences:
      c_.hidePanel();
      c_.host().openPreferences();
      return true;
    default:
      return false;
  }
}

// ---- geometry ------------------------------------------------------------------------------

void LauncherActions::panelDidUserResize(bool rowsChanged, const Frame& f) {
  const auto outcome = launcher::userResizeOutcome(f.w, f.h, rowsChanged, !c_.currentHits.empty(),
                                                   c_.previews->splitPreviewEnabled(),
                                                   launcher::isFdaBannerDue(c_.panelState()), c_.diagnosticsEnabled,
                                                   c_.rowHeight);
  c_.userPreferredWidth = outcome.preferredWidth;
  if (outcome.maxVisibleRows) c_.maxVisibleRows = *outcome.maxVisibleRows;
  if (auto s = panelScreen()) savedTopLeftByScreen[s->number] = {f.x, f.y + f.h};
  c_.layoutPanelContent(f.w, f.h);
  schedulePanelLayoutPersist();
}

void LauncherActions::panelDidMove() {
  if (c_.isProgrammaticResize || !c_.isPanelVisible()) return;
  auto s = panelScreen();
  if (!s) return;
  const QRectF g = platform::toBottomLeft(QRectF(c_.panel->geometry()), primaryHeight());
  savedTopLeftByScreen[s->number] = {g.x(), g.y() + g.height()};
  saveScreenPositions();
}

void LauncherActions::schedulePanelLayoutPersist() {
  if (!layoutPersistTimer_) return;
  layoutPersistTimer_->start(450, false, lifetime_.guard([this] {
    // A failed save keeps the values in memory; the next change saves them again.
    c_.host().savePanelLayout(launcher::persistedPanelWidth(c_.userPreferredWidth),
                              launcher::persistedPanelRows(c_.maxVisibleRows));
    saveScreenPositions();
  }));
}

void LauncherActions::resetPanelLayout() {
  savedTopLeftByScreen.clear();
  if (auto& defaults = c_.platform().defaults) {
    defaults->remove(launcher::kSavedTopLeftByScreenKey);
    defaults->sync();
  }
  c_.userPreferredWidth = 680;
  c_.maxVisibleRows = 9;
  c_.host().savePanelLayout(680, 9);
  if (!c_.isPanelVisible()) return;
  c_.isProgrammaticResize = true;
  placePanel(c_.contentWidth(), c_.panelHeight());
  c_.isProgrammaticResize = false;
  c_.showFooterMessage(c_.english() ? "Panel layout reset" : "已重置面板位置与尺寸");
}

}  // namespace tessarin
