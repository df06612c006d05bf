#include "tessarin/launcher/launcher_actions.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <set>

#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/shell/app_delegate.h"
#include "tessarin/shell/app_info.h"
#include "tessarin/shell/l10n.h"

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

std::optional<std::string> revealTarget(const SearchHit& h) {
  const std::string& t = h.primaryTarget;
  switch (h.kind) {
    case HitKind::app:
    case HitKind::file:
    case HitKind::directory:
      return t;
    case HitKind::clipboardItem:
      if (startsWith(t, "img:")) return t.substr(4);
      return std::nullopt;
    case HitKind::contentMatch: {
      const auto colon = t.rfind(':');
      if (colon == std::string::npos || colon == 0) return t;
      return t.substr(0, colon);
    }
    case HitKind::ideProject: {
      const auto bar = t.find('|');
      if (bar == std::string::npos) return t;
      const std::string rest = t.substr(bar + 1);
      if (!rest.empty()) return rest;
      if (bar == 0) return std::nullopt;  // no path on either side
      return t.substr(0, bar);
    }
    default:
      return std::nullopt;
  }
}

// ---- construction and wiring -----------------------------------------------------------

LauncherActions::LauncherActions(LauncherController& controller, AppDelegate& delegate) : c_(controller), d_(delegate) {
  auto* plat = d_.environment().platform;
  ActionExecutor::Environment env;
  if (plat) {
    env.workspace = plat->workspace.get();
    env.clipboard = plat->clipboard.get();
    env.session = plat->session.get();
    env.dispatcher = plat->dispatcher.get();
    env.applicationDirs = platform::applicationDirs(plat->paths);
  }
  L10n* l10n = &d_.l10n();
  env.english = [l10n] { return l10n->isEnglish(); };
  executor_ = std::make_unique<ActionExecutor>(env);

  const QScreen* screen = QGuiApplication::primaryScreen();
  const std::string ownEntry = platform::findDesktopFile("com.tessarin.app", env.applicationDirs);
  const double scale = screen ? screen->devicePixelRatio() : 1.0;
  const QImage ownIcon = AppInfo::shared().appIcon().pixmap(QSize(56, 56)).toImage();
  if (plat && plat->dispatcher)
    icons_ = std::make_unique<IconPipeline>(makeDesktopIconSource(), *plat->dispatcher, scale, ownEntry, ownIcon);
  if (plat && plat->dispatcher) {
    idleTrimTimer_ = plat->dispatcher->createTimer();
    layoutPersistTimer_ = plat->dispatcher->createTimer();
    iconRefreshTimer_ = plat->dispatcher->createTimer();
  }
}

LauncherActions::~LauncherActions() { alive_.reset(); }

void LauncherActions::loadScreenPositions() {
  auto* plat = d_.environment().platform;
  if (!plat || !plat->defaults) return;
  if (auto stored = launcher::decodeScreenPositions(plat->defaults->value(launcher::kSavedTopLeftByScreenKey)))
    savedTopLeftByScreen = std::move(*stored);
}

void LauncherActions::saveScreenPositions() {
  auto* plat = d_.environment().platform;
  if (!plat || !plat->defaults) return;
  plat->defaults->setValue(launcher::kSavedTopLeftByScreenKey, launcher::encodeScreenPositions(savedTopLeftByScreen));
  plat->defaults->sync();
}

void LauncherActions::setupActionExecutor() {
  std::weak_ptr<int> alive = alive_;
  auto& ex = *executor_;
  ex.onToast = [this, alive](const std::string& text) {
    if (alive.lock()) c_.showFooterMessage(text);
  };
  ex.onFillQueryRequested = [this, alive](const std::string& text) {
    if (alive.lock()) c_.switchScope(d_.currentScope, false, text);
  };
  ex.onPasteboardWrittenBySelf = [this, alive] {
    if (!alive.lock()) return;
    auto* plat = d_.environment().platform;
    if (d_.clipboardMonitor && plat && plat->clipboard)
      d_.clipboardMonitor->lastChangeCount = plat->clipboard->changeCount();
  };
  ex.onReloadAppsRequested = [this, alive] {
    if (alive.lock()) d_.sources().rescanSources();
  };

  c_.onActivateHit = [this, alive](int i) {
    if (alive.lock()) activateHit(i);
  };
  if (c_.panel) {
    c_.panel->onUserResized = [this, alive](bool rows, const Frame& f) {
      if (alive.lock()) panelDidUserResize(rows, f);
    };
    c_.panel->installEventFilter(this);
    if (c_.visualView)
      c_.visualView->onUserMoved = [this, alive] {
        if (alive.lock()) panelDidMove();
      };
    // Without a compositor the rounded corners are cut by the window's shape.
    auto* plat = d_.environment().platform;
    if (plat && plat->focus && plat->focus->isAvailable()) {
      c_.panel->setWindowShaped(!plat->focus->isCompositing());
      plat->focus->setCompositingObserver([this, alive](bool compositing) {
        if (alive.lock() && c_.panel) c_.panel->setWindowShaped(!compositing);
      });
    }
  }
  if (icons_) {
    // Rows draw what the pipeline has now; a finished load refreshes them.
    IconPipeline* pipeline = icons_.get();
    c_.icons = [this, pipeline, alive](const SearchHit& h) -> launcher::RowIcon {
      if (const auto* s = h.iconKey.getIf<IconKey::SfSymbol>()) return {QString::fromStdString(s->name), {}};
      auto cached = pipeline->cachedIcon(h.iconKey, h.isDatalessIcloud);
      if (cached.needsLoad)
        pipeline->loadIcon(h.iconKey, h.isDatalessIcloud, [this, alive](const QImage&) {
          if (alive.lock()) scheduleIconRefresh();
        });
      return {{}, QIcon(QPixmap::fromImage(cached.image))};
    };
  }
}

