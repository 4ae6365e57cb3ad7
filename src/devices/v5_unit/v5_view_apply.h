// Applies the V5 decoders' changes to the named controls of a window, and the modal runner of the V5 dialogs
// that tests replace.
#pragma once

#include <functional>

#include "devices/v5_unit/v5_texts.h"

class QDialog;
class QLabel;
class QWidget;

namespace devices::v5 {

// Texts, visibility, enabled state and colours by objectName; names the window lacks are skipped. A colour
// sets the font colour of the control (of a group also of its labels) and the property "colorName" ("green",
// "red", "greyed", "normal").
void v5ApplyUpdates(QWidget& window, const V5Updates& updates);

// Timer_1sec of both windows: the exchange's traffic line in the three status panels, each as wide as its
// text + 8.
void v5ShowTrafficLine(QLabel* const (&panels)[3]);

// Shows a V5 dialog modally; true for OK. Tests install a runner that works the dialog and returns its result
// (an empty runner brings exec back).
using W305DialogRunner = std::function<bool(QDialog&)>;
void setW305DialogRunner(W305DialogRunner runner);
bool runW305Dialog(QDialog& dialog);

}  // namespace devices::v5
