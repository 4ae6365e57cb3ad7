// The look of the G.826 ratios shown in two labels: the mantissa ("2*10") and the power of ten ("-4") beside it.
#pragma once

class QLabel;
class QWidget;

namespace devices {

// The mantissa against the exponent, the exponent smaller and raised, so that the pair reads as one power of
// ten (2*10 with -4 above its end) rather than as two figures side by side.
void setRatioPairLook(QLabel& mantissa, QLabel& exponent);

// setRatioPairLook for every pair of labels in `window`: a label named as another one with "pow", "_pow" or
// "exp" after it is that label's exponent ("ESR_1E1" and "ESR_1E1_pow", "lbA_ESR" and "lbA_ESRpow").
void setRatioPairLooks(QWidget& window);

}  // namespace devices
