#pragma once
// A plain-text label in one of the text colours, following its appearance;
// on one line, text that does not fit ends in an ellipsis.
#include <QLabel>

#include "tessarin/views/style.h"

namespace tessarin {

class ToneLabel final : public QLabel {
 public:
  enum Tone { label, secondary, tertiary, alert };
  ToneLabel(const QString& text, const QFont& font, Tone tone);
  void setTone(Tone tone);
  Tone tone() const { return tone_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void apply();
  Tone tone_;
  bool dark_ = false;
};

}  // namespace tessarin
