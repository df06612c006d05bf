#pragma once
// The split preview pane beside the results and the floating previewer over
// the panel, kept in step with the selected hit: the pane's place in the
// layout and its switch (the panel widens by the pane), refreshing both
// previews after every selection change, the previewer's keys (Ctrl+Y, a
// lone Shift, Escape), keeping the panel up while the previewer has the
// keyboard, and the pane's buttons. Owned by the launcher controller.
#include <QPointer>
#include <QWidget>
#include <memory>

#include <cstdint>
#include <string>

#include "tessarin/launcher/panel_layout.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/quick_look.h"
#include "tessarin/views/search_text_view.h"
#include "tessarin/views/split_preview.h"

namespace tessarin {

class L10n;
class ThemeManager;
namespace platform {
class MainDispatcher;
class WindowFocus;
}  // namespace platform

// What the previews ask of the launcher.
class PreviewHost {
 public:
  virtual ~PreviewHost() = default;
  virtual const SearchHit* selectedHit() const = 0;
  // The pane's buttons: the selected hit's Return and its Reveal.
  virtual void activateSelected() = 0;
  virtual void revealSelected() = 0;
  // Runs an action on a target; false when it failed and said why.
  virtual bool runAction(const std::string& actionId, const std::string& target) = 0;
  virtual void showFooterMessage(const std::string& text) = 0;
  virtual bool isPanelVisible() const = 0;
  virtual bool isDraggingOut() const = 0;
  virtual QWidget* panelWindow() const = 0;
  virtual void hidePanel() = 0;
  // The search field has the keyboard again; the time of its latest key.
  virtual void focusSearchField() = 0;
  virtual std::uint32_t lastKeyTime() const = 0;
  // The panel takes its content's size; the list (or the window dock) shows
  // the hits again.
  virtual void refitPanelAndList(bool scrollToSelection) = 0;
  virtual void updateFooter() = 0;
};

// What the previews are built with.
struct PreviewDeps {
  PreviewHost& host;
  platform::MainDispatcher* dispatcher;  // none: no pane and no previewer
  platform::WindowFocus* focus;
  const L10n& l10n;
  ThemeManager& theme;
  std::string home;
};

// The panel width for the split preview's state: the user's width, or room
// for the pane beside it (at least 940).
double splitPreviewPanelWidth(double preferredWidth, bool splitPreviewEnabled);
// Whether a key opens the floating previewer for a hit: files, folders and
// saved clipboard pictures.
bool opensFloatingPreview(const SearchHit* hit);

class PreviewController {
 public:
  explicit PreviewController(PreviewDeps deps);
  ~PreviewController();

  // The pane and its divider, children of the panel's content; the
  // previewer's host with its callbacks.
  void build(QWidget* content);
  void layout(const launcher::PanelLayout& layout);
  void applyTheme();

  bool splitPreviewEnabled() const { return splitPreviewEnabled_; }
  // Switching off drops the pane's waiting update (the window dock's switch).
  void setSplitPreviewEnabled(bool on);
  // Ctrl+P: the pane opens or closes and the panel grows or shrinks by it.
  void toggleSplitPreview();
  // The header's button: the same, then the search field has the keyboard again.
  void splitToggleButtonClicked();

  // ---- hooks of the launcher
  // The selected hit changed (or a new list came): both previews follow.
  void selectionChanged();
  // The panel hides: the previewer closes and the pane's waiting update goes.
  void panelWillHide();
  // Escape: closes a shown previewer and says so; nothing else happens then.
  bool closeFloatingPreview();
  // Ctrl+Y, the lone Shift and Ctrl+P; true when the key was theirs.
  bool handleKeyAction(const SearchTextView::KeyAction& action);
  // While the previewer is shown the panel stays up without the keyboard.
  bool keepsPanelUp() const { return quickLook_ && quickLook_->isShown(); }

  SplitPreviewContainerView* pane() const { return pane_; }
  QuickLookHost* quickLook() const { return quickLook_.get(); }

 private:
  void copySelected();
  void activateLauncherPanel();

  PreviewDeps d_;
  bool splitPreviewEnabled_ = false;
  QPointer<SeparatorView> divider_;
  QPointer<SplitPreviewContainerView> pane_;
  // The previewer's request for the keyboard, waiting for its window to map.
  QPointer<QObject> pendingActivation_;
  std::unique_ptr<QuickLookHost> quickLook_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
