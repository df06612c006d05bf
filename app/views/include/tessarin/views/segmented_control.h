#pragma once
// A small select-one segmented control (rounded style): a capsule track with
// the chosen segment on a raised plate.
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace tessarin {

class SegmentedControl : public QWidget {
 public:
  explicit SegmentedControl(std::vector<QString> labels, QWidget* parent = nullptr);
  int selectedSegment() const { return selected_; }
  // Sets the selection without calling onChanged.
  void setSelectedSegment(int index);
  const std::vector<QString>& labels() const { return labels_; }
  // The segment the user clicked.
  std::function<void(int)> onChanged;
  // The segment under a point in widget coordinates; -1 outside.
  int segmentAt(const QPointF& p) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  std::vector<QString> labels_;
  int selected_ = 0;
};

}  // namespace tessarin
