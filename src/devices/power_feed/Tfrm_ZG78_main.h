// Tfrm_ZG78_main: the ЗГ-78 / ЗГ-80 line-power feed board window (type 30, 0x2C10): values, alarm classes,
// modes and calibration state, PC control, feed on/off and three settings. It decodes every reply of the
// port, also those the calibration and regulator dialogs read (table, regulator record, steps, acks).
#pragma once

#include <functional>

#include "app/session/TNetDevice.h"
#include "devices/power_feed/feed_poll.h"
#include "devices/power_feed/feed_window_parts.h"

class QAction;
class QLabel;
class QTimer;

namespace devices::feed {

class Tfrm_ZG78_main : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_ZG78_main(QWidget* parent = nullptr);

  // "Калибровка" and "График" open the calibration and regulator dialogs through these hooks (installed with
  // the start-up windows) and stay disabled while they are not set; the show hides both items in any case.
  struct DialogHooks {
    std::function<void(Tfrm_ZG78_main&)> calibration, graph, closeAll;
  };
  static void setDialogHooks(DialogHooks hooks);
  // Opened for another device: the dialogs close first (a calibration cut short is said).
  bool leaveDevice(const common::DeviceRecord& next) override;

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void tmrSendRequestTimer();
  void BTN_DISTClick();
  void BTN_MANClick();
  void BTN_ZG_ONClick();
  void BTN_ZG_OFFClick();
  void mnCalibrClick();
  void mnGraphClick();
  void settingsInput(FeedSettingsInput input);
  Zg78Poll& poll() { return m_poll; }

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  FeedWindowParts m_parts;
  QLabel *WORK_MODE = nullptr, *IND_CALIBR = nullptr, *NoCalibr = nullptr;
  QAction *mnCalibr = nullptr, *mnGraph = nullptr;
  QTimer* tmrSendRequest = nullptr;
  Zg78Poll m_poll;
};

}  // namespace devices::feed
