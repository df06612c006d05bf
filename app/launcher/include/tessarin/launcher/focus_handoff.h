#pragma once
// The keyboard's way into the panel and back: the window the user came from
// is remembered as the panel shows, the panel takes the keyboard with the
// hot key's time and fades in where a compositor shows opacity, switches to
// a Latin layout when asked, goes when another window takes the keyboard,
// and hands the keyboard back to that window when it hides. Keys typed
// after the hot key that reach another of our windows before the panel has
// the keyboard (among them the one the hot key's press gave it to) are the
// search field's, in order.
#include <QObject>
#include <QPointer>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/dispatch.h"

namespace tessarin {

class LauncherPanel;
namespace platform {
class GlobalHotkeys;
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
  // Where keys typed into the panel go.
  virtual QWidget* searchField() const = 0;
  virtual bool isPanelVisible() const = 0;
  // The user's own drag, move or resize never hides the panel, nor the
  // previewer that keeps it up while it has the keyboard.
  virtual bool isDraggingOut() const = 0;
  virtual bool isUserMovingOrResizing() const = 0;
  virtual bool previewerKeepsPanelUp() const = 0;
  virtual void hidePanel() = 0;
  // Server time of the key press behind the latest hot key (0: unknown).
  virtual std::uint32_t lastHotkeyTime() const = 0;
  // The ids of the global hot keys whose press now hides the panel.
  virtual std::vector<std::uint32_t> hotkeysHidingPanel() const = 0;
};

class FocusHandoff final : public QObject {
 public:
  FocusHandoff(FocusHandoffHost& host, platform::WindowFocus* focus, platform::InputSources* inputSources,
               platform::MainDispatcher* dispatcher, platform::GlobalHotkeys* hotkeys = nullptr);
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
  void skipHandBack() {
    handBack_ = false;
    shareHidingKeys();
  }
  // The hot keys whose press hides the panel changed (another scope).
  void shareHidingKeys();

  // The window that had the keyboard before the panel; 0 when unknown.
  std::uint32_t previousWindow() const { return previousWindow_; }
  // From the panel's showing until it has the keyboard (at most
  // kHandOverMs, and never past a click): keys for our other windows go to
  // the search field.
  bool isHandingOver() const { return handingOver_; }
  static constexpr platform::Millis kHandOverMs = 1500;
  // The longest wait for keys typed while a hot key was down (see
  // orderKey); they come in a moment unless their way was cut.
  static constexpr platform::Millis kKeysOnTheirWayMs = 1000;
  void setKeysOnTheirWayCap(platform::Millis ms) { keysOnTheirWayCap_ = ms; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::uint32_t panelWindowId() const;
  void panelDidShow();
  void endHandOver();
  // A key for another of our windows: the search field's while the panel
  // takes the keyboard. True when taken.
  bool takeKey(QWidget* target, QEvent* event);
  bool routeKey(QWidget* target, QEvent* event);
  // Keys typed after a hot key come by two roads: those typed while it was
  // down through the hot keys' connection, the later ones straight from the
  // server, which can be first. The straight ones wait, and the others go
  // before them, until all have come. True when taken.
  bool orderKey(QWidget* target, QEvent* event);
  // Whether a key for `target` goes to the search field (only those wait).
  bool isForTheField(const QWidget* target) const;
  void releaseOrderedKeys(bool waitedLongEnough);
  void stopWaitingForThePanel();
  // Keys held while the panel a hot key asked for was still coming: into
  // the field once it shows, else to where they were headed.
  void flushHeldKeys();
  // Takes the keyboard from the catcher, or asks the window manager for
  // it, with the hot key's own time; unless the user has chosen another
  // window since: then the panel goes. `showing`: for the showing itself
  // rather than again.
  void askForKeyboard(bool showing = false);
  // Whether another window than the panel and the one active at the hot
  // key's press has become active since, or has taken the keyboard from
  // the catcher; once true, true for the showing.
  bool userChoseElsewhere();
  // A turn later, the panel goes unless it has the keyboard (or the catcher
  // holds it for the panel, or the previewer took it); with
  // onlyForAnotherWindow, only once another window has become active.
  void hideUnlessPanelActive(bool onlyForAnotherWindow = false);
  // A click or key of the user's in one of our windows: its time counts
  // for a showing it sets off in the same turn.
  void noteInput(const QEvent* event);

  FocusHandoffHost& host_;
  platform::WindowFocus* focus_;
  platform::InputSources* inputSources_;
  platform::MainDispatcher* dispatcher_;
  platform::GlobalHotkeys* hotkeys_;
  std::unique_ptr<platform::Timer> handOverTimer_;
  bool handingOver_ = false;
  // The panel, shown, was counted inactive while the catcher still had the
  // keyboard for it: kept up until the catcher loses the keyboard too.
  bool keptForCatcher_ = false;
  bool waitingForPanel_ = false;
  std::uint32_t seenTrigger_ = 0;
  std::vector<std::pair<QPointer<QWidget>, std::unique_ptr<QKeyEvent>>> held_;
  struct Ordered {
    QPointer<QWidget> target;
    std::unique_ptr<QKeyEvent> key;
    bool caught = false;  // typed while the hot key was down
  };
  std::vector<Ordered> ordered_;
  std::unique_ptr<platform::Timer> orderTimer_;
  platform::Millis keysOnTheirWayCap_ = kKeysOnTheirWayMs;
  bool afterMark_ = false;  // a mark came: until the next turn, the field's keys wait
  std::uint32_t previousWindow_ = 0;
  // The active window at the hot key's press (else at the showing).
  std::uint32_t activeAtPress_ = 0;
  // The catcher held the keyboard for this showing at its start.
  bool caughtAtShow_ = false;
  bool choseElsewhere_ = false;
  // The time the showing asks for the keyboard with (0: none), and whether
  // it is a hot key's.
  std::uint32_t showTime_ = 0;
  bool byHotkey_ = false;
  // The hot key time met at the last showing or hiding: not this showing's.
  std::uint32_t seenHotkeyTime_ = 0;
  std::uint32_t inputTime_ = 0;
  bool inputNow_ = false;  // inputTime_ is of this turn
  // Under X11 the panel asks once its window is mapped: the window
  // manager drops a request for a window it does not manage yet.
  bool askWhenExposed_ = false;
  bool panelWasActive_ = false;
  bool handBack_ = true;
  // The window of ours the panel handed the keyboard back to as it hid:
  // keys the server gave the panel or the catcher before that took effect,
  // typed after the hiding, are that window's.
  QPointer<QWidget> keysFollow_;
  std::uint32_t hiddenAt_ = 0;  // the time of what hid the panel
  std::uint32_t handBackTime_ = 0;
  std::uint32_t hotkeyAtHide_ = 0;
  // A key for the panel or the catcher that goes to keysFollow_ instead.
  // `readHotkeys`: hot keys pressed and not yet handled are handled first.
  bool followsTheHandBack(const QWidget* target, const QKeyEvent& key, bool readHotkeys);
  int showCount_ = 0;
  QPointer<QPropertyAnimation> fade_;
  std::unique_ptr<QWidget> catcher_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
