#include "extensions_widgets.h"

#include <QPushButton>

#include "tessarin/views/style.h"

namespace tessarin {

void tintWithAccent(QPushButton* button) {
  QPalette p = button->palette();
  // A deeper accent than the system's: white titles stay readable on it.
  p.setColor(QPalette::Button, QColor(0x00, 0x5c, 0xc8));
  p.setColor(QPalette::ButtonText, Qt::white);
  button->setPalette(p);
}

}  // namespace tessarin
