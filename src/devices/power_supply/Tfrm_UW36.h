// Tfrm_UW36: the УШ-36 power and battery board window (type 20, 0x2C07): battery voltage and current,
// cassette power, fans and the overall state; it moves the calibration acknowledgements into the dialog's
// pending byte.
#pragma once

#include <functional>

#include "app/session/TNetDevice.h"
#include "devices/power_supply/supply_poll.h"

class QLabel;
class QPushButton;
class QTimer;

namespace devices::supply {

class Tfrm_UW36 : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_UW36(QWidget* parent = nullptr);

  // The button opens the calibration dialog through the hook (installed with the start-up windows) and stays
  // disabled while it is not set; the window hides the button in any case.
  struct DialogHooks {
    std::function<void(Tfrm_UW36&)> calibration, closeAll;
  };
  static void setDialogHooks(DialogHooks hooks);
  // Opened for another device: the dialogs close first (a calibration cut short is said).
  bool leaveDevice(const common::DeviceRecord& next) override;

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void Timer1Timer();
  void bt_UW36_TUNEClick();
  Uw36Poll& poll() { return m_poll; }

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QLabel *Alarm = nullptr, *U_cassette = nullptr, *Vent = nullptr, *I_bat = nullptr, *U_bat = nullptr,
         *Label5 = nullptr, *Label6 = nullptr;
  QPushButton* bt_UW36_TUNE = nullptr;
  QTimer* Timer1 = nullptr;
  Uw36Poll m_poll;
};

}  // namespace devices::supply
