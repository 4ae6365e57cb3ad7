// TYW_wndQ41Q52Stat: statistics of a serial module of the channel block (reply 0x08, two halves).
#pragma once

#include <QTableWidget>
#include <QWidget>

#include "devices/channel_block/yw_protocol.h"

namespace devices::yw {

class TYW_wndMain;

class TYW_wndQ41Q52Stat : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndQ41Q52Stat(TYW_wndMain& main);
  // Shows the window for module position `tag` (the Q73 form is wider with a third column).
  void openFor(int tag, bool q73);
  void fill(const YwModuleStat& s);
  int tag() const { return m_tag; }
  QTableWidget* gridS1S2Stat = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TYW_wndMain& m_main;
  int m_tag = 0;
};

}  // namespace devices::yw
