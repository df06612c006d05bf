#include "tessarin/platform/screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <functional>

namespace tessarin::platform {

QRectF toBottomLeft(const QRectF& r, double primaryHeight) {
  return QRectF(r.x(), primaryHeight - r.y() - r.height(), r.width(), r.height());
}

QRectF toTopLeft(const QRectF& r, double primaryHeight) {
  // The flip is its own inverse.
  return toBottomLeft(r, primaryHeight);
}

std::optional<ScreenInfo> Screens::screenAt(const QPoint& p) const {
  auto list = screens();
  for (const auto& s : list)
    if (s.frame.contains(p)) return s;
  return primaryScreen();
}

std::optional<ScreenInfo> Screens::primaryScreen() const {
  auto list = screens();
  for (const auto& s : list)
    if (s.primary) return s;
  if (list.empty()) return std::nullopt;
  return list.front();
}

namespace {

class QtScreens final : public Screens {
 public:
  std::vector<ScreenInfo> screens() const override {
    std::vector<ScreenInfo> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens()) {
      ScreenInfo info;
      info.name = s->name().toStdString();
      info.displayId = static_cast<std::uint32_t>(std::hash<std::string>{}(info.name) & 0xffffffffu);
      info.frame = s->geometry();
      info.visibleFrame = s->availableGeometry();
      info.scale = s->devicePixelRatio();
      info.primary = (s == primary);
      info.refreshRate = s->refreshRate();
      out.push_back(std::move(info));
    }
    return out;
  }
  QPoint cursorPosition() const override { return QCursor::pos(); }
  void placeWindow(QWidget* window, const QRect& frame) override {
    if (!window) return;
    window->setGeometry(frame);
  }
};

}  // namespace

std::unique_ptr<Screens> makeQtScreens() { return std::make_unique<QtScreens>(); }

}  // namespace tessarin::platform
