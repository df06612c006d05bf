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

#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/quick_look.h"
#include "tessarin/views/search_text_view.h"
#include "tessarin/views/split_preview.h"

namespace tessarin {

class LauncherController;

// The panel width for the split preview's state: the user's width, or room
// for the pane beside it (at least 940).
double splitPreviewPanelWidth(double preferredWidth, bool splitPreviewEnabled);
// Whether a key opens the floating previewer for a hit: files, folders and
// saved clipboard pictures.
bool opensFloatingPreview(const SearchHit* hit);

class PreviewController {
 public:
  PreviewController(LauncherController& launcher, EngineAccessor engine);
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

  LauncherController& launcher_;
  EngineAccessor engine_;
  bool splitPreviewEnabled_ = false;
  QPointer<SeparatorView> divider_;
  QPointer<SplitPreviewContainerView> pane_;
  std::unique_ptr<QuickLookHost> quickLook_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
