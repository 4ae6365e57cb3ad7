// TZG72_FORM: the ЗГ-72 line-power feed board window (device type 4): values, alarms and state, PC control,
// feed on/off, telecontrol with the regenerator step and three settings; a port per operation in 0x2410-0x2418.
#pragma once

#include "app/session/TNetDevice.h"
#include "devices/power_feed/feed_poll.h"
#include "devices/power_feed/feed_window_parts.h"

class QLabel;
class QPushButton;
class QTimer;

namespace devices::feed {

class TZG72_FORM : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TZG72_FORM(QWidget* parent = nullptr);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void Timer1Timer();
  void BTN_DISTClick();
  void BTN_MANClick();
  void BTN_ZG_ONClick();
  void BTN_ZG_OFFClick();
  void BTN_POBRClick();
  void BTN_PNORMClick();
  void BTN_RGN_NEXTClick();
  void settingsInput(FeedSettingsInput input);
  Zg72Poll& poll() { return m_poll; }

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  FeedWindowParts m_parts;
  QLabel *lPolarity = nullptr, *WORK_MODE = nullptr, *TELC_MODE = nullptr, *POL_NORM = nullptr, *POL_OBR = nullptr,
         *RGN_LABEL = nullptr, *RGN_NUM = nullptr;
  QPushButton *BTN_POBR = nullptr, *BTN_PNORM = nullptr, *BTN_RGN_NEXT = nullptr;
  QTimer* Timer1 = nullptr;
  Zg72Poll m_poll;
};

}  // namespace devices::feed
