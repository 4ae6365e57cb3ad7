// The RS-232C module dialog.
#include "devices/channel_block/TYW_wndYW072_Cfg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "devices/channel_block/yw_module_blocks.h"

namespace devices::yw {

// Offers five serial rates for the second byte of a two-byte module block. openFor keeps a pointer
// to the caller's block and returns while the dialog is still open, so the block must stay in
// place until the dialog closes. FormShow turns the stored code into a list position and
// btnApplyClick turns the position back into a code; Cancel writes nothing.
TYW_wndYW072_Cfg::TYW_wndYW072_Cfg(QWidget* parent) : QDialog(parent) {
  setObjectName("YW_wndYW072_Cfg");
  setWindowTitle(QStringLiteral("Настройка модуля Ж19"));
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(QStringLiteral("Модуль стыка RS-232С"), this));
  auto* g = new QGroupBox(QStringLiteral(" Скорость передачи "), this);
  cbbBaudrate = new QComboBox(g);
  cbbBaudrate->setObjectName("cbbBaudrate");
  // The rate conversions work on positions in this list, so its order and length must stay in step
  // with them.
  cbbBaudrate->addItems({"9600", "19200", "28800", "38400", "57600"});
  (new QVBoxLayout(g))->addWidget(cbbBaudrate);
  l->addWidget(g);
  auto* b = new QHBoxLayout;
  btnApply = new QPushButton(QStringLiteral("Применить"), this);
  btnApply->setObjectName("btnApply");
  btnApply->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName("btnCancel");
  connect(btnApply, &QPushButton::clicked, this, &TYW_wndYW072_Cfg::btnApplyClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  b->addWidget(btnApply);
  b->addWidget(btnCancel);
  l->addLayout(b);
}

void TYW_wndYW072_Cfg::openFor(std::array<std::uint8_t, 2>& block, const QString& caption) {
  m_block = &block;
  setWindowTitle(caption);
  FormShow();
  setModal(true);
  show();
  raise();
}

void TYW_wndYW072_Cfg::FormShow() {
  if (!m_block) return;
  // A code that yields no position leaves the selection as it was.
  if (const auto i = YwRs232RateIndex((*m_block)[1])) cbbBaudrate->setCurrentIndex(*i);
}

void TYW_wndYW072_Cfg::btnApplyClick() {
  if (m_block) (*m_block)[1] = YwRs232RateCode(cbbBaudrate->currentIndex());
  accept();
}

}  // namespace devices::yw
