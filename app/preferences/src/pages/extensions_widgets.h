#pragma once
// Small widgets of the Extensions page: captions in the label colours of the
// appearance and the segmented control that switches the sub-tabs.
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;

namespace tessarin {

// One line of 11.5-point text in the secondary (or tertiary) label colour
// of the present appearance, cut at its tail when narrow.
class CaptionLabel : public QLabel {
 public:
  explicit CaptionLabel(const QString& text, bool tertiary, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool tertiary_;
};

// Select-one segments of equal width.
class SegmentedControl : public QWidget {
 public:
  explicit SegmentedControl(const QStringList& labels, QWidget* parent = nullptr);
  int selectedSegment() const { return selected_; }
  void setSelectedSegment(int index);
  int segmentCount() const { return int(buttons_.size()); }
  QPushButton* segment(int index) const { return buttons_.at(std::size_t(index)); }
  // A segment chosen by the user.
  std::function<void(int index)> onSelect;

 private:
  std::vector<QPushButton*> buttons_;
  int selected_ = -1;
};

}  // namespace tessarin
