#pragma once
// The split preview pane beside the results and the previewer over the
// panel: the pane's place in the layout, its switch, and the hooks the
// launcher calls on selection changes, hiding and keys. Owned by the
// launcher controller; the pane itself arrives with the previews.
#include <QPointer>
#include <QWidget>

#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/search_text_view.h"

namespace tessarin {

class LauncherController;

class PreviewController {
 public:
  PreviewController(LauncherController& launcher, EngineAccessor engine);

  // The pane's place and its divider, children of the panel's content.
  void build(QWidget* content);
  void layout(const launcher::PanelLayout& layout);

  bool splitPreviewEnabled() const { return splitPreviewEnabled_; }
  void setSplitPreviewEnabled(bool on) { splitPreviewEnabled_ = on; }
  // The header's switch: the panel grows or shrinks by the pane.
  void toggleSplitPreview();

  // Hooks of the launcher.
  void selectionChanged() {}
  void panelWillHide() {}
  bool handleKeyAction(const SearchTextView::KeyAction&) { return false; }

  QWidget* pane() const { return pane_; }

 private:
  LauncherController& launcher_;
  EngineAccessor engine_;
  bool splitPreviewEnabled_ = false;
  QPointer<SeparatorView> divider_;
  QPointer<QWidget> pane_;
};

}  // namespace tessarin
