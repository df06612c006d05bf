#pragma once
// The settings window's own controls: the shortcut recorder, the switch,
// sidebar items, switcher mode cards, code pills, the surfaces and the
// nested scroll views with their router.
#include <QAbstractButton>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

#include "tessarin/preferences/nested_scroll_router.h"

class QKeyEvent;
class QLabel;
class QWheelEvent;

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

// Records a shortcut: a click starts recording and a second click cancels it
// (the button wires its own clicks); keys pressed in its window while
// recording never reach other widgets there; other windows keep their keys.
// Escape, the window hiding or losing activation and the button hiding (a
// page change) cancel. A key without modifiers, or a character key with
// Shift alone, beeps. The page sets
// the title (linuxHotkeyDisplayString) and onHotkeyCaptured; a reload calls
// stopRecording(false) before rewriting the title.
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
  void hideEvent(QHideEvent* event) override;

 private:
  bool isForOwnWindow(QObject* watched) const;

  const L10n& l10n_;
  bool recording_ = false;
  QString previousTitle_;
};

// The scroll view of a settings page. Tables inside it (PrefPassthroughScrollView)
// share the wheel with it through its router.
class PrefPageScrollView : public QScrollArea {
 public:
  explicit PrefPageScrollView(QWidget* parent = nullptr);

  NestedScrollRouter scrollRouter;
  // Positive while a table scrolls an event the page must ignore.
  int suppressBubbledScrollDepth = 0;

  // The page switch: a fresh router and the page at its top.
  void resetForPageSwitch();
  // Whether the document is taller than the viewport.
  bool canScrollVertically() const;
  // Scrolls the page by the event without asking the router (a table handed it over).
  void scrollDirectly(QWheelEvent* e);

 protected:
  void wheelEvent(QWheelEvent* e) override;
};

// The scroll view around a settings table: scrolls its table or hands the
// wheel to the enclosing page, as the page's router decides.
class PrefPassthroughScrollView : public QScrollArea {
 public:
  explicit PrefPassthroughScrollView(QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* e) override;
};

// The routing sample of a wheel event: its time (the event's, else the
// monotonic clock), window position, deltas (pixels when the device gives
// them, else degrees) and phases.
ScrollSample scrollSampleFor(const QWheelEvent& e);

// A row of the settings sidebar: icon, title, and the selected, pressed and
// hovered looks. `onClick` fires when a press is released inside the row.
class SidebarNavItemView : public QWidget {
 public:
  SidebarNavItemView(const QString& title, const QString& symbolName, std::function<void()> onClick,
                     QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  bool isHovered() const { return hovered_; }
  bool isPressed() const { return pressed_; }
  const QString& title() const { return title_; }
  const QString& symbolName() const { return symbol_; }

  std::function<void()> onClick;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  QString title_;
  QString symbol_;
  bool selected_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
};

// A selectable card standing for a window-switcher style, with a small
// preview of its shapes; `onSelect` gets the mode key.
class SwitcherModeCardView : public QWidget {
 public:
  enum class PreviewKind { cards, list };
  struct MiniShape {
    QRectF frame;  // in the preview area, origin at its lower left
    double radius;
    bool highlighted;
  };

  SwitcherModeCardView(const QString& modeKey, const QString& title, const QString& description,
                       PreviewKind previewKind, std::function<void(const QString&)> onSelect,
                       QWidget* parent = nullptr);

  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  bool isPressed() const { return pressed_; }
  const QString& modeKey() const { return modeKey_; }
  PreviewKind previewKind() const { return previewKind_; }
  QLabel* titleLabel() const { return title_; }

  std::function<void(const QString&)> onSelect;

  static QVector<MiniShape> shapesFor(PreviewKind kind);
  static constexpr double kPreviewWidth = 82, kPreviewHeight = 46;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void restyle();

  QString modeKey_;
  PreviewKind previewKind_;
  QLabel* title_;
  QLabel* desc_;
  QVector<MiniShape> shapes_;
  bool selected_ = false;
  bool pressed_ = false;
};

}  // namespace tessarin
