// TWY007_wndStat: "ЩЮ-007 Статистика", the interface unit's statistics window (type 1): three groups (RS-485,
// RAM, PPP) that fold to their title line; on each tick of the main poll interval the next group in the order
// RS-485, PPP, RAM is asked for its block, but only while it is expanded.
#pragma once

#include <array>
#include <optional>

#include "app/session/TNetDevice.h"
#include "devices/interface_board/board_codec.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace devices::yh {

class TWY007_wndStat : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TWY007_wndStat(QWidget* parent = nullptr);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void tmr1Timer();
  // Flips a group (0 RS-485, 1 RAM, 2 PPP) between expanded and collapsed.
  void toggleGroup(int group);
  bool expanded(int group) const;
  void resetClick(int group);
  // Opened for another unit: the figures of the unit held and its missed-reply count go, so that none of them
  // is shown for the next unit before it answers.
  bool leaveDevice(const common::DeviceRecord& next) override;

 protected:
  void FormShow() override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void gbRedraw();
  void hideValues();
  std::array<QGroupBox*, 3> m_groups{};  // gbRS485, gbMem, gbPPP
  std::array<QString, 3> m_titles;
  std::vector<QLabel*> m_rsValues, m_memValues, m_pppValues;
  QProgressBar *pbMemUse = nullptr, *pbMemUseMax = nullptr;
  QTimer* tmr1 = nullptr;
  std::optional<YhRs485Stats> m_rs485;
  std::optional<YhRamBlock> m_ram;
  std::optional<YhPppStats> m_ppp;
  std::uint32_t m_noReply = 0, m_missed = 0;
  std::uint8_t m_step = 0;
};

}  // namespace devices::yh
