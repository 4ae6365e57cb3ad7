// Tfrm_JU21_State: the ring terminal's statistics window, seven pages (system and memory, versions, RS-485,
// HDLC 1/2 and 3/4, Ethernet, ring priorities and reserve channels) with their reset buttons and the clock
// command. It has no timer: the terminal window polls the active page and hands the replies here.
#pragma once

#include <functional>

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/optical_ring/RingPoll.h"
#include "devices/optical_ring/ring_stats_pages.h"

class QProgressBar;
class QTabWidget;
class QTableWidget;

namespace devices::ring {

class Tfrm_JU21_State : public QDialog {
  Q_OBJECT
 public:
  // `address` gives the terminal window's device address for the commands.
  Tfrm_JU21_State(QWidget* owner, std::function<common::Addr4()> address);

  // The active page while the window is shown, None while it is hidden.
  RingStatsPage activePage() const;
  // A decoded reply of the active page.
  void showUpdate(const RingStatsUpdate& u);
  // The ring pages ts_HDLC2 and ts_Ring in the tab row (ring mode only).
  void setRingPages(bool ring);
  // The terminal window's " Статистика...": first page, the value labels of the Ethernet, HDLC 1/2 and RS-485
  // pages hidden until their replies.
  void prepareOpen();
  // "Установка даты/времени в ЯУ-" + the model, given by the terminal window.
  QString dateCaption;

  void btn_res_ethClick();
  void btn_res_hdlcClick();
  void btn_res_hdlc2Click();
  void btn_res_rs485Click();
  void btn_res_cnt_mapClick();
  void btn_setDateTimeClick();
  void pgc1Change();

 private:
  void sendThree(const std::vector<std::vector<std::uint8_t>>& requests);

  std::function<common::Addr4()> m_address;
  QTabWidget* pgc1 = nullptr;
  QProgressBar* cg1 = nullptr;
  QTableWidget* sg_bitreserv = nullptr;
};

}  // namespace devices::ring
