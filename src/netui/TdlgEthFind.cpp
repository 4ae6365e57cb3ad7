// The local device search's wait dialog.
#include "netui/TdlgEthFind.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace netui {

// Counts search passes down on a one-second timer while the dialog is up. Showing it resets the
// count, each tick runs sendPass, and the tenth accepts, about ten seconds after showing; Cancel
// rejects at once.
constexpr int kSearchPasses = 10;

TdlgEthFind::TdlgEthFind(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("dlgEthFind"));
  setWindowFlag(Qt::FramelessWindowHint);
  auto* text = new QLabel(QStringLiteral("Производится поиск устройств в локальной сети, ждите ..."), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(text);
  lay->addWidget(CancelBtn, 0, Qt::AlignHCenter);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(Timer1, &QTimer::timeout, this, &TdlgEthFind::Timer1Timer);
  // Covers both ways of closing, so no further pass is sent once the dialog has finished.
  connect(this, &QDialog::finished, Timer1, &QTimer::stop);
}

void TdlgEthFind::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TdlgEthFind::FormShow() {
  m_passes = kSearchPasses;
  Timer1->start();
}

void TdlgEthFind::Timer1Timer() {
  // Keeps a tick outside a search from taking the count below zero.
  if (m_passes == 0) return;
  if (sendPass) sendPass();
  if (--m_passes == 0) accept();
}

}  // namespace netui
