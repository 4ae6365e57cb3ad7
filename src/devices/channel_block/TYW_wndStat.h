// TYW_wndStat: work statistics of channel blocks below hardware 4.00: memory (reply 0x0A) and the four HDLC
// channels (reply 0x10), two folding groups and the memory reset (0x0B three times).
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <array>

#include "devices/channel_block/yw_protocol.h"

namespace devices::yw {

class TYW_wndMain;

class TYW_wndStat : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndStat(TYW_wndMain& main);
  // A reply routed by the main window (0x0A, 0x10; 0x0B to 0x0D are taken and ignored).
  void HandlePacket(Payload p);
  void btnMemResetClick();
  // Folds or unfolds a group (a double click, or a press on the marker of its caption).
  void gbDblClick(QGroupBox* group);

  QGroupBox *gbMem = nullptr, *gbHDLC = nullptr;
  QLabel *lblMemAll = nullptr, *lblMemFree = nullptr, *lblMemUse = nullptr, *lblMemUseP = nullptr,
         *lblMemUseMax = nullptr, *lblMemUseMaxP = nullptr;
  QProgressBar *pbMemUse = nullptr, *pbMemUseMax = nullptr;
  QPushButton* btnMemReset = nullptr;
  std::array<std::array<QLabel*, 4>, 4> hdlc{};  // [counter: good rx, bad rx, good tx, bad tx][channel]

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void setFolded(QGroupBox* g, bool unfolded);
  TYW_wndMain& m_main;
  QString m_memTitle, m_hdlcTitle;
};

}  // namespace devices::yw
