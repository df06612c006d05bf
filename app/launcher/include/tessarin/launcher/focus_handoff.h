#pragma once
// The keyboard's way into the panel and back: the window the user came from
// is remembered as the panel shows, the panel takes the keyboard with the
// hot key's time and fades in where a compositor shows opacity, switches to
// a Latin layout when asked, goes when another window takes the keyboard,
// and hands the keyboard back to that window when it hides.
#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/dispatch.h"

namespace tessarin {

class LauncherPanel;
namespace platform {
class InputSources;
class MainDispatcher;
class WindowFocus;
}  // namespace platform

// The keyboard layout that types plain ASCII among the enabled ones: the
// plain US layout, else a US variant; none when neither is enabled.
std::optional<std::string> asciiInputSourceId(const std::vector<std::string>& enabled);

// What the focus hand-off asks of the launcher.
class FocusHandoffHost {
 public:
  virtual ~FocusHandoffHost() = default;
  virtual LauncherPanel* panelWindow() const = 0;
  virtual bool isPanelVisible() const = 0;
  // The user's own drag, move or resize never hides the panel, nor the
  // previewer that keeps it up while it has the keyboard.
  virtual bool isDraggingOut() const = 0;
  virtual bool isUserMovingOrResizing() const = 0;
  virtual bool previewerKeepsPanelUp() const = 0;
  virtual void hidePanel() = 0;
  // Server time of the key press behind the latest hot key (0: unknown).
  virtual std::uint32_t lastHotkeyTime() const = 0;
};

class FocusHandoff final : public QObject {
 public:
  FocusHandoff(FocusHandoffHost& host, platform::WindowFocus* focus, platform::InputSources* inputSources,
               platform::MainDispatcher* dispatcher);
  ~FocusHandoff() override;

  // Once the panel is built: its deactivation is watched, and without a
  // compositor its rounded corners are cut by the window's shape.
  void attach(LauncherPanel& panel);

  void panelWillShow();
  void selectAsciiInputSource();
  // Brings the panel to the front with the keyboard and fades it in where a
  // compositor shows opacity; elsewhere it appears at full opacity at once.
  void fadeIn();
  void stopFade();
  QPropertyAnimation* fadeAnimation() const { return fade_; }
  void panelWillHide();
  void panelDidHide();
  // This showing hands the keyboard back to nobody when it ends.
  void skipHandBack() { handBack_ = false; }

  // The window that had the keyboard before the panel; 0 when unknown.
  std::uint32_t previousWindow() const { return previousWindow_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::uint32_t panelWindowId() const;
  void panelDidShow();

  FocusHandoffHost& host_;
  platform::WindowFocus* focus_;
  platform::InputSources* inputSources_;
  platform::MainDispatcher* dispatcher_;
  std::uint32_t previousWindow_ = 0;
  bool panelWasActive_ = false;
  bool handBack_ = true;
  int showCount_ = 0;
  QPointer<QPropertyAnimation> fade_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
