#include "extensions_widgets.h"

#include <QPushButton>

#include "tessarin/views/style.h"

namespace tessarin {

void tintWithAccent(QPushButton* button) {
  QPalette p = button->palette();
  p.setColor(QPalette::Button, SystemColors::forAppearance(false).accent);
  p.setColor(QPalette::ButtonText, Qt::white);
  button->setPalette(p);
}

}  // namespace tessarin
