#pragma once
// The window switcher's panel: an override-redirect window that never takes
// the focus, on the glass background, showing one session's windows as
// cards or as a list, keeping the selection and the quit confirmation, and
// telling the session what the user chose. It never touches windows itself.
// Main thread only.
#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/screens.h"
#include "tessarin/windows/switcher_layout.h"

class QWidget;

namespace tessarin {

class ThemeManager;

namespace switcher {

// Application icons for the panel: an answer at once (a stand-in while the
// real icon is not in yet), and `loaded` on the main thread once it is.
class SwitcherIcons {
 public:
  virtual ~SwitcherIcons() = default;
  virtual QImage appIcon(const SwitcherWindow& w, int pixelSize, std::function<void()> loaded) = 0;
};

// A drawn application symbol for every window.
class PlaceholderSwitcherIcons final : public SwitcherIcons {
 public:
  QImage appIcon(const SwitcherWindow& w, int pixelSize, std::function<void()> loaded) override;
};

// Applications' own icons, loaded on a worker thread by `load` (the desktop
// entry's file and a pixel size; a null image when there is none) and kept;
// the drawn symbol stands in until then and for windows without an entry.
class LoadingSwitcherIcons final : public SwitcherIcons {
 public:
  using Loader = std::function<QImage(const std::string& appPath, int pixelSize)>;
  LoadingSwitcherIcons(Loader load, platform::MainDispatcher& dispatcher);
  ~LoadingSwitcherIcons() override;
  QImage appIcon(const SwitcherWindow& w, int pixelSize, std::function<void()> loaded) override;

 private:
  using Key = std::pair<std::string, int>;
  Loader load_;
  platform::MainDispatcher& dispatcher_;
  PlaceholderSwitcherIcons placeholder_;
  std::map<Key, QImage> icons_;  // a null image: the entry has none
  std::map<Key, std::vector<std::function<void()>>> waiting_;
  platform::Lifetime lifetime_;
  std::unique_ptr<platform::WorkQueue> queue_;  // joined before the rest goes
};

struct SwitcherPanelDeps {
  ThemeManager& theme;
  platform::Screens& screens;
  platform::MainDispatcher& dispatcher;
  SwitcherIcons& icons;
  std::function<bool()> english;      // the language of the panel's texts
  std::function<bool()> compositing;  // null: no compositor (corners cut by the window's shape)
};

// What a session start hands the panel.
struct SwitcherSessionStart {
  std::vector<SwitcherWindow> windows;
  bool sameAppOnly = false;
  DisplayStyle style = DisplayStyle::cards;
  std::string shortcut = "Alt+Tab";
  int selectedIndex = 0;
  // Shown after this delay unless the session ends first (quick switch);
  // 0 shows it at once.
  platform::Millis revealDelayMs = 0;
};

class WindowSwitcherPanel {
 public:
  static constexpr platform::Millis kQuitConfirmMs = 800;
  static constexpr double kHoverUnlockDistance = 4;

  explicit WindowSwitcherPanel(SwitcherPanelDeps deps);
  ~WindowSwitcherPanel();
  WindowSwitcherPanel(const WindowSwitcherPanel&) = delete;
  WindowSwitcherPanel& operator=(const WindowSwitcherPanel&) = delete;

  std::function<void(const SwitcherWindow&)> onWindowCommitted;
  std::function<void()> onCancelled;
  std::function<void(const SwitcherWindow&)> onCloseRequested;
  std::function<void(const SwitcherWindow&)> onQuitRequested;
  std::function<void(DisplayStyle)> onStyleChanged;
  std::function<void(const std::vector<SwitcherWindow>&)> onHUDRevealed;

  void beginSession(SwitcherSessionStart start);
  void hide();
  void revealHUD();
  void moveSelection(SwitcherMoveDirection direction);
  void commitSelection();
  void commitIndex(int index);
  void cancel();
  void requestQuitSelected();
  void updateWindows(std::vector<SwitcherWindow> windows);
  void setStyle(DisplayStyle style);
  void applyTheme();
  // A click on the close button of row or tile `index`.
  void requestClose(int index);
  // The pointer rests over row or tile `index` at `global` (top-left screen points).
  void hoverIndex(int index, QPointF global);

  SessionState sessionState() const { return state_; }
  int selectedIndex() const { return selected_; }
  const std::vector<SwitcherWindow>& windows() const { return windows_; }
  DisplayStyle style() const { return style_; }
  bool sameAppOnly() const { return sameAppOnly_; }
  bool isVisible() const;
  // The application whose quit waits for a second Q.
  std::optional<std::string> pendingQuitApp() const { return pendingQuitApp_; }

  // For tests and screenshots.
  QWidget* window() const;
  std::string headerText() const;
  std::string shortcutText() const;
  std::string footerText() const;
  std::vector<KeyHint> footerHints() const;
  bool footerWarning() const;

 private:
  struct Views;
  void clearPendingQuit();
  void refreshQuitWarning();
  void selectionDidChange(int old, bool scroll);
  void updateFooter();
  void layoutOnScreen();
  void layoutFooter(double width);
  void reloadContent();
  void rebuildCards();
  void rebuildRows();
  void updateItemStates(bool scroll);
  bool warned(int index) const;
  QImage iconFor(const SwitcherWindow& w, int points);
  bool english() const { return deps_.english ? deps_.english() : true; }

  SwitcherPanelDeps deps_;
  std::unique_ptr<Views> v_;
  std::vector<SwitcherWindow> windows_;
  int selected_ = 0;
  int columns_ = 5;
  DisplayStyle style_ = DisplayStyle::cards;
  bool sameAppOnly_ = false;
  std::string shortcut_ = "Alt+Tab";
  SessionState state_ = SessionState::idle;
  std::unique_ptr<platform::Timer> revealTimer_;
  QPointF initialMouse_;
  bool hoverUnlocked_ = false;
  std::optional<std::string> pendingQuitApp_;
  std::unique_ptr<platform::Timer> quitTimer_;
  platform::Lifetime lifetime_;
};

}  // namespace switcher
}  // namespace tessarin
