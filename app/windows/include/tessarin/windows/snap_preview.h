#pragma once
// The preview of where a dragged window will snap: a rounded frame over the
// target with a badge naming it. It never takes the focus or a click: an
// override-redirect window that input passes through. Under a compositor it
// is translucent glass; without one only its outline and badge are drawn
// (the rest of the window is cut away by its shape).
#include <QRect>
#include <functional>
#include <memory>
#include <string>

#include "tessarin/views/style.h"

class QWidget;

namespace tessarin {
class ThemeManager;
}

namespace tessarin::windows {

// ---- geometry, in points with the origin at the bottom-left ----------------

inline constexpr double kSnapPreviewInset = 8;
inline constexpr double kSnapBadgeHeight = 34;

// The preview's frame: the target inset by 8 on every side.
Frame snapPreviewFrame(const Frame& target);
// The badge's width for a title of that fitting width: 49 more, at most the
// preview's width less 36, at least 92.
double snapBadgeWidth(double titleWidth, double previewWidth);
struct SnapBadgeLayout {
  Frame pill;   // within the preview
  Frame icon;   // within the pill
  Frame label;  // within the pill
  friend bool operator==(const SnapBadgeLayout&, const SnapBadgeLayout&) = default;
};
SnapBadgeLayout snapBadgeLayout(double previewWidth, double previewHeight, double pillWidth);
// The drawn symbol of a snap command.
std::string snapSymbol(const std::string& cmdId);

// ---- the window --------------------------------------------------------------

class SnapPreview {
 public:
  virtual ~SnapPreview() = default;
  // Shows the preview over `target` (X coordinates, the whole target; the
  // preview insets it), or moves it there when it is showing.
  virtual void show(const QRect& target, const std::string& cmdId, const std::string& title) = 0;
  virtual void hide() = 0;
  virtual bool isShowing() const = 0;
};

class NullSnapPreview final : public SnapPreview {
 public:
  void show(const QRect&, const std::string&, const std::string&) override {}
  void hide() override {}
  bool isShowing() const override { return false; }
};

class SnapPreviewOverlay final : public SnapPreview {
 public:
  // `isCompositing` tells whether window opacity shows.
  SnapPreviewOverlay(ThemeManager& theme, std::function<bool()> isCompositing);
  ~SnapPreviewOverlay() override;
  SnapPreviewOverlay(const SnapPreviewOverlay&) = delete;
  SnapPreviewOverlay& operator=(const SnapPreviewOverlay&) = delete;

  void show(const QRect& target, const std::string& cmdId, const std::string& title) override;
  void hide() override;
  bool isShowing() const override { return showing_; }

  // For tests and screenshots.
  QWidget* window() const;
  QRect targetGeometry() const;  // where the window is, or is moving to
  bool translucent() const;      // drawn as glass (a compositor runs)
  std::string title() const;

 private:
  struct Window;
  std::unique_ptr<Window> window_;
  ThemeManager& theme_;
  std::function<bool()> isCompositing_;
  bool showing_ = false;
};

}  // namespace tessarin::windows
