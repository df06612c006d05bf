#pragma once
// A simple clickable sidebar row (icon and title) until the sidebar's own
// navigation item takes its place: same construction, `isSelected` and
// `applyStyle()`.
#include <QString>
#include <QWidget>
#include <functional>

namespace tessarin {

class PrefSidebarRow final : public QWidget {
 public:
  PrefSidebarRow(const QString& title, const QString& symbolName, std::function<void()> onClick,
                 QWidget* parent = nullptr);
  bool isSelected = false;
  void applyStyle() { update(); }
  const QString& title() const { return title_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  QString title_, symbol_;
  std::function<void()> onClick_;
  bool hovered_ = false, pressed_ = false;
};

}  // namespace tessarin
