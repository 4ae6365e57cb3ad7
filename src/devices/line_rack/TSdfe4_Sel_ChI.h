// TSdfe4_Sel_ChI: "Выбор канальных интервалов потоков E1", the modal timeslot selector of the SHDSL modem
// editor: per E1 stream (four of the base modem, four of the extension modem) its timeslots and whether
// timeslot 16 is the signalling channel. The editor reads and writes the committed selection; the dialog edits
// a working copy and commits it on OK. Timeslot 0 is always selected; the signalling channel fixes timeslot 16.
#pragma once

#include <array>

#include <QDialog>

#include "devices/line_rack/sdfe4_config.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QTabBar;

namespace devices::rack {

class TSdfe4_Sel_ChI : public QDialog {
  Q_OBJECT
 public:
  explicit TSdfe4_Sel_ChI(QWidget* parent = nullptr);

  Sdfe4Selection committed = Sdfe4Selection::initial();
  std::array<bool, kSdfe4Streams> usable{};

  void setTabIndex(int stream);
  int currentStream() const { return m_current; }
  const Sdfe4Selection& working() const { return m_work; }

  void TabChange(int index);
  void selectGroup(int group, bool on);  // groups 0..3, 4 = all 32
  void vskClick(bool on);
  void BitBtn1Click();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void store();
  void showStream(int stream);
  void fix16();
  Sdfe4Selection m_work;
  int m_current = 0;
  QTabBar* TabControl1 = nullptr;
  QWidget* Panel1 = nullptr;
  std::array<QCheckBox*, 32> ki{};
  QRadioButton *vsk_on = nullptr, *vsk_off = nullptr;
};

}  // namespace devices::rack
