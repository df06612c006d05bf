#pragma once
// The settings window's own controls: the shortcut recorder, the switch,
// sidebar items, switcher mode cards, code pills, the surfaces and the
// nested scroll views with their router.
#include <QAbstractButton>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <functional>

class QKeyEvent;

namespace tessarin {

class L10n;

// An on/off switch (painted, checkable); `toggled(bool)` reports a change by the user or code.
class PrefSwitch : public QAbstractButton {
 public:
  explicit PrefSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Records a shortcut: a click starts, keys pressed while recording never
// reach other widgets; Escape cancels, a key without modifiers beeps.
class HotkeyRecorderButton : public QPushButton {
 public:
  explicit HotkeyRecorderButton(const L10n& l10n, QWidget* parent = nullptr);
  ~HotkeyRecorderButton() override;  // stops without restoring

  void startRecording();
  void stopRecording(bool cancelled);
  bool isRecording() const { return recording_; }
  const QString& previousTitle() const { return previousTitle_; }
  void setPreviousTitle(const QString& t) { previousTitle_ = t; }

  // Stored key code (the engine's virtual key code) and modifier bits
  // (command 0x100, shift 0x200, option 0x800, control 0x1000).
  std::function<void(std::uint32_t keyCode, std::uint32_t modifiers)> onHotkeyCaptured;
  std::function<void()> beep;  // default: QApplication::beep

  // A key press while recording, as the local monitor sees it; true when swallowed.
  bool handleRecordingKeyDown(const QKeyEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const L10n& l10n_;
  bool recording_ = false;
  QString previousTitle_;
};

}  // namespace tessarin
