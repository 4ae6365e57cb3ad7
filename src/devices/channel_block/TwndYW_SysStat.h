// TwndYW_SysStat: work statistics of channel blocks from hardware 4.00: heap and processor restarts (reply
// 0x0A), the HDLC channel records (reply 0x10) and their reset (0x11 three times).
#pragma once

#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <array>

#include "devices/channel_block/yw_protocol.h"

namespace devices::yw {

class TYW_wndMain;

class TwndYW_SysStat : public QWidget {
  Q_OBJECT
 public:
  explicit TwndYW_SysStat(TYW_wndMain& main);
  void fillSystem(const YwSysValues& v);
  void storeHdlc(const std::vector<YwHdlcRecord>& records);
  void refreshHdlc();
  void mniResetClick();

  QTabWidget* pgcStat = nullptr;
  QLabel *lblCurHeap = nullptr, *lblMaxHeap = nullptr, *lblHeapSize = nullptr, *lblFreeHeap = nullptr;
  QProgressBar* cg1 = nullptr;
  std::array<QLabel*, 7> lblRcause{};
  QTableWidget* sgHDLC = nullptr;
  QAction* mniReset = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TYW_wndMain& m_main;
  std::array<YwHdlcRecord, 4> m_records{};
};

}  // namespace devices::yw
