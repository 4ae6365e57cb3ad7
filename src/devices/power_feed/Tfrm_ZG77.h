// Tfrm_ZG77 and Tfrm_ZG79: the ЗГ-77 (type 21, 0x2C08) and ЗГ-79 (type 34, 0x2C14) line-power feed unit
// windows, one class told apart by its variant: values, alarms, state with the master/slave role, PC control,
// feed on/off and three settings.
#pragma once

#include "app/session/TNetDevice.h"
#include "devices/power_feed/feed_poll.h"
#include "devices/power_feed/feed_window_parts.h"

class QLabel;
class QTimer;

namespace devices::feed {

class Tfrm_ZG77 : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_ZG77(QWidget* parent = nullptr) : Tfrm_ZG77(zg77Variant(), "Tfrm_ZG77", parent) {}

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void Timer1Timer();
  void BTN_DISTClick();
  void BTN_MANClick();
  void BTN_ZG_ONClick();
  void BTN_ZG_OFFClick();
  void settingsInput(FeedSettingsInput input);
  Zg77Poll& poll() { return m_poll; }
  QTimer* pollTimer() const { return Timer1; }

 protected:
  Tfrm_ZG77(const Zg77Variant& variant, const char* className, QWidget* parent);
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  const Zg77Variant& m_variant;
  FeedWindowParts m_parts;
  QLabel* CUR_MODE = nullptr;
  QTimer *Timer1 = nullptr, *Timer2 = nullptr;
  Zg77Poll m_poll;
};

class Tfrm_ZG79 : public Tfrm_ZG77 {
  Q_OBJECT
 public:
  explicit Tfrm_ZG79(QWidget* parent = nullptr) : Tfrm_ZG77(zg79Variant(), "Tfrm_ZG79", parent) {}
};

}  // namespace devices::feed
