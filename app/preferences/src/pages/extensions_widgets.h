#pragma once
// The accent tint of the Extensions page's Add and Save buttons.
class QPushButton;

namespace tessarin {

// The button drawn in the accent colour with white text.
void tintWithAccent(QPushButton* button);

}  // namespace tessarin