void LauncherActions::scheduleIconRefresh() {
  if (!iconRefreshTimer_ || iconRefreshTimer_->isActive()) return;
  std::weak_ptr<int> alive = alive_;
  // Several loads finishing together refresh the rows once.
  iconRefreshTimer_->start(40, false, [this, alive] {
    if (!alive.lock() || !c_.isPanelVisible()) return;
    c_.reloadTable();
    c_.syncSelection(c_.selectedRow, false);
  });
}

// ---- screens ------------------------------------------------------------------------------

double LauncherActions::primaryHeight() const {
  auto* plat = d_.environment().platform;
  if (!plat || !plat->screens) return 0;
  auto p = plat->screens->primaryScreen();
  return p ? p->frame.height() : 0;
}

std::vector<launcher::ScreenGeometry> LauncherActions::screens() const {
  std::vector<launcher::ScreenGeometry> out;
  auto* plat = d_.environment().platform;
  if (!plat || !plat->screens) return out;
  const double ph = primaryHeight();
  for (const auto& s : plat->screens->screens()) {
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
  auto* plat = d_.environment().platform;
  if (!c_.panel || !plat || !plat->screens) return;
  const auto list = screens();
  const QPoint cursor = plat->screens->cursorPosition();
  const double ph = primaryHeight();
  std::optional<std::uint32_t> mainNumber;
  if (auto p = plat->screens->primaryScreen()) mainNumber = p->displayId;
  auto screen = launcher::screenUnderMouse(list, cursor.x(), ph - cursor.y(), mainNumber);
  if (!screen) return;
  const Frame f = launcher::panelFrameOnScreen(*screen, savedTopLeftByScreen, w, h);
  const QRectF tl = platform::toTopLeft(QRectF(f.x, f.y, f.w, f.h), ph);
  plat->screens->placeWindow(c_.panel.get(), tl.toRect());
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
  auto* plat = d_.environment().platform;
  if (!plat || !plat->focus || !plat->focus->isAvailable()) return;
  const std::uint32_t active = plat->focus->activeWindow();
  // Showing again while visible keeps the window we came from.
  if (active && active != panelWindow()) previousActiveWindow = active;
  const std::uint32_t time = d_.hotkeyManager ? d_.hotkeyManager->lastTriggerTime() : 0;
  if (const std::uint32_t w = panelWindow()) plat->focus->setUserTime(w, time);
}

void LauncherActions::rearmCompanions() {
  if (!d_.userPrefs) return;
  const UserPreferences& p = *d_.userPrefs;
  auto* plat = d_.environment().platform;
  const bool trusted = plat && plat->capabilities && plat->capabilities->trustedForInput();
  if (p.windowSwitcherEnabled && d_.windowSwitcherTap && !d_.windowSwitcherTap->isInstalled() && trusted)
    d_.windowSwitcher().applyWindowSwitcherSettings();
  else
    d_.statusMenu().refreshSwitcherMenu();
  const bool mouseWanted = p.mouseReverseScrollEnabled || p.mouseReverseHorizontalEnabled || p.mouseSmoothScrollEnabled;
  if (trusted && mouseWanted && d_.mouseScrollController && !d_.mouseScrollController->tapInstalled())
    d_.settings().applyMouseScrollSettings();
  else
    d_.statusMenu().refreshMouseMenu();
}

void LauncherActions::selectAsciiInputSource() {
  auto* plat = d_.environment().platform;
  if (!plat || !plat->inputSources || !plat->inputSources->isAvailable()) return;
  if (auto id = asciiInputSourceId(plat->inputSources->enabledSourceIds())) plat->inputSources->select(*id);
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
  auto* plat = d_.environment().platform;
  // Opacity only shows through a compositor; without one a fade would be an
  // invisible delay.
  const bool composited = plat && plat->focus && plat->focus->isAvailable() && plat->focus->isCompositing();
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
  auto* plat = d_.environment().platform;
  if (!plat || !plat->focus || !plat->focus->isAvailable()) return;
  // The key press's own time: a window manager refuses focus requests older
  // than the user's last action elsewhere.
  const std::uint32_t time = d_.hotkeyManager ? d_.hotkeyManager->lastTriggerTime() : 0;
  if (const std::uint32_t w = panelWindow()) plat->focus->activate(w, time);
}

void LauncherActions::panelWillHide() {
  if (icons_) icons_->cancelAllLoads();
  auto* plat = d_.environment().platform;
  panelWasActive_ = false;
  if (!c_.isPanelVisible()) return;
  if (plat && plat->focus && plat->focus->isAvailable() && panelWindow())
    panelWasActive_ = plat->focus->activeWindow() == panelWindow();
}

void LauncherActions::panelDidHide() {
  std::weak_ptr<int> alive = alive_;
  if (idleTrimTimer_ && icons_)
    idleTrimTimer_->start(60'000, false, [this, alive] {
      if (alive.lock()) icons_->purgeInstanceCache();
    });
  auto* plat = d_.environment().platform;
  // Only when the panel had the keyboard: a click elsewhere already gave it away.
  if (panelWasActive_ && previousActiveWindow && plat && plat->focus && plat->focus->isManaged(previousActiveWindow))
    plat->focus->activate(previousActiveWindow, 0);
  panelWasActive_ = false;
}

