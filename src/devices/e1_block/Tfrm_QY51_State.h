// Tfrm_QY51_State: the ЧЮ-51 statistics window (memory, restart causes, versions, the block's clock, RS-485,
// HDLC and Ethernet counters) with the reset commands. The block window asks for the active page's figures and
// decodes the replies into it.
#pragma once

#include <array>
#include <functional>

#include <QWidget>

#include "common/DeviceRecord.h"
#include "devices/e1_block/qy51_poll.h"
#include "devices/e1_block/qy51_stat_codec.h"
#include "devices/e1_block/qy51_state_codec.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace devices::qy51 {

class Tfrm_QY51_State : public QWidget {
  Q_OBJECT
 public:
  // `address` gives the block window's address for the commands; `shown` runs on FormShow (the HDLC chunks
  // and the gauge start again).
  Tfrm_QY51_State(QWidget* owner, std::function<common::Addr4()> address, std::function<void()> shown);

  StatePage activePage() const;
  // The decoded replies, each shown by the block window only while its page is the active page.
  void showEthernet(const EthStats& s);
  void showRs485(const Rs485Stats& s);
  void showSystem(const SystemStats& s, const Qy51BlockState& block);
  void showHdlc(const HdlcReply& r);
  void setGauge(int value);
  int gauge() const;
  // btnStateClick of the block window: first page, the ten value labels of the Ethernet and RS-485 pages hidden.
  void prepareOpen();

  void btn_res_ethClick();
  void btn_res_rs485Click();
  void btn_res_hdlc2Click();
  void btn_res_systemClick();
  void btn_setDateTimeClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void command(const std::vector<std::uint8_t>& payload);
  void FormShow();

  std::function<common::Addr4()> m_address;
  std::function<void()> m_shown;
  QTabWidget* pgc1 = nullptr;
  QLabel *lbl_free_heap, *lbl_cur_heap, *lbl_max_heap, *lbl_heap_size, *lbl_cnt_map_restart, *Label27, *lblDateTime;
  std::array<QLabel*, 7> lblRcauseCount{};
  QProgressBar* cg1 = nullptr;
  QPushButton *btn_res_system, *btn_setDateTime, *btn_res_rs485, *btn_res_hdlc2, *btn_res_eth;
  QLabel *lbl_hard_ver, *lbl_soft_ver, *Label26, *lbl_epld_ver;
  QLabel *lb_SendCnt_RS, *lb_RecvCnt_RS, *lb_BadCnt_RS, *lb_ID, *lb_LOG, *lb_State, *lb_Stations;
  QTableWidget* sg_StatHDLCE1 = nullptr;
  QProgressBar* cgOpProgress = nullptr;
  QWidget* pnl1 = nullptr;
  QLabel *lb_RecvCnt, *lb_SendCnt, *lb_BadCnt;
};

}  // namespace devices::qy51
