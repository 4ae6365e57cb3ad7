// TYW_wndDebug: the debug counters of channel blocks below hardware 4.00 (reply 0x11).
#pragma once

#include <QLabel>
#include <QWidget>
#include <vector>

#include "devices/channel_block/yw_protocol.h"

namespace devices::yw {

class TYW_wndMain;

class TYW_wndDebug : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndDebug(TYW_wndMain& main);
  void fill(const YwDebug& d);
  // By offset order: lblPlisCnt, lblMatchCnt, lblCfg0..4, (16: none), lblSendMapper0..3, lblRestart.
  std::vector<QLabel*> words;
  QLabel *lblMcucsr = nullptr, *lblMapRetry = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace devices::yw
