// The analog value frame.
#include "devices/site_controller/TZTfrmAData.h"

#include <QEvent>
#include <QMouseEvent>

#include "devices/site_controller/zt_value_format.h"

namespace devices::zt {

TZTfrmAData::TZTfrmAData(QWidget* parent) : QFrame(parent) {
  setObjectName("TZTfrmAData");
  setFixedSize(kFrameWidth, kFrameHeight);
  pnlState = new QFrame(this);
  pnlState->setObjectName("pnlState");
  pnlState->setFrameShape(QFrame::Panel);
  pnlState->setFrameShadow(QFrame::Sunken);
  pnlState->setGeometry(0, 0, kFrameWidth, kFrameHeight);
  pnlState->setAutoFillBackground(true);
  lblName = new QLabel(pnlState);
  lblName->setObjectName("lblName");
  lblName->setGeometry(4, 6, 140, 18);
  shpState = new QFrame(pnlState);
  shpState->setObjectName("shpState");
  shpState->setFrameShape(QFrame::Box);
  shpState->setGeometry(146, 7, 15, 15);
  lblState = new QLabel(shpState);
  lblState->setObjectName("lblState");
  lblState->setGeometry(1, 1, 13, 13);
  lblState->setAutoFillBackground(true);
  lblValue = new QLabel(pnlState);
  lblValue->setObjectName("lblValue");
  lblValue->setGeometry(164, 6, 112, 18);
  lblValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pmASens = new QMenu(this);
  pmASens->setObjectName("pmASens");
  btnClbr = pmASens->addAction(QStringLiteral("Калибровка"));
  btnClbr->setObjectName("btnClbr");
  // The calibration action starts hidden, and mousePressEvent() opens the menu only while it is
  // visible, so outside code has to show it first.
  btnClbr->setVisible(false);
  connect(btnClbr, &QAction::triggered, this, [this] {
    // 65535 in Tag marks a frame with no value assigned; neither calibration nor the hint is
    // requested for it.
    if (Tag != 65535 && calibrate) calibrate(Tag);
  });
  // These children cover the frame and receive the clicks first, so the filter is what lets a left
  // press on any of them reach pressed().
  for (QWidget* w : {static_cast<QWidget*>(pnlState), static_cast<QWidget*>(lblName),
                     static_cast<QWidget*>(lblValue), static_cast<QWidget*>(lblState)})
    w->installEventFilter(this);
}

// Returns the frame to the unassigned state. Deleting the action also takes it out of pmASens, and
// the pointer must become null because mousePressEvent() tests it. The action isn't created again,
// so the frame has no calibration menu from then on.
void TZTfrmAData::ZtAnalogFrameReset() {
  Tag = 65535;
  delete btnClbr;
  btnClbr = nullptr;
  setToolTip({});
}

void TZTfrmAData::setStateColor(std::uint32_t rgb) {
  QPalette p = lblState->palette();
  // Zero means no colour and gives the normal button colour, while 0x00FF00 gives green. Black
  // therefore needs a nonzero value such as 0xFF000000.
  p.setColor(QPalette::Window, rgb ? QColor(QRgb(rgb)) : palette().color(QPalette::Button));
  lblState->setPalette(p);
}

// A broken sensor shows its value in bold red and hides the state square with its border. Calling
// it with false restores the normal font, colour and square.
void TZTfrmAData::setBroken(bool broken) {
  QFont f = lblValue->font();
  f.setBold(broken);
  lblValue->setFont(f);
  QPalette p = lblValue->palette();
  p.setColor(QPalette::WindowText, broken ? QColor(Qt::red) : palette().color(QPalette::WindowText));
  lblValue->setPalette(p);
  lblState->setVisible(!broken);
  shpState->setVisible(!broken);
}

void TZTfrmAData::pressed() {
  if (Tag == 65535 || temperatureGroup || !hintFor) return;
  // The hint is requested at each press, so it reflects the moment of the click. It is set on the
  // panel too, which covers the whole frame.
  const QString hint = hintFor(Tag);
  setToolTip(hint);
  pnlState->setToolTip(hint);
}

void TZTfrmAData::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pressed();
  else if (e->button() == Qt::RightButton && btnClbr && btnClbr->isVisible()) pmASens->popup(e->globalPosition().toPoint());
  QFrame::mousePressEvent(e);
}

bool TZTfrmAData::eventFilter(QObject* o, QEvent* e) {
  // The press is only observed: the base class result is returned, so the child still gets its
  // event.
  if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) pressed();
  return QFrame::eventFilter(o, e);
}

}  // namespace devices::zt
