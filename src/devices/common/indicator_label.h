// The coloured squares of the device windows (alarm indicators, link states): a label filled with one colour,
// whose name it keeps in the property "colorName" for the offscreen tests.
#pragma once

#include <QColor>

class QLabel;

namespace devices {

void paintIndicator(QLabel* label, const QColor& colour);

}  // namespace devices
