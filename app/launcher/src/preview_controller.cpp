#include "tessarin/launcher/preview_controller.h"

#include <QEvent>
#include <QWindow>
#include <algorithm>
#include <functional>

#include "tessarin/platform/platform.h"
#include "tessarin/base/l10n.h"

namespace tessarin {

using Kind = SearchTextView::KeyAction::Kind;

namespace {

// Runs once the window is shown on screen, then goes; also when the window
// hides first, or another takes its place.
class OnceExposed final : public QObject {
 public:
  OnceExposed(QWindow* window, std::function<void()> fn) : QObject(window), fn_(std::move(fn)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::Expose && type != QEvent::Hide) return false;
    auto* window = static_cast<QWindow*>(watched);
    if (type == QEvent::Expose && !window->isExposed()) return false;
    auto fn = std::move(fn_);
    fn_ = nullptr;
    deleteLater();
    if (type == QEvent::Expose && fn) fn();
    return false;
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

double splitPreviewPanelWidth(double preferredWidth, bool splitPreviewEnabled) {
  return splitPreviewEnabled ? std::max(preferredWidth + launcher::kSplitPreviewPaneWidth, 940.0) : preferredWidth;
}

bool opensFloatingPreview(const SearchHit* hit) { return hit && previewablePath(*hit).has_value(); }

PreviewController::PreviewController(PreviewDeps deps) : d_(std::move(deps)) {}

PreviewController::~PreviewController() {
  lifetime_.end();
  quickLook_.reset();
}

void PreviewController::build(QWidget* content) {
  platform::MainDispatcher* dispatcher = d_.dispatcher;
  divider_ = new SeparatorView(content);
  divider_->hide();
  if (!dispatcher) return;
  auto english = [l10n = &d_.l10n] { return l10n->isEnglish(); };
  pane_ = new SplitPreviewContainerView(*dispatcher, english, d_.home, content);
  pane_->hide();
  // The buttons act on the hit selected when they are pressed.
  pane_->onPrimaryAction = lifetime_.guard([this] { d_.host.activateSelected(); });
  pane_->onSecondaryAction = lifetime_.guard([this] { d_.host.revealSelected(); });
  pane_->onCopyAction = lifetime_.guard([this] { copySelected(); });

  quickLook_ = std::make_unique<QuickLookHost>(*dispatcher, english, &d_.theme);
  quickLook_->onToast = lifetime_.onMain(*dispatcher, [this](const std::string& m) { d_.host.showFooterMessage(m); });
  quickLook_->onFloatingClosed = lifetime_.onMain(*dispatcher, [this] { activateLauncherPanel(); });
  // Asked for with the time of the key that opened it, so the window
  // manager hands the keyboard over; once, and once the window is mapped (a
  // window manager drops a request for a window it has not taken on yet).
  // Qt's own request would go out when Qt reads the map, with its newest
  // event time: on a busy machine after the user chose another window.
  quickLook_->activateWindow = [this](QWidget* w) {
    if (!d_.focus || !d_.focus->isAvailable()) {
      w->activateWindow();
      return;
    }
    const auto id = std::uint32_t(w->winId());
    const std::uint32_t time = d_.host.lastKeyTime();
    auto ask = [focus = d_.focus, id, time] { focus->activate(id, time); };
    delete pendingActivation_.data();
    QWindow* handle = w->windowHandle();
    if (!handle || handle->isExposed()) ask();
    else pendingActivation_ = new OnceExposed(handle, ask);
  };
  // Another program took the keyboard from the previewer: both go, as the
  // panel goes when it loses the keyboard itself.
  quickLook_->onWindowDeactivated = lifetime_.onMain(*dispatcher, [this] {
    PreviewHost& host = d_.host;
    QuickLookWindow* w = quickLook_->window();
    if (!keepsPanelUp() || !host.isPanelVisible() || host.isDraggingOut()) return;
    if ((w && w->isActiveWindow()) || host.panelWindow()->isActiveWindow()) return;
    host.hidePanel();
  });
}

void PreviewController::layout(const launcher::PanelLayout& L) {
  if (!divider_) return;
  divider_->setVisible(L.splitVisible);
  if (pane_) pane_->setVisible(L.splitVisible);
  if (!L.splitVisible) return;
  setFrame(divider_, L.splitDivider);
  if (pane_) setFrame(pane_, L.splitPane);
}

void PreviewController::applyTheme() {
  if (pane_) pane_->applyTheme();
  if (quickLook_ && quickLook_->window()) quickLook_->window()->applyTheme();
}

void PreviewController::setSplitPreviewEnabled(bool on) {
  if (!on && splitPreviewEnabled_ && pane_) pane_->cancelPreview();
  splitPreviewEnabled_ = on;
}

void PreviewController::toggleSplitPreview() {
  setSplitPreviewEnabled(!splitPreviewEnabled_);
  // The panel widens or narrows by the pane, keeping its top edge; the list
  // (or the window dock, which the pane replaces) is shown again.
  d_.host.refitPanelAndList(false);
  if (splitPreviewEnabled_ && pane_) pane_->scheduleUpdate(d_.host.selectedHit());
  d_.host.updateFooter();
}

void PreviewController::splitToggleButtonClicked() {
  toggleSplitPreview();
  d_.host.focusSearchField();
}

void PreviewController::selectionChanged() {
  const SearchHit* hit = d_.host.selectedHit();
  if (splitPreviewEnabled_ && pane_) pane_->scheduleUpdate(hit);
  if (quickLook_ && quickLook_->isShown()) quickLook_->refresh(hit);
}

void PreviewController::panelWillHide() {
  if (quickLook_) quickLook_->close();
  if (pane_) pane_->cancelPreview();
}

bool PreviewController::closeFloatingPreview() {
  if (!keepsPanelUp()) return false;
  quickLook_->close();
  return true;
}

bool PreviewController::handleKeyAction(const SearchTextView::KeyAction& a) {
  switch (a.kind) {
    case Kind::toggleFloatingQuickLook:
    case Kind::shortShiftPreview: {
      if (!quickLook_) return true;
      // A shown previewer closes on the same key, whatever is selected;
      // otherwise only a file, a folder or a saved picture opens it.
      const SearchHit* hit = d_.host.selectedHit();
      if (keepsPanelUp()) quickLook_->close();
      else if (opensFloatingPreview(hit)) quickLook_->toggleFloating(*hit, d_.host.panelWindow());
      return true;
    }
    case Kind::toggleSplitPreview:
      toggleSplitPreview();
      return true;
    default:
      return false;
  }
}

void PreviewController::copySelected() {
  const SearchHit* hit = d_.host.selectedHit();
  if (!hit) return;
  const launcher::CopyRequest copy = launcher::copyRequest(*hit);
  d_.host.runAction(copy.actionId, copy.target);
}

void PreviewController::activateLauncherPanel() {
  PreviewHost& host = d_.host;
  if (!host.isPanelVisible()) return;
  QWidget* panel = host.panelWindow();
  panel->raise();
  panel->activateWindow();
  if (d_.focus && d_.focus->isAvailable()) d_.focus->activate(std::uint32_t(panel->winId()), 0);
  host.focusSearchField();
}

}  // namespace tessarin
