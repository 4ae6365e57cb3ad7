// TJOL9_GetConf: the modal progress dialog of a regenerator configuration read ("Чтение конфигурации из
// регенератора"); TJOL9_PutConf is the same dialog for a write. A 100 ms timer drives RegenTransfer; the
// dialog ends with Accepted (done), Rejected (cancelled) or kNoAnswer.
#pragma once

#include <QDialog>

#include "devices/line_rack/rack_poll.h"
#include "devices/line_rack/regen_transfer.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace devices::rack {

class TJOL9_GetConf : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kNoAnswer = 3;  // the dialog's result on time-out

  TJOL9_GetConf(const Addr& head, RegenTransfer transfer, QWidget* parent = nullptr);

  void Timer1Timer();
  // A rack reply for this slot from the regenerator window.
  void reply(std::span<const std::uint8_t> data) { m_transfer.reply(data); }
  const RegenTransfer& transfer() const { return m_transfer; }

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  Addr m_head;
  RegenTransfer m_transfer;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* Timer1 = nullptr;
  bool m_finishing = false;
};

}  // namespace devices::rack
