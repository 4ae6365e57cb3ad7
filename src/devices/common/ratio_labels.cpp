// The G.826 ratios' two labels.
#include "devices/common/ratio_labels.h"

#include <algorithm>

#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace devices {

void setRatioPairLook(QLabel& mantissa, QLabel& exponent) {
  mantissa.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The mark lives on the label, so a second call does not shrink the font again.
  if (exponent.property("linkoRatioExponent").toBool()) return;  // made smaller once only
  exponent.setProperty("linkoRatioExponent", true);
  QFont f = exponent.font();
  // A font sized in pixels reports a point size of -1; it is scaled in pixels instead, 12 becoming
  // 9.
  if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.75);
  else f.setPixelSize(std::max(1, f.pixelSize() * 3 / 4));
  exponent.setFont(f);
  exponent.setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void setRatioPairLooks(QWidget& window) {
  for (QLabel* exponent : window.findChildren<QLabel*>()) {
    const QString name = exponent->objectName();
    // "_pow" comes before "pow" so that "ESR_1E1_pow" is first looked up as "ESR_1E1", not
    // "ESR_1E1_".
    for (const char* suffix : {"_pow", "pow", "exp"}) {
      const QString s = QString::fromLatin1(suffix);
      // The name must be longer than the suffix, since an empty name would make findChild match
      // any label.
      if (name.size() <= s.size() || !name.endsWith(s)) continue;
      if (QLabel* mantissa = window.findChild<QLabel*>(name.left(name.size() - s.size()))) {
        setRatioPairLook(*mantissa, *exponent);
        break;
      }
    }
  }
}

}  // namespace devices