bool LauncherActions::eventFilter(QObject* watched, QEvent* event) {
  if (c_.panel && watched == c_.panel.get() && event->type() == QEvent::WindowDeactivate && !c_.isDraggingOut &&
      !isUserMovingOrResizing() && c_.isPanelVisible()) {
    // Another window took the keyboard: the panel goes, as it does on Esc.
    std::weak_ptr<int> alive = alive_;
    auto* plat = d_.environment().platform;
    // Decided a turn later, and only for the showing it belongs to.
    if (plat && plat->dispatcher)
      plat->dispatcher->post([this, alive, shown = showCount_] {
        if (alive.lock() && shown == showCount_ && c_.isPanelVisible() && !c_.isDraggingOut &&
            !isUserMovingOrResizing() && !c_.panel->isActiveWindow())
          c_.hidePanel();
      });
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
  if (!d_.engine) return;
  try {
    d_.engine->recordSelection(c_.searchText(), hit.id, d_.currentScope);
  } catch (const std::exception& e) {
    uiLogger().error(std::string("Recording a selection failed: ") + e.what());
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
      if (d_.currentScope == SearchScope::default_) c_.switchScope(SearchScope::file, true);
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
  BrowserScanner* scanner = d_.browserScanner.get();
  auto* plat = d_.environment().platform;
  if (!scanner || !d_.engine || !plat || !plat->dispatcher) return;
  std::weak_ptr<int> alive = alive_;
  std::shared_ptr<SearchEngineProtocol> engine = d_.engine;
  platform::MainDispatcher* main = plat->dispatcher.get();
  auto done = [this, alive, engine, main](std::vector<BrowserEntryRecord> entries) {
    if (!alive.lock()) return;
    engine->syncBrowserEntries(entries);
    main->post([this, alive] {
      if (alive.lock() && d_.currentScope == SearchScope::browser) d_.runQuery(c_.searchText());
    });
  };
  // Bookmarks first, then the open tabs added to them.
  scanner->scan(d_.hasFullDiskAccess, [alive, scanner, done](std::vector<BrowserEntryRecord> bookmarks) {
    if (alive.lock()) scanner->scanOpenTabs(std::move(bookmarks), done);
  });
}

void LauncherActions::pushWorkspaces() {
  auto* plat = d_.environment().platform;
  if (!d_.workspaceScanner || !d_.engine || !plat || !plat->dispatcher) return;
  std::weak_ptr<int> alive = alive_;
  std::shared_ptr<SearchEngineProtocol> engine = d_.engine;
  platform::MainDispatcher* main = plat->dispatcher.get();
  d_.workspaceScanner->scan([this, alive, engine, main](std::vector<WorkspaceRecord> list) {
    if (!alive.lock()) return;
    engine->syncWorkspaces(list);
    main->post([this, alive] {
      if (alive.lock() && d_.currentScope == SearchScope::workspace) d_.runQuery(c_.searchText());
    });
  });
}

void LauncherActions::copyHit(const SearchHit& h) {
  if (h.kind == HitKind::clipboardItem && startsWith(h.primaryTarget, "img:")) {
    executor_->execute("act:copy_image", h.primaryTarget.substr(4));
  } else if (h.kind == HitKind::snippet && d_.engine) {
    std::string text = h.primaryTarget;
    auto* plat = d_.environment().platform;
    const std::string clip = plat && plat->clipboard ? plat->clipboard->text().value_or("") : "";
    try {
      text = d_.engine->expandSnippetText(h.primaryTarget, clip);
    } catch (const std::exception&) {
    }
    executor_->execute("act:copy_text", text);
  } else {
    executor_->execute("act:copy_text", h.primaryTarget);
  }
  c_.hidePanel();
}

void LauncherActions::revealHit(int i) {
  if (i < 0 || i >= int(c_.currentHits.size())) return;
  const SearchHit& h = c_.currentHits[static_cast<std::size_t>(i)];
  auto file = revealTarget(h);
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
      if (sel->kind == HitKind::clipboardItem && !startsWith(sel->primaryTarget, "img:"))
        executor_->execute("act:paste_plain_text", sel->primaryTarget);
      else
        activateHit(c_.selectedRow);
      return true;
    case Kind::copyPrimary:
      if (sel) executor_->execute("act:copy_text", sel->primaryTarget);
      return true;
    case Kind::resetPanelLayout:
      resetPanelLayout();
      return true;
    case Kind::cycleWindowLayout:
      toggleWindowDock();
      return true;
    case Kind::openPreferences:
      c_.hidePanel();
      return true;
    default:
      return false;
  }
}

// ---- geometry ------------------------------------------------------------------------------

void LauncherActions::panelDidUserResize(bool rowsChanged, const Frame& f) {
  const auto outcome =
      launcher::userResizeOutcome(f.w, f.h, rowsChanged, !c_.currentHits.empty(), d_.splitPreviewEnabled,
                                  launcher::isFdaBannerDue(c_.panelState()), d_.diagnosticsEnabled, d_.rowHeight);
  d_.userPreferredWidth = outcome.preferredWidth;
  if (outcome.maxVisibleRows) d_.maxVisibleRows = *outcome.maxVisibleRows;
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
  std::weak_ptr<int> alive = alive_;
  layoutPersistTimer_->start(450, false, [this, alive] {
    if (!alive.lock()) return;
    if (d_.userPrefs && d_.engine) {
      d_.userPrefs->panelWidth = launcher::persistedPanelWidth(d_.userPreferredWidth);
      d_.userPrefs->panelMaxRows = launcher::persistedPanelRows(d_.maxVisibleRows);
      try {
        d_.engine->saveUserConfig(*d_.userPrefs);
      } catch (const std::exception&) {
        // Kept in memory and saved again after the next change.
      }
    }
    saveScreenPositions();
  });
}

void LauncherActions::resetPanelLayout() {
  savedTopLeftByScreen.clear();
  if (auto* plat = d_.environment().platform; plat && plat->defaults) {
    plat->defaults->remove(launcher::kSavedTopLeftByScreenKey);
    plat->defaults->sync();
  }
  d_.userPreferredWidth = 680;
  d_.maxVisibleRows = 9;
  if (d_.userPrefs) {
    d_.userPrefs->panelWidth = 680;
    d_.userPrefs->panelMaxRows = 9;
    if (d_.engine) {
      try {
        d_.engine->saveUserConfig(*d_.userPrefs);
      } catch (const std::exception&) {
      }
    }
  }
  if (!c_.isPanelVisible()) return;
  c_.isProgrammaticResize = true;
  placePanel(c_.contentWidth(), c_.panelHeight());
  c_.isProgrammaticResize = false;
  c_.showFooterMessage(c_.english() ? "Panel layout reset" : "已重置面板位置与尺寸");
}

void LauncherActions::toggleWindowDock() {
  if (d_.currentScope != SearchScope::window) return;
  if (d_.splitPreviewEnabled) d_.splitPreviewEnabled = false;
  d_.windowTabUseDock = !d_.windowTabUseDock;
  if (auto* plat = d_.environment().platform; plat && plat->defaults) {
    plat->defaults->setValue("com.tessarin.windowTabUseDock", d_.windowTabUseDock);
    plat->defaults->sync();
  }
  c_.resizePanelToContent([this](double w, double h) {
    c_.layoutPanelContent(w, h);
    if (!launcher::isWindowDockMode(c_.panelState())) {
      c_.reloadTable();
      c_.syncSelection(c_.selectedRow, true);
    }
  });
  c_.updateFooter();
}

}  // namespace tessarin
