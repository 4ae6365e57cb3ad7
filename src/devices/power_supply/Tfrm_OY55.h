// Tfrm_OY55: the ЮД-55 power supply window (type 23, 0x2C09): load, charge and total current, battery and
// mains voltage and the state text; it moves the calibration acknowledgements into the dialog's pending word.
#pragma once

#include <functional>

#include "app/session/TNetDevice.h"
#include "devices/power_supply/supply_poll.h"

class QLabel;
class QPushButton;
class QTimer;

namespace devices::supply {

class Tfrm_OY55 : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_OY55(QWidget* parent = nullptr);

  // The buttons open the calibration dialog and the chart through these hooks (installed with the start-up
  // windows) and stay disabled while they are not set; the show hides both buttons in any case.
  struct DialogHooks {
    std::function<void(Tfrm_OY55&)> calibration, graph, closeAll;
  };
  static void setDialogHooks(DialogHooks hooks);
  // Opened for another device: the dialogs close first (a calibration cut short is said).
  bool leaveDevice(const common::DeviceRecord& next) override;

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void tmrSendRequestTimer();
  void btnCalibrateClick();
  void Button2Click();
  Oy55Poll& poll() { return m_poll; }

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QLabel *vI_nag = nullptr, *vI_nag_acc = nullptr, *vI_sum = nullptr, *vU_acc = nullptr, *vU_pwr = nullptr,
         *lblState = nullptr, *lbl_PWM_code = nullptr, *lbl_PWM_code_txt = nullptr;
  QPushButton *btnCalibrate = nullptr, *Button2 = nullptr;
  QTimer* tmrSendRequest = nullptr;
  Oy55Poll m_poll;
};

}  // namespace devices::supply
