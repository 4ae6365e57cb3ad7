// The local Ethernet device dialog (read-only view of the found device).
#include "netui/TfrmTuneEthDev.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace netui {

TfrmTuneEthDev::TfrmTuneEthDev(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmTuneEthDev"));
  setWindowTitle(QStringLiteral("Настройка устройства"));
  lblDevice = new QLabel(this);
  lblDevice->setObjectName(QStringLiteral("lblDevice"));
  lblDevice->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* note = new QLabel(QStringLiteral("Изменение сетевых настроек устройства из этого окна пока не поддерживается."), this);
  btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(lblDevice);
  lay->addWidget(note);
  lay->addWidget(btnClose, 0, Qt::AlignRight);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmTuneEthDev::setDevice(const net::local_host_t& h, const QString& model) {
  auto ip = [](const net::Ip4& a) { return QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); };
  const auto& m = h.mac;
  lblDevice->setText(QStringLiteral("Тип устройства: %1\nMAC адрес: %2\nIP адрес: %3\nШлюз: %4\nМаска подсети: %5")
                         .arg(model.trimmed(),
                              QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]),
                              ip(h.ip), ip(h.gateway), ip(h.mask)));
}

}  // namespace netui
