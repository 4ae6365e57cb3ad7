// TwndYQ47_statForm: "Статистика" of one line terminal modem: RAM use, restarts and their cause, and the
// packet counters of the two HDLC controllers. The modem window makes it, polls the unit once a second while
// it is shown and fills it from each statistics reply; its "Сброс" sends the reset command.
#pragma once

#include <array>
#include <cstdint>

#include <QWidget>

#include "common/DeviceRecord.h"
#include "devices/line_rack/modem_tools.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace devices::rack {

class TwndYQ47_statForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWidth = 578, kNarrowWidth = 313;

  explicit TwndYQ47_statForm(QWidget* parent = nullptr);

  // The unit: its address and what decides the reply's layout (status bit 2: cause bits; HDLC counters).
  void setUnit(const common::Addr4& address, std::uint8_t status, std::uint16_t hardware, int version);
  const common::Addr4& address() const { return m_address; }
  bool withHdlc() const { return m_hdlc; }

  // A statistics reply [non-zero, 0x18, ...] (short replies are ignored).
  void showStatistics(std::span<const std::uint8_t> reply);
  void btn1Click();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void FormShow();
  void fitWidth();
  common::Addr4 m_address{};
  bool m_causeBits = false, m_hdlc = false;
  QLabel *KmemTotal, *KmemFree, *KmemUsed, *KmemUsedMax, *Used_p, *UsedMax_p, *lblRestart, *lblSoftRestart, *lblMcucsr;
  QProgressBar *bar_Used, *bar_UsedMax;
  std::array<QLabel*, 16> m_hdlcLabels{};
  QWidget* m_hdlcPart = nullptr;
  QPushButton* btn1 = nullptr;
};

}  // namespace devices::rack
