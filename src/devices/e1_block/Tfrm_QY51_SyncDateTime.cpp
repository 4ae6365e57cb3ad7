// The ЧЮ-51 date/time dialog.
#include "devices/e1_block/Tfrm_QY51_SyncDateTime.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <ctime>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/e1_block/qy51_state_codec.h"

namespace devices::qy51 {

// The block's address is kept as a callback, so a send uses the address that is current at that
// moment, not the one known when the dialog was made.
Tfrm_QY51_SyncDateTime::Tfrm_QY51_SyncDateTime(QWidget* owner, std::function<common::Addr4()> address)
    : QWidget(owner, Qt::Window), m_address(std::move(address)) {
  setObjectName("Tfrm_QY51_SyncDateTime");
  setWindowTitle("Синхронизация даты и времени ЧЮ-51");
  auto* l = new QGridLayout(this);
  auto* Label1 = new QLabel("Дата и время в плате:", this);
  Label1->setObjectName("Label1");
  lblDateTime = new QLabel("xx.xx.xx xx:xx", this);
  lblDateTime->setObjectName("lblDateTime");
  auto* lbl5 = new QLabel("Сетевой адрес источника:", this);
  lbl5->setObjectName("lbl5");
  edtAdrSyncDateTime = new QLineEdit(this);
  edtAdrSyncDateTime->setObjectName("edtAdrSyncDateTime");
  btn3 = new QPushButton("Установить", this);
  btn3->setObjectName("btn3");
  l->addWidget(Label1, 0, 0);
  l->addWidget(lblDateTime, 0, 1);
  l->addWidget(lbl5, 1, 0);
  l->addWidget(edtAdrSyncDateTime, 1, 1);
  l->addWidget(btn3, 2, 1);
  connect(btn3, &QPushButton::clicked, this, &Tfrm_QY51_SyncDateTime::btn3Click);
}

void Tfrm_QY51_SyncDateTime::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous event comes from the window system, as when a minimised window is restored, and
  // keeps what is on screen. A show made by the program puts the placeholders back, so an old
  // reply is not taken for a fresh one.
  if (event->spontaneous()) return;
  lblDateTime->setText("xx.xx.xx xx:xx");
  edtAdrSyncDateTime->setText("0.0.0.0");
}

// Overwrites the address field too, including text the operator has typed but not yet sent.
void Tfrm_QY51_SyncDateTime::showReply(const DateReply& r) {
  lblDateTime->setText(QString::fromStdString(sixBytesText(r.dateTime.data())));
  edtAdrSyncDateTime->setText(
      QString("%1.%2.%3.%4").arg(r.source[0]).arg(r.source[1]).arg(r.source[2]).arg(r.source[3]));
}

void Tfrm_QY51_SyncDateTime::btn3Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  const auto addr = parseSourceAddress(edtAdrSyncDateTime->text().toStdString());
  // Text that does not parse as an address stops here with an error box, before a command is built
  // from it.
  if (!addr) {
    showMessage(this, QMessageBox::Critical, "Ошибка", kBadAddressText);
    return;
  }
  // The clock is read at the click and converted to the PC's local time, not UTC.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  const auto cmd = sourceCommand(*addr, t);
  // The command is built once, so its three sends carry the same time.
  for (int i = 0; i < 3; ++i) sendToDevice(this, m_address(), kPort, cmd);
}

}  // namespace devices::qy51
