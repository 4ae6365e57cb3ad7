// The analog-input module frame.
#include "devices/site_controller/TZT86Frame.h"

#include <QContextMenuEvent>

#include "devices/site_controller/TZTfrmAData.h"

namespace devices::zt {

TZT86Frame::TZT86Frame(QWidget* parent) : ZtModuleFrameBase(5, true, parent) {
  setObjectName("TZT86Frame");
  rows[0].name->setText(QStringLiteral("Конфигурация модуля не найдена"));
  rows[0].state->setText(QStringLiteral("По умолчанию"));
  gbSensors = new QGroupBox(QStringLiteral("Датчики температуры"), this);
  gbSensors->setObjectName("gbSensors");
  gbSensors->hide();
  CalibrPM = new QMenu(this);
  CalibrPM->setObjectName("CalibrPM");
  btnClbrI = CalibrPM->addAction(QStringLiteral("Калибровка измерителя тока"));
  btnClbrI->setObjectName("btnClbrI");
  btnClbrU = CalibrPM->addAction(QStringLiteral("Калибровка измерителей напряжения"));
  btnClbrU->setObjectName("btnClbrU");
  btnClbrI->setVisible(false);
  btnClbrU->setVisible(false);
  // The callback and Tag are read when the item is clicked, so both may be set after construction;
  // with no callback the click does nothing.
  connect(btnClbrI, &QAction::triggered, this, [this] {
    if (calibrateCurrent) calibrateCurrent(Tag);
  });
  connect(btnClbrU, &QAction::triggered, this, [this] {
    if (calibrateVoltage) calibrateVoltage(Tag);
  });
}

void TZT86Frame::setSensors(const std::vector<QString>& names) {
  // Every entry is reset, since a shorter list of names fills only the first ones and the rest
  // must not point at deleted frames.
  for (auto*& f : sensorFrames) {
    delete f;
    f = nullptr;
  }
  if (names.empty()) {
    gbSensors->hide();
    return;
  }
  const int top = height();
  for (std::size_t i = 0; i < names.size() && i < sensorFrames.size(); ++i) {
    auto* f = new TZTfrmAData(gbSensors);
    f->Tag = int(i);
    f->temperatureGroup = true;
    f->lblName->setText(names[i]);
    // Even indexes go to the left column, odd ones to the right: sensor 3 sits at x 290, y 45, in
    // the second row.
    f->move(i % 2 ? 290 : 5, 15 + int(i / 2) * 30);
    f->show();
    sensorFrames[i] = f;
  }
  // An odd count is rounded up to a full row: five names need three rows, so h is 20 + 3 * 30 =
  // 110.
  const int h = 20 + int((names.size() + 1) / 2) * 30;
  gbSensors->setGeometry(2, top - 4, 553, h);
  gbSensors->show();
  setFixedHeight(top + h);
}

void TZT86Frame::contextMenuEvent(QContextMenuEvent* e) {
  // Both actions start hidden, so a right click opens nothing until at least one of them has been
  // made visible.
  if (btnClbrI->isVisible() || btnClbrU->isVisible()) CalibrPM->popup(e->globalPos());
}

}  // namespace devices::zt
