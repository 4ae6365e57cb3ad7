// Coloured indicator labels.
#include "devices/common/indicator_label.h"

#include <QLabel>
#include <QPalette>

namespace devices {

void paintIndicator(QLabel* l, const QColor& c) {
  // Without this the label would not fill itself with the palette's Window colour.
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, c);
  l->setPalette(p);
  l->setProperty("colorName", c.name());
}

}  // namespace devices
