#pragma once
// The window dock: the window scope's strip of window tiles in place of the
// result list, its place in the layout, the list/dock mode the user keeps in
// the user defaults, the tiles' icons and the selection it shows. Owned by
// the launcher controller, which it reaches through WindowDockHost.
#include <QPointer>
#include <QWidget>
#include <memory>

#include <vector>

#include "tessarin/values.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/views/window_dock.h"

namespace tessarin {

class L10n;
namespace platform {
class DefaultsFile;
}

// What the window dock asks of the launcher.
class WindowDockHost {
 public:
  virtual ~WindowDockHost() = default;
  virtual const std::vector<SearchHit>& hits() const = 0;
  virtual int selectedIndex() const = 0;
  virtual bool inWindowScope() const = 0;
  // A tile chosen: the launcher's selection follows (footer, previews...).
  virtual void selectHit(int index) = 0;
  virtual void activateHit(int index) = 0;
  // Dock mode has no room for the split preview.
  virtual void closeSplitPreview() = 0;
  // The panel takes its content's size; the list (or the dock) shows the hits again.
  virtual void refitPanelAndList(bool scrollToSelection) = 0;
  virtual void updateFooter() = 0;
  // The selection the tiles show moved: the previews follow.
  virtual void previewsFollowSelection() = 0;
};

inline constexpr const char* kWindowTabUseDockKey = "com.tessarin.windowTabUseDock";

class WindowDockController {
 public:
  // `dispatcher` loads the tiles' icons (none: the tiles show none);
  // `screenScale` is the primary screen's.
  WindowDockController(WindowDockHost& host, platform::MainDispatcher* dispatcher, double screenScale,
                       const L10n& l10n);
  ~WindowDockController();

  void build(QWidget* content);
  void layout(const launcher::PanelLayout& layout);
  void applyTheme();

  // Dock mode (the default) or list mode for the window scope.
  bool useDock() const { return useDock_; }
  // The stored mode; kept as it is when none is stored.
  void loadMode(const platform::DefaultsFile* defaults);
  // Ctrl+L in the window scope: the other mode, stored; the split
  // preview closes.
  void toggleMode(platform::DefaultsFile* defaults);

  // The launcher's hits and selection, every tile built anew.
  void showHits();
  // The selection moved: the tiles follow without being rebuilt.
  void select(int hitIndex);

  LauncherWindowDockView* view() const { return view_; }

 private:
  WindowDockHost& host_;
  platform::MainDispatcher* dispatcher_;
  double screenScale_;
  const L10n& l10n_;
  bool useDock_ = true;
  QPointer<LauncherWindowDockView> view_;
  std::shared_ptr<DockIconSource> icons_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
