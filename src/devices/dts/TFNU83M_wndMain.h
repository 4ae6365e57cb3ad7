// TFNU83M_wndMain: the ФНУ-83М window (device type 11). Polls the station (.1) and the remote unit (.2) once
// a second, shows their states, the banner, the description lines, the DSL channel pictures and the agreed
// channel plan. Configuration editing comes through a hook; its menu item stays disabled while it is empty.
#pragma once

#include <array>
#include <functional>

#include "app/session/TNetDevice.h"
#include "devices/dts/fnu83m_link.h"

class QAction;
class QLabel;
class QListWidget;
class QTableWidget;
class QTimer;

namespace devices::dts {

class TFNU83M_wndMain;
// "Конфигурация": configuration mode, read, edit, save and write of the pair.
using FnuConfigurationHook = std::function<void(TFNU83M_wndMain&)>;
void setFnuConfigurationHook(FnuConfigurationHook hook);

class TFNU83M_wndMain : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TFNU83M_wndMain(QWidget* parent = nullptr);
  ~TFNU83M_wndMain() override;

  void setUnitAddresses(const common::Addr4& station, const common::Addr4& remote);
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void Timer1Timer();
  Fnu83mLink& link() { return m_link; }
  Fnu83mState& state() { return m_state; }

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  Fnu83mState m_state;
  Fnu83mLink m_link{m_state};
  common::Addr4 m_station{}, m_remote{};
  QLabel *lbBanner, *lbStation, *lbRemote, *lbCodes, *lbMessage;
  std::array<QLabel*, 16> m_channels{};
  QListWidget* lbDescription = nullptr;
  QTableWidget* sgAgreed = nullptr;
  QAction* mniConfig = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace devices::dts
