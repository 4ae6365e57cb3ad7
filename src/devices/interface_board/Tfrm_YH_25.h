// Tfrm_YH_25: the interface board window (type 2), "ЯХ-25" for hardware 80 to 96 and "ЯХ-32" from 97: the
// board's clock and temperature once a second and, one a tick, the statistics of its open statistics dialogs;
// from its menu the clock setting, the flash checksum, the statistics dialogs and (ЯХ-25 from software 1.10, for
// an administrator) the Ethernet settings.
#pragma once

#include <array>
#include <optional>

#include "app/session/TNetDevice.h"
#include "devices/interface_board/board_codec.h"

class QAction;
class QLabel;
class QTimer;

namespace devices::yh {

class YhStatDialog;
class Tfrm_FlashSum;

enum class YhStat { Eth = 0, Rs485 = 1, Ppp = 2, Ram = 3 };

// "ЯХ-25" up to hardware 96 (the low byte of the hardware word), "ЯХ-32" above.
bool yhIsYh25(std::uint16_t hardware);
// The Ethernet settings need software 1.10 or later: the low byte of the word is the major number.
bool yhEthernetSoftware(std::uint16_t software);

class Tfrm_YH_25 : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_YH_25(QWidget* parent = nullptr);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void Timer1Timer();
  void N3Click();
  void mniEthernetClick();
  void Flash1Click();
  void statClick(YhStat s);
  // A write request sent three times (clock setting, statistics resets, checksum request).
  void sendThrice(std::uint16_t port, std::span<const std::uint8_t> bytes) { send(port, bytes, 3); }

  YhStatDialog& statDialog(YhStat s) { return *m_stats[std::size_t(s)]; }
  Tfrm_FlashSum& flashSum() { return *m_flash; }
  std::uint8_t pollStep() const { return m_step; }
  // The ЯХ-25 / ЯХ-32 texts for the captions.
  const char* model() const { return yhIsYh25(HardwareWord) ? "ЯХ-25" : "ЯХ-32"; }

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void send(std::uint16_t port, std::span<const std::uint8_t> bytes, int times = 1);
  void hideValues();
  QLabel *lbTime = nullptr, *lbDate = nullptr, *lbTemp = nullptr, *lbTempUnit = nullptr;
  QAction *mnSetTime = nullptr, *mniEthernet = nullptr, *Flash1 = nullptr, *mnPpp = nullptr;
  QTimer* Timer1 = nullptr;
  std::array<YhStatDialog*, 4> m_stats{};
  Tfrm_FlashSum* m_flash = nullptr;
  std::optional<YhState> m_state;
  std::uint16_t m_noReply = 0;
  std::uint8_t m_step = 0;
};

}  // namespace devices::yh
