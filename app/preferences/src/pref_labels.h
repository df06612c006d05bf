#pragma once
// A plain-text label in one of the text colours, following its appearance;
// on one line, text that does not fit ends in an ellipsis and the whole text
// shows as its tooltip.
#include <QLabel>

#include "tessarin/views/style.h"
#include "tessarin/views/wrapped_text.h"

namespace tessarin {

// The quietest text of the settings pages (hints, empty lists, counts):
// quieter than secondary text, still 3:1 on the cards and wells.
QColor tertiaryTextColor(bool dark);

// keepPathsWhole() wraps it as the toast wraps (wrapped_text.h): a path is
// never broken right after a "/".
class ToneLabel final : public PathKeepingLabel {
 public:
  enum Tone { label, secondary, tertiary, alert };
  ToneLabel(const QString& text, const QFont& font, Tone tone);
  void setTone(Tone tone);
  Tone tone() const { return tone_; }
  // One line that does not fit its width.
  bool isCut() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void apply();
  Tone tone_;
  bool dark_ = false;
};

}  // namespace tessarin
