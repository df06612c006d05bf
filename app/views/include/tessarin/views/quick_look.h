#pragma once
// The floating previewer over the launcher panel: a frameless tool window
// showing one file with our own previewer, opened and closed from the search
// field while the panel stays up. `QuickLookHost` holds the item shown, opens,
// follows and closes the window for a hit, and reports messages and the
// window's closing through two callbacks. The window is created only when it
// is first opened.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tessarin/values.h"
#include "tessarin/views/style.h"

namespace tessarin {

namespace platform {
class MainDispatcher;
}
class FilePreviewView;
class TextLabel;
class ThemeManager;

// The file a hit previews: the target of a file or folder hit, or the saved
// picture of an "img:" clipboard hit; none for every other hit.
std::optional<std::string> previewablePath(const SearchHit& hit);

struct FilePreviewItem {
  std::string path;
  std::string title;
  friend bool operator==(const FilePreviewItem&, const FilePreviewItem&) = default;
};

// Where the window goes: centred over the launcher panel, inside the visible
// part of its screen (both in bottom-left coordinates).
Frame quickLookFrame(const Frame& panel, const std::optional<Frame>& visible);

class QuickLookWindow : public QWidget {
 public:
  QuickLookWindow(platform::MainDispatcher& dispatcher, ThemeManager* theme);
  ~QuickLookWindow() override;
  static constexpr double kWidth = 640, kHeight = 500, kTitleHeight = 36;

  void setItem(const std::optional<FilePreviewItem>& item, bool english);
  FilePreviewView* previewer() const { return previewer_; }
  TextLabel* titleLabel() const { return title_; }
  void applyTheme();
  // Every way the window goes away: Escape, Space, the close button, the window manager.
  std::function<void()> onHidden;
  // The window lost the keyboard while shown.
  std::function<void()> onDeactivated;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  ThemeManager* theme_;
  TextLabel* title_;
  FilePreviewView* previewer_;
  QRectF closeRect_;
};

class QuickLookHost {
 public:
  // `english` gives the interface language at each message.
  QuickLookHost(platform::MainDispatcher& dispatcher, std::function<bool()> english, ThemeManager* theme = nullptr);
  ~QuickLookHost();
  QuickLookHost(const QuickLookHost&) = delete;
  QuickLookHost& operator=(const QuickLookHost&) = delete;

  std::function<void(const std::string& message)> onToast;
  std::function<void()> onFloatingClosed;
  // Gives the opened window the keyboard; the owner passes the key press's
  // time to the window manager. By default the window asks Qt for it.
  std::function<void(QWidget* window)> activateWindow;
  // The shown window lost the keyboard (to the panel or anything else).
  std::function<void()> onWindowDeactivated;

  // Opens the window for a previewable hit, or closes it when it is open.
  void toggleFloating(const SearchHit& hit, QWidget* launcherPanel);
  // Follows the selection while the window is shown; never creates it.
  void refresh(const SearchHit* hit);
  // Hides the window when shown and forgets the item.
  void close();

  const std::optional<FilePreviewItem>& currentItem() const { return currentItem_; }
  // The items the window offers: 1 with an item, else 0.
  int itemCount() const { return currentItem_ ? 1 : 0; }
  bool windowExists() const { return !window_.isNull(); }
  bool isShown() const;
  QuickLookWindow* window() const { return window_.data(); }

 private:
  void reload();
  void controlDidEnd();
  bool isEnglish() const { return !english_ || english_(); }

  platform::MainDispatcher& dispatcher_;
  std::function<bool()> english_;
  ThemeManager* theme_;
  std::optional<FilePreviewItem> currentItem_;
  QPointer<QuickLookWindow> window_;
  bool controlling_ = false;
};

}  // namespace tessarin
