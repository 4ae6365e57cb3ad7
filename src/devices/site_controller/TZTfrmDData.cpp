// The discrete value frame.
#include "devices/site_controller/TZTfrmDData.h"

#include <QEvent>
#include <QMouseEvent>

#include "devices/site_controller/zt_value_format.h"

namespace devices::zt {

// Children are placed relative to their parent: lblState sits at 1,1 with 13 x 13 inside the 15 x
// 15 shpState, which leaves one pixel all round for the box line.
TZTfrmDData::TZTfrmDData(QWidget* parent) : QFrame(parent) {
  setObjectName("TZTfrmDData");
  setFixedSize(kFrameWidth, kFrameHeight);
  pnlState = new QFrame(this);
  pnlState->setObjectName("pnlState");
  pnlState->setFrameShape(QFrame::Panel);
  pnlState->setFrameShadow(QFrame::Sunken);
  pnlState->setGeometry(0, 0, kFrameWidth, kFrameHeight);
  pnlState->setAutoFillBackground(true);
  shpState = new QFrame(pnlState);
  shpState->setObjectName("shpState");
  shpState->setFrameShape(QFrame::Box);
  shpState->setGeometry(6, 7, 15, 15);
  lblState = new QLabel(shpState);
  lblState->setObjectName("lblState");
  lblState->setGeometry(1, 1, 13, 13);
  lblState->setAutoFillBackground(true);
  lblValue = new QLabel(pnlState);
  lblValue->setObjectName("lblValue");
  lblValue->setGeometry(26, 6, 250, 18);
  lblValue->setAlignment(Qt::AlignCenter);
  lblValue->setAutoFillBackground(true);
  pm1 = new QMenu(this);
  pm1->setObjectName("pm1");
  off_dd = pm1->addAction(QStringLiteral("Снять с охраны"));
  off_dd->setObjectName("off_dd");
  connect(off_dd, &QAction::triggered, this, &TZTfrmDData::off_ddClick);
  // These children lie over the panel and would receive a press first, so the frame watches them
  // and answers for them in eventFilter().
  for (QWidget* w : {static_cast<QWidget*>(shpState), static_cast<QWidget*>(lblState), static_cast<QWidget*>(lblValue)})
    w->installEventFilter(this);
}

// An unset guardCommandsAllowed counts as a refusal. The item names the change, not the present
// state: a disarmed input is offered "Поставить на охрану".
bool TZTfrmDData::preparePopup() {
  const bool allowed = guardCommandsAllowed && guardCommandsAllowed() && Tag >= 0 && Tag <= 7;
  off_dd->setVisible(allowed);
  if (allowed)
    off_dd->setText(isDisarmed && isDisarmed(Tag) ? QStringLiteral("Поставить на охрану") : QStringLiteral("Снять с охраны"));
  return allowed;
}

// The conditions are tested again because they can change while the popup is open. Action 1 goes
// out for a disarmed input and 2 otherwise, also when isDisarmed is unset.
void TZTfrmDData::off_ddClick() {
  if (!(guardCommandsAllowed && guardCommandsAllowed()) || Tag < 0 || Tag > 7 || !sendArm) return;
  sendArm(Tag, isDisarmed && isDisarmed(Tag) ? 1 : 2);
}

// QColor(QRgb) ignores the top byte, so 0x00FF0000 gives opaque red, while 0 is taken by the
// button colour and can't mean black.
void TZTfrmDData::setStateColor(std::uint32_t rgb) {
  QPalette p = lblState->palette();
  p.setColor(QPalette::Window, rgb ? QColor(QRgb(rgb)) : palette().color(QPalette::Button));
  lblState->setPalette(p);
}

void TZTfrmDData::setBackground(std::uint32_t rgb) {
  for (QWidget* w : {static_cast<QWidget*>(pnlState), static_cast<QWidget*>(lblValue)}) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, rgb ? QColor(QRgb(rgb)) : palette().color(QPalette::Button));
    w->setPalette(p);
  }
}

// A press of whichever mouse button is consumed even when nothing is offered. popup() returns at
// once, and the choice arrives later through off_ddClick().
bool TZTfrmDData::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonPress) {
    if (preparePopup()) pm1->popup(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
    return true;
  }
  return QFrame::eventFilter(o, e);
}

}  // namespace devices::zt
