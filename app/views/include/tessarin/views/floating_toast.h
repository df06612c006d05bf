#pragma once
// The short message shown near the bottom of the screen under the pointer
// after an action, whether or not the launcher panel is open. One toast
// window per process; a new message replaces the one on screen at once.
#include <QRectF>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tessarin/platform/dispatch.h"
#include "tessarin/views/style.h"

class QWidget;

namespace tessarin {

namespace platform {
class Screens;
}  // namespace platform

class ThemeManager;

// What modules that report results to the user are given.
class Toast {
 public:
  virtual ~Toast() = default;
  // Any thread; returns at once. `symbol` names a drawn symbol (empty: none).
  virtual void show(const std::string& text, const std::string& symbol, double seconds) = 0;
};

class NullToast final : public Toast {
 public:
  void show(const std::string&, const std::string&, double) override {}
};

// ---- geometry, in points with the origin at the bottom-left ----------------------

inline constexpr double kToastHeight = 36;
inline constexpr double kToastMinWidth = 148;
inline constexpr double kToastMaxWidth = 460;
inline constexpr double kToastBottomInset = 72;
inline constexpr double kToastLineHeight = 17;
inline constexpr int kToastMaxLines = 3;

// The text's fitting width plus the icon and margins (53), kept to 148...460.
double toastWidth(double textWidth);
// Centred in the visible frame, 72 above its bottom, on whole points; a
// message too long for one line at the widest grows a line at a time, up to
// three (toastLines says which).
Frame toastFrame(double width, const QRectF& visibleFrame, int lines = 1);
struct ToastLayout {
  Frame icon;
  Frame label;
};
ToastLayout toastLayout(double width, int lines = 1);

// ---- the text ---------------------------------------------------------------------

// The lines a toast shows of `text`, wrapped at `lineWidth` in `font`: the
// whole text when it takes at most kToastMaxLines lines, else as many of its
// first sentences as fit there, never part of one: a long message leads
// with a sentence that says what is so and where the rest is (the log,
// Settings). A sentence ends at ". ", "! ", "? ", "。", "！" or "？". Only a
// first sentence longer than the whole box is cut, at the end of its last
// line.
QStringList toastLines(const QString& text, const QFont& font, double lineWidth);
// Whether the toast shows the first sentence of `text` whole, as it lays
// the text out: a message can then say less in its first sentence where
// the whole would be cut.
bool toastShowsLeadWhole(const std::string& text);
// Whether the toast shows every sentence of `text`.
bool toastShowsWhole(const std::string& text);

// ---- the window -------------------------------------------------------------------

class FloatingHudToast final : public Toast {
 public:
  // `isCompositing` tells whether window opacity shows (a compositing
  // manager runs): then the toast fades in and out, otherwise it appears
  // and goes at once.
  FloatingHudToast(platform::MainDispatcher& dispatcher, platform::Screens& screens, ThemeManager& theme,
                   std::function<bool()> isCompositing);
  ~FloatingHudToast() override;
  FloatingHudToast(const FloatingHudToast&) = delete;
  FloatingHudToast& operator=(const FloatingHudToast&) = delete;

  void show(const std::string& text, const std::string& symbol, double seconds) override;

  // For tests and screenshots (main thread).
  QWidget* window() const;
  std::uint64_t showGeneration() const { return generation_; }
  bool isOnScreen() const;
  double alpha() const;
  std::string text() const;
  // The lines on screen, as laid out.
  QStringList shownLines() const;

 private:
  void present(const std::string& text, const std::string& symbol, double seconds);
  void dismiss(std::uint64_t generation);
  void fadeTo(double target, platform::Millis durationMs, bool easeOut, std::function<void()> done);

  struct Window;
  platform::MainDispatcher& dispatcher_;
  platform::Screens& screens_;
  ThemeManager& theme_;
  std::function<bool()> isCompositing_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<platform::Timer> dismissTimer_;
  std::unique_ptr<platform::Timer> fadeTimer_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tessarin
