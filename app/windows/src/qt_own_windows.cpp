// This process's own windows through Qt.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include "tessarin/windows/own_windows.h"

namespace tessarin::windows {
namespace {

// A window the switcher may list: a normal window or dialog with a title
// bar, shown or minimised, with a native window.
bool isNormalWindow(const QWindow* w) {
  if (!w || !w->handle()) return false;
  const Qt::WindowType type = w->type();
  if (type != Qt::Window && type != Qt::Dialog) return false;
  if (w->flags() & Qt::FramelessWindowHint) return false;
  return w->isVisible() || (w->windowStates() & Qt::WindowMinimized);
}

class QtOwnWindows final : public OwnWindows {
 public:
  explicit QtOwnWindows(std::int32_t selfPid) : selfPid_(selfPid) {}
  ~QtOwnWindows() override { QObject::disconnect(connection_); }

  std::vector<ManagedWindow> list(bool includeMinimized, bool currentSpaceOnly) override {
    std::vector<ManagedWindow> out;
    const QString desktopName = QGuiApplication::desktopFileName();
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      if (!isNormalWindow(w)) continue;
      const bool minimized = w->windowStates() & Qt::WindowMinimized;
      if (minimized && !includeMinimized) continue;
      // Windows the window manager unmapped (another desktop) are not exposed.
      const bool onSpace = w->isExposed();
      if (!onSpace && currentSpaceOnly && !minimized) continue;
      ManagedWindow m;
      m.windowId = static_cast<std::uint32_t>(w->winId());
      m.pid = selfPid_;
      m.appName = "Tessarin";
      m.appBundleId = desktopName.isEmpty() ? "com.tessarin.app" : desktopName.toStdString();
      m.appPath = QCoreApplication::applicationFilePath().toStdString();
      m.title = w->title().isEmpty() ? "Tessarin" : w->title().toStdString();
      m.isMinimized = minimized;
      m.isFullscreen = w->windowStates() & Qt::WindowFullScreen;
      m.isOnCurrentSpace = onSpace;
      out.push_back(std::move(m));
    }
    return out;
  }

  std::optional<std::uint32_t> keyWindow() override {
    QWindow* w = QGuiApplication::focusWindow();
    if (!isNormalWindow(w)) return std::nullopt;
    return static_cast<std::uint32_t>(w->winId());
  }

  std::uint32_t bringToFront(std::uint32_t window) override {
    QWindow* target = find(window);
    if (!target)
      for (QWindow* w : QGuiApplication::topLevelWindows())
        if (isNormalWindow(w)) {
          target = w;
          break;
        }
    if (!target) return 0;
    if (target->windowStates() & Qt::WindowMinimized) target->showNormal();
    target->raise();
    target->requestActivate();
    return static_cast<std::uint32_t>(target->winId());
  }

  bool close(std::uint32_t window) override {
    QWindow* w = find(window);
    return w && w->close();
  }

  bool toggleMinimized(std::uint32_t window) override {
    QWindow* w = find(window);
    if (!w) return false;
    if (w->windowStates() & Qt::WindowMinimized) w->showNormal();
    else w->showMinimized();
    return true;
  }

  void setKeyWindowObserver(std::function<void(std::uint32_t)> fn) override {
    QObject::disconnect(connection_);
    if (!fn || !qGuiApp) return;
    connection_ = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, [fn](QWindow* w) {
      if (isNormalWindow(w)) fn(static_cast<std::uint32_t>(w->winId()));
    });
  }

 private:
  static QWindow* find(std::uint32_t window) {
    if (!window) return nullptr;
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (isNormalWindow(w) && static_cast<std::uint32_t>(w->winId()) == window) return w;
    return nullptr;
  }

  std::int32_t selfPid_;
  QMetaObject::Connection connection_;
};

}  // namespace

std::unique_ptr<OwnWindows> makeQtOwnWindows(std::int32_t selfPid) { return std::make_unique<QtOwnWindows>(selfPid); }

}  // namespace tessarin::windows
