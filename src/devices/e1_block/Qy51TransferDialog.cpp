/*
 * Runs a modal progress dialog around a transfer. begin() starts a 100 ms timer; a tick calls
 * step() and an accepted packet goes to reply(), each followed by refresh(). refresh() shows the
 * gauge and, once running() turns false, stops the timer and closes the dialog.
 */
#include "devices/e1_block/Qy51TransferDialog.h"

#include <algorithm>
#include <cstring>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_send.h"

namespace devices::qy51 {

namespace {
constexpr std::uint16_t kBlockPort = 0x2C0F;
}

Qy51TransferDialog::Qy51TransferDialog(const QString& objectName, const QString& caption, const QString& label,
                                       QWidget* parent)
    : QDialog(parent) {
  setObjectName(objectName);
  setWindowTitle(caption);
  setModal(true);
  auto* l = new QVBoxLayout(this);
  lblOp = new QLabel(label, this);
  lblOp->setObjectName("Label1");
  cgOpProgress = new QProgressBar(this);
  cgOpProgress->setObjectName("cgOpProgress");
  cgOpProgress->setRange(0, 100);
  cgOpProgress->setStyleSheet("QProgressBar::chunk { background: blue; }");
  PutConf_Cancel = new QPushButton("Отмена", this);
  PutConf_Cancel->setObjectName("PutConf_Cancel");
  l->addWidget(lblOp);
  l->addWidget(cgOpProgress);
  l->addWidget(PutConf_Cancel, 0, Qt::AlignCenter);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &Qy51TransferDialog::Timer1Timer);
  connect(PutConf_Cancel, &QPushButton::clicked, this, &Qy51TransferDialog::PutConf_CancelClick);
  resize(380, 110);
}

void Qy51TransferDialog::send(std::span<const std::uint8_t> d) { sendToDevice(this, DeviceAddress, kBlockPort, d); }

void Qy51TransferDialog::HandlePacket(const std::uint8_t* data, std::size_t length, std::uint16_t,
                                      const std::uint8_t* source) {
  // Packets are ignored unless a transfer is running and the first four address bytes match the
  // device.
  if (!running() || !source || std::memcmp(source, DeviceAddress.data(), 4) != 0) return;
  reply({data, length});
  refresh();
}

void Qy51TransferDialog::begin() {
  // Cut midway by another block in its window or the profile's close: said in the dialog's own words.
  declareExchange(this, windowTitle().simplified(), [this] { return running(); });
  cgOpProgress->setValue(0);
  Timer1->start();
}

void Qy51TransferDialog::Timer1Timer() {
  step();
  refresh();
}

void Qy51TransferDialog::refresh() {
  cgOpProgress->setValue(std::clamp(gauge(), 0, 100));
  if (running()) return;
  Timer1->stop();
  // A dialog that is already hidden must not be finished again; done() passes on the result stored
  // in the dialog.
  if (isVisible()) done(result());
}

void Qy51TransferDialog::reject() {
  // Escape and the window's close button end up here in Qt, so a disabled Cancel button blocks
  // them too while a transfer runs.
  if (running() && !PutConf_Cancel->isEnabled()) return;
  PutConf_CancelClick();
}

void Qy51TransferDialog::PutConf_CancelClick() {
  Timer1->stop();
  cancelTransfer();
  refresh();
  // Still needed if cancelTransfer() leaves the transfer running, as refresh() then returns early;
  // otherwise refresh() has already closed the dialog.
  if (isVisible()) done(result());
}

}  // namespace devices::qy51
