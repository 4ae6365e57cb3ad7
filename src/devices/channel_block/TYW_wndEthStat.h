// TYW_wndEthStat: the Ethernet statistics of the channel block (reply 0x0F, parts 1 and 2).
#pragma once

#include <QLabel>
#include <QTableWidget>
#include <QWidget>
#include <array>

#include "devices/channel_block/yw_protocol.h"

namespace devices::yw {

class TYW_wndMain;

class TYW_wndEthStat : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndEthStat(TYW_wndMain& main);
  void fill(const YwEthStat& s);

  QLabel *lblFreeClusts = nullptr, *lblRecs = nullptr;
  std::array<QLabel*, 4> envMain{}, envE16{};  // lblEnvStartAmain.., lblEnvStartA..
  QTableWidget* gridEthStat = nullptr;
};

}  // namespace devices::yw
