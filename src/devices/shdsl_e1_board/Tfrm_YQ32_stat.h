// Tfrm_YQ32_stat: the ЯЧ-32 statistics window (memory and restarts, HDLC channels towards the lines, the E1
// streams and ДС, RS-485, the Ethernet switch) with one rotating request every 5 s and the counter resets.
// The board window creates it, feeds it the replies 0x11, 0x15, 0x17 and 0x42, and destroys it.
#pragma once

#include <array>
#include <deque>

#include <QWidget>

#include "common/DeviceRecord.h"
#include "devices/shdsl_e1_board/yq32_stat_codec.h"
#include "app/session/device_binding.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace devices::yq32 {

class Tfrm_YQ32_stat : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_YQ32_stat(QWidget* parent = nullptr);

  void setDeviceAddress(const common::Addr4& a) {
    m_address = a;
    app::bindings().bindFor(this, a);
  }
  const common::Addr4& deviceAddress() const { return m_address; }

  // A reply passed on by the board window.
  void HandleStatReply(const std::uint8_t* data, std::size_t length, std::uint16_t port, const std::uint8_t* source);

  void Timer1Timer();
  void PageControl1Change(int index);
  void resetClick(StatPage page);
  // Reset groups still waiting for their pause (the ДС reset sends its five groups 10 ms apart).
  std::size_t resetGroupsWaiting() const { return m_resetQueue.size(); }
  const Yq32StatPoll& poll() const { return m_poll; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void FormShow();
  void fillHdlcRow(QTableWidget* grid, int row, const HdlcCounters& c);
  void sendNextResetGroup();

  QTabWidget* PageControl1 = nullptr;
  QTimer* Timer1 = nullptr;
  QTimer* m_resetPause = nullptr;  // single shot: the pause before the next reset group
  std::deque<ResetGroup> m_resetQueue;
  QLabel *KmemTotal, *KmemFree, *KmemUsed, *KmemUsedMax, *Used_p, *UsedMax_p, *lblRestart, *lblSoftRestart, *lblMcucsr;
  QLabel *lb_SendCnt, *lb_RecvCnt, *lb_BadCnt, *lb_ID, *lb_LOG, *lb_State, *lb_Stations;
  QProgressBar *bar_Used, *bar_UsedMax;
  QTableWidget *sg_StatHDLC_DSL, *sg_StatHDLC_E1, *sg_StatHDLC_DS, *sg_StatEth;
  common::Addr4 m_address{};
  Yq32StatPoll m_poll;
  std::array<HdlcCounters, 32> HdlcCounters_{};
};

}  // namespace devices::yq32
