// The serial-to-network module window.
#include "devices/site_controller/TZT_mod91.h"

#include <QFormLayout>
#include <QLabel>
#include <algorithm>

#include "devices/site_controller/zt_family.h"

namespace devices::zt {

// Edits one record of serial line settings through five combo boxes. When the window is shown, the
// port list is filled and showRecords then selects the record's values; readControls does the
// reverse when edits are completed, and the record is what gets encoded for the module or a file.
TZT_mod91::TZT_mod91(QWidget* parent) : ZtModuleWindowBase(kModuleSerial, "TZT_mod91", parent) {
  setWindowTitle(QStringLiteral("Установка параметров для ЦТ-091"));
  fileFilter = QStringLiteral("Конфигурация модуля ЦТ-91(*.zt91);;Все файлы (*.*)");
  timeoutLimit = 3;
  resend = false;
  ask = nullptr;
  auto* form = new QFormLayout;
  auto combo = [&](const char* name, const QStringList& items) {
    auto* c = new QComboBox(this);
    c->setObjectName(name);
    c->addItems(items);
    return c;
  };
  QStringList bauds;
  for (std::uint32_t b : kZt91Bauds) bauds << QString::number(b);
  cbb1 = combo("cbb1", {});
  // Being editable, the box accepts a port that is not in the list, both typed by the user and set
  // from the record.
  cbb1->setEditable(true);
  cbb2 = combo("cbb2", bauds);
  cbb3 = combo("cbb3", {"5", "6", "7", "8"});
  cbb4 = combo("cbb4", {"1", "1,5", "2"});
  cbb5 = combo("cbb5", {QStringLiteral("есть"), QStringLiteral("нет")});
  form->addRow(QStringLiteral("Скорость передачи данных"), cbb2);
  form->addRow(QStringLiteral("Количество бит данных"), cbb3);
  form->addRow(QStringLiteral("Количество стоповых бит"), cbb4);
  form->addRow(QStringLiteral("Чётность"), cbb5);
  form->addRow(QStringLiteral("Виртуальный СOM порт \"KERVA_COM\""), cbb1);
  btnEditApps = new QPushButton(QStringLiteral("Изменить"), this);
  btnEditApps->setObjectName("btnEditApps");
  form->addRow(QStringLiteral("Запускаемые файлы (*.exe)"), btnEditApps);
  body->addLayout(form);
  connect(btnEditApps, &QPushButton::clicked, this, [this] {
    // The callback is tested at the click, so it may be assigned after construction; while empty,
    // the button does nothing.
    if (editApps) editApps();
  });
  portNames = [] {
    QStringList l;
    for (int i = 1; i <= 32; ++i) l << QStringLiteral("COM%1").arg(i);
    return l;
  };
}

void TZT_mod91::windowShown() {
  QStringList names = portNames ? portNames() : QStringList();
  // The order is by text, so COM10 comes before COM2.
  std::sort(names.begin(), names.end());
  cbb1->clear();
  cbb1->addItems(names);
  if (!names.isEmpty()) cbb1->setCurrentIndex(0);
  // Has to follow the refill, which selects the first port and would otherwise replace the one
  // from the record.
  showRecords();
}

void TZT_mod91::showRecords() {
  // Port 0 means none is stored, and the box keeps its present choice.
  if (record.port) cbb1->setCurrentText(QStringLiteral("COM%1").arg(record.port));
  const int b = cbb2->findText(QString::number(record.baud));
  // A rate missing from the list leaves the selection as it was.
  if (b >= 0) cbb2->setCurrentIndex(b);
  cbb3->setCurrentText(QString::number(record.dataBits));
  // Code 3 selects "1,5", code 2 selects "2", and other values fall back to "1"; readControls maps
  // the texts back to the same codes.
  cbb4->setCurrentIndex(record.stopBits == 3 ? 1 : record.stopBits == 2 ? 2 : 0);
  cbb5->setCurrentIndex(record.parity == 1 ? 0 : 1);
}

bool TZT_mod91::readControls() {
  const auto port = zt91PortFromName(cbb1->currentText().trimmed().toStdString());
  // The port is checked before the first assignment, so a refusal leaves the whole record
  // unchanged.
  if (!port) {
    messages().error(this, windowTitle(), QStringLiteral("Номер COM порта не может быть больше 255"));
    return false;
  }
  record.port = *port;
  record.baud = cbb2->currentText().toUInt();
  record.dataBits = std::uint8_t(cbb3->currentText().toUInt());
  const QString stop = cbb4->currentText();
  record.stopBits = stop == QStringLiteral("1,5") ? 3 : stop == QStringLiteral("2") ? 2 : 1;
  record.parity = cbb5->currentText() == QStringLiteral("есть") ? 1 : 0;
  return true;
}

ZtModuleFileError TZT_mod91::takeFile(std::span<const std::uint8_t> file) {
  ZtModuleConfigFile<Zt91Config> f;
  const ZtModuleFileError e = decodeModuleConfigFile(file, f);
  // The record is replaced only after a successful decode.
  if (e == ZtModuleFileError::None) record = f.config;
  return e;
}

}  // namespace devices::zt
