#pragma once
// A caption of the Extensions page in the label colours of the appearance,
// and the accent tint of its Add and Save buttons.
#include <QLabel>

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

// The button drawn in the accent colour with white text.
void tintWithAccent(QPushButton* button);

}  // namespace tessarin
