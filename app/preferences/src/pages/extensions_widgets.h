#pragma once
// A caption of the Extensions page in the label colours of the appearance.
#include <QLabel>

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

}  // namespace tessarin
