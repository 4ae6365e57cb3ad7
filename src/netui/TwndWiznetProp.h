// "Настройки интерфейса Ethernet": reads and writes a device's Ethernet interface settings (MAC, IP, gateway,
// mask, ARP reply wait and retries) over its family's service ports; shown modally by the family windows.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/session/TNetDevice.h"
#include "netui/wiznet_props.h"

class QEventLoop;

namespace netui {

class TwndWiznetProp : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TwndWiznetProp(QWidget* parent = nullptr);
  ~TwndWiznetProp() override;

  // Set by the opener before the window is shown.
  WiznetTarget target;
  // The write guard (the setting Ethernet_Write_Guard); read at every show.
  std::function<std::optional<std::uint32_t>()> writeGuard;
  // Sends to the device (SendToNode); tests replace it.
  std::function<void(std::uint16_t port, std::span<const std::uint8_t> bytes)> send;
  // The message boxes; tests replace them.
  std::function<void(const QString& text)> noAnswerBox;  // owned by the window, caption "Линкоскоп"
  std::function<void(const QString& text)> errorBox;     // no owner, no caption

  // Shows the window modally for a device and returns when it is closed.
  void runModal(const app::Addr4& device, const WiznetTarget& t);

  void FormShow() override;
  void FormClose();
  void Timer1Timer();
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void BitBtn1Click();

  QLineEdit *edMac = nullptr, *edIp = nullptr, *edGateway = nullptr, *edMask = nullptr, *edArpWait = nullptr,
            *edArpRetries = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QTimer* Timer1 = nullptr;
  const WiznetExchange* exchange() const { return m_exchange.get(); }

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  void apply(const WiznetExchange::Step& s);
  void setEditsEnabled(bool on);
  std::unique_ptr<WiznetExchange> m_exchange;
  QEventLoop* m_loop = nullptr;
};

// Opens the dialog for a device with its family's ports and commands (the window made at start-up).
void OpenWiznetProp(const app::Addr4& device, const WiznetTarget& target);

}  // namespace netui
