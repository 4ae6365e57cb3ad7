// The channel block's own firmware form (not reachable; see the header).
#include "netui/TYW_wndFirmware.h"

#include <ctime>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "app/main/Settings.h"
#include "netui/firmware_window_parts.h"
#include "net/send_to_node.h"
#include "app/session/device_binding.h"

namespace netui {

// Reads the image named in the edit, then sends its prepare request on a slow repeat until the
// attempts run out. A click loads the image, takes a new tag and zeroes both counters;
// tmrSendTimer() works from that state alone. The click calls it directly, so the first request
// does not wait for the timer.
TYW_wndFirmware::TYW_wndFirmware(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("YW_wndFirmware"));
  setWindowTitle(QStringLiteral("Обновление ПО"));
  auto* row = new QHBoxLayout(this);
  edtCPU_File = new QLineEdit(this);
  edtCPU_File->setObjectName(QStringLiteral("edtCPU_File"));
  btnUpgradeCPU = new QPushButton(QStringLiteral("Обновить"), this);
  btnUpgradeCPU->setObjectName(QStringLiteral("btnUpgradeCPU"));
  row->addWidget(edtCPU_File);
  row->addWidget(btnUpgradeCPU);
  tmrSend = new QTimer(this);
  tmrSend->setInterval(200);
  confirm = FwQuestionBox(this);
  send = [this](const std::vector<std::uint8_t>& b) { app::bindings().sendFrom(this, DeviceAddress, net::kFwPortChannelBlock, b); };
  connect(btnUpgradeCPU, &QPushButton::clicked, this, &TYW_wndFirmware::btnUpgradeClick);
  connect(tmrSend, &QTimer::timeout, this, &TYW_wndFirmware::tmrSendTimer);
}

void TYW_wndFirmware::btnUpgradeClick() {
  if (confirm && !confirm(windowTitle(), QStringLiteral("Начало процедуры обновления ПО приведет к удалению внутреннего "
                                                        "журнала событий блока ЯШ. Продолжить?")))
    return;
  auto r = net::FwReadImageFile(edtCPU_File->text().toStdString(), 16, app::settings().firmwareSignature);
  if (r.result != net::FwReadResult::Ok) return;
  // The old image, tag and counters change only after a good read, so a failed one leaves a
  // running sequence as it was.
  m_image = std::move(r.image);
  m_tag = std::uint32_t(std::time(nullptr));
  m_ticks = 0;
  m_sends = 0;
  tmrSend->start();
  tmrSendTimer();
}

void TYW_wndFirmware::tmrSendTimer() {
  // The old count is tested: sends fall on counts 0, 71, 142, 213 and 284, which is 14.2 s apart
  // at 200 ms. Count 355 finds five sends made and stops the timer.
  if (m_ticks++ % 71 != 0) return;
  if (m_sends >= 5) {
    tmrSend->stop();  // no replies reach this form: it stops without a message
    return;
  }
  ++m_sends;
  if (send) send(net::FwPrepareRequest(m_image.raw, m_tag));
}

}  // namespace netui
