// The channel unit's stand-in window.
#include "devices/line_rack/RackChannelUnitView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace devices::rack {

// Builds a window around a single label and replaces that label's whole text on every setUnit
// call, so nothing from an earlier unit remains. The label is the only member; it and the layout
// belong to the window through Qt parenting and need no cleanup.
RackChannelUnitView::RackChannelUnitView(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName(QStringLiteral("TYW_wndYW065_State"));
  auto* root = new QVBoxLayout(this);
  lblState = new QLabel(this);
  lblState->setObjectName(QStringLiteral("lblState"));
  lblState->setTextInteractionFlags(Qt::TextSelectableByMouse);
  root->addWidget(lblState);
}

void RackChannelUnitView::setUnit(int slot, const UnitInfo& info, const QString& label) {
  const auto a = info.address();
  setWindowTitle(QStringLiteral("ЯШ-61 [%1]").arg(label));
  const auto st = info.state();
  // Each arg call fills the lowest-numbered marker left, so the calls must stay in the order %1 to
  // %16. Hexadecimal values are padded to two digits: 5 shows as 05. The last state byte is read
  // directly at offset 24, after the five from st.
  lblState->setText(QStringLiteral("Адрес: %1.%2.%3.%4\nСлот: %5\nСостояние: 0x%6\n"
                                   "Аппаратная версия: %7.%8\nВерсия ПО: %9.%10\n"
                                   "Байты состояния: %11 %12 %13 %14 %15 %16")
                        .arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3])
                        .arg(slot)
                        .arg(info.status(), 2, 16, QLatin1Char('0'))
                        .arg(info.at(14)).arg(info.at(15)).arg(info.at(16)).arg(info.at(17))
                        .arg(st[0], 2, 16, QLatin1Char('0')).arg(st[1], 2, 16, QLatin1Char('0'))
                        .arg(st[2], 2, 16, QLatin1Char('0')).arg(st[3], 2, 16, QLatin1Char('0'))
                        .arg(st[4], 2, 16, QLatin1Char('0')).arg(info.at(24), 2, 16, QLatin1Char('0')));
}

}  // namespace devices::rack
