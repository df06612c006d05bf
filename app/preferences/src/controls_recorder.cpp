// The shortcut recorder: while recording, an application-wide filter takes
// every key press meant for the settings window before the focused widget or
// a shortcut sees it. Other windows keep their keys, and recording ends as
// soon as the window hides or loses the keyboard.
#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include "tessarin/platform/key_names.h"
#include "tessarin/platform/keys.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/base/l10n.h"

namespace tessarin {
namespace {

constexpr std::uint32_t kEscapeKeyCode = 53;

bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_Mode_switch: return true;
    default: return false;
  }
}

// Keys that type a character: letters, digits and punctuation, on the main
// block and the keypad. With Shift alone (or nothing) they would take that
// character away from every program.
bool typesCharacter(std::uint32_t code) {
  if (code <= 50) return code != 36 && code != 48 && code != 49;  // not Return, Tab, Space
  switch (code) {
    case 65: case 67: case 69: case 75: case 78: case 81:  // keypad . * + / - =
    case 82: case 83: case 84: case 85: case 86: case 87: case 88: case 89: case 91: case 92:  // keypad digits
      return true;
    default:
      return false;
  }
}

// Ctrl is Control, Alt is Option and Super (Qt's Meta) is Command.
std::uint64_t eventFlagsForQt(Qt::KeyboardModifiers m) {
  std::uint64_t f = 0;
  if (m & Qt::ShiftModifier) f |= event_flags::kShift;
  if (m & Qt::ControlModifier) f |= event_flags::kControl;
  if (m & Qt::AltModifier) f |= event_flags::kOption;
  if (m & Qt::MetaModifier) f |= event_flags::kCommand;
  return f;
}

}  // namespace

HotkeyRecorderButton::HotkeyRecorderButton(const L10n& l10n, QWidget* parent) : QPushButton(parent), l10n_(l10n) {
  beep = [] { QApplication::beep(); };
  connect(this, &QPushButton::clicked, this, [this] {
    if (recording_) stopRecording(true);
    else startRecording();
  });
}

HotkeyRecorderButton::~HotkeyRecorderButton() { stopRecording(false); }

void HotkeyRecorderButton::startRecording() {
  if (recording_) return;
  previousTitle_ = text();
  recording_ = true;
  setText(QString::fromStdString(l10n_.pick("Press shortcut…", "请按下快捷键…")));
  qApp->installEventFilter(this);
}

void HotkeyRecorderButton::stopRecording(bool cancelled) {
  const bool wasRecording = recording_;
  recording_ = false;
  if (wasRecording && qApp) qApp->removeEventFilter(this);
  if (cancelled && wasRecording && !previousTitle_.isEmpty()) setText(previousTitle_);
}

bool HotkeyRecorderButton::handleRecordingKeyDown(const QKeyEvent& e) {
  if (!recording_) return false;
  if (isModifierKey(e.key())) return true;  // a modifier alone starts a combination
  const bool shifted = e.modifiers() & Qt::ShiftModifier;
  const auto code = platform::keyCodeForKeyEvent(e.nativeVirtualKey(), e.key(),
                                                 e.modifiers() & Qt::KeypadModifier, shifted);
  if (code == kEscapeKeyCode) {
    stopRecording(true);
    return true;
  }
  const std::uint32_t mods = carbonModifiers(eventFlagsForQt(e.modifiers()));
  const bool shiftAtMost = (mods & ~std::uint32_t{0x200}) == 0;
  if (mods == 0 || !code || (shiftAtMost && typesCharacter(*code))) {
    if (beep) beep();
    return true;
  }
  stopRecording(false);
  if (onHotkeyCaptured) onHotkeyCaptured(*code, mods);
  return true;
}

bool HotkeyRecorderButton::isForOwnWindow(QObject* watched) const {
  const QWidget* own = window();
  if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == own;
  if (auto* handle = qobject_cast<QWindow*>(watched)) return handle == own->windowHandle();
  return false;
}

void HotkeyRecorderButton::hideEvent(QHideEvent* event) {
  // Another page, or the window closing, ends the recording.
  stopRecording(true);
  QPushButton::hideEvent(event);
}

bool HotkeyRecorderButton::eventFilter(QObject* watched, QEvent* event) {
  if (!recording_) return QPushButton::eventFilter(watched, event);
  if (watched == window() && (event->type() == QEvent::Hide || event->type() == QEvent::WindowDeactivate)) {
    stopRecording(true);
    return QPushButton::eventFilter(watched, event);
  }
  if (!isForOwnWindow(watched)) return QPushButton::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Claimed, so no shortcut fires; the press itself comes next.
      event->accept();
      return true;
    case QEvent::KeyPress: return handleRecordingKeyDown(static_cast<const QKeyEvent&>(*event));
    default: return QPushButton::eventFilter(watched, event);
  }
}

}  // namespace tessarin
