// Tfrm_OY_56_57_main: the ЮД-56/57 power supply window (type 27, 0x2C0D): currents, voltages, fans and the
// alarm state; it reads the unit's calibration table and regulator record for its dialogs and polls the
// statistics its open statistics dialogs show.
#pragma once

#include <array>

#include "app/session/TNetDevice.h"
#include "devices/power_supply/oy5657_poll.h"

class QAction;
class QGroupBox;
class QLabel;
class QTimer;

namespace devices::supply {

class Tfrm_OY_56_57_current_set;
class Tfrm_OY_56_57_graph;
class Tfrm_OY_56_57_tune;
class Oy5657StatDialog;

class Tfrm_OY_56_57_main : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_OY_56_57_main(QWidget* parent = nullptr);


  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void tmrSendRequestTimer();
  void mn_I_accClick();
  void mnCalibrClick();
  void mnGraphClick();
  void PPPRS2321Click();
  void RS4851Click();
  void N3Click();

  Oy5657Poll& poll() { return m_poll; }
  Oy5657StatDialog& statDialog(Oy5657Stat s) { return *m_stats[std::size_t(s)]; }
  Tfrm_OY_56_57_current_set& currentDialog() { return *m_current; }
  Tfrm_OY_56_57_graph& graphDialog() { return *m_graph; }
  Tfrm_OY_56_57_tune& tuneDialog() { return *m_tune; }

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  std::array<bool, 3> openDialogs() const;
  QLabel *lb_I_nag = nullptr, *lb_I_zr = nullptr, *lb_I_sum = nullptr, *lb_U_bat = nullptr, *lb_U_220v = nullptr,
         *lb_T = nullptr, *lb_Tab_offset = nullptr, *lblState = nullptr;
  std::array<QLabel*, 3> m_fans{};         // lb_M1..lb_M3
  std::array<QLabel*, 5> m_noCalibration{};  // Label17..Label21
  QGroupBox* m_tech = nullptr;
  QAction *mn_I_acc = nullptr, *mnSplit1 = nullptr, *mnCalibr = nullptr, *mnGraph = nullptr;
  QTimer* tmrSendRequest = nullptr;
  Oy5657Poll m_poll;
  std::array<Oy5657StatDialog*, 3> m_stats{};
  Tfrm_OY_56_57_current_set* m_current = nullptr;
  Tfrm_OY_56_57_graph* m_graph = nullptr;
  Tfrm_OY_56_57_tune* m_tune = nullptr;
};

}  // namespace devices::supply
