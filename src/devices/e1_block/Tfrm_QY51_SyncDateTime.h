// Tfrm_QY51_SyncDateTime: the ЧЮ-51 date/time dialog: the block's clock and the address of the device it takes
// its time from ("J"), and "Установить", which sends the new source with the PC's time ("K").
#pragma once

#include <functional>

#include <QWidget>

#include "common/DeviceRecord.h"
#include "devices/e1_block/qy51_stat_codec.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace devices::qy51 {

class Tfrm_QY51_SyncDateTime : public QWidget {
  Q_OBJECT
 public:
  Tfrm_QY51_SyncDateTime(QWidget* owner, std::function<common::Addr4()> address);
  // Reply "J", decoded by the block window.
  void showReply(const DateReply& r);
  void btn3Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::function<common::Addr4()> m_address;
  QLabel* lblDateTime = nullptr;
  QLineEdit* edtAdrSyncDateTime = nullptr;
  QPushButton* btn3 = nullptr;
};

}  // namespace devices::qy51
