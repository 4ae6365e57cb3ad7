// The sub-board windows' "Настроить" and "Состояние": the channel level dialog TwndChMode of a ЯЮ-08 and the
// data sub-board window Twnd_MZ06 of a МЦ-06 (its port settings in a working copy of the slot's record, and
// the live state of its ports).
#pragma once

#include <array>
#include <cstdint>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include "devices/voice_block/Top.h"

namespace devices::voice {

class TF57_conf;

class TwndChMode : public QDialog {
  Q_OBJECT
 public:
  TwndChMode(Top& top, QWidget* parent);
  // The slot and channel edited (set before showing).
  void setChannel(int slot, int channel);
  QSlider *trckbrOUT, *trckbrIN;
  QLabel *lblOUTMin, *lblOUTMax, *lblOUTVal, *lblINMin, *lblINMax, *lblINVal;
  QRadioButton *rb1, *rb2, *rb3, *rb4, *rb5, *rb6;
  QCheckBox* chk1;
  QPushButton *btnOK, *btn1;

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void tbChange();
  Top& m_top;
  int m_slot = 0, m_channel = 0;
};

// One port's settings, bound to the working copy of the record.
class Tmz06_frm : public QWidget {
  Q_OBJECT
 public:
  Tmz06_frm(int port, QWidget* parent);
  void bind(Mz06Record* rec);
  // ShowMz06Port: the controls from the record's bits (and the bits that the rules put right).
  void ShowMz06Port();
  int port() const { return m_port; }
  QGroupBox* grp1;
  QComboBox *cbbType, *cbbMode, *cbbSpeed, *cbbBaud, *cbbData, *cbbRS485;
  QCheckBox* chkLoop;
  QLabel *lblData, *lblRS485;

 private:
  void fillSchemes(bool transparent);
  void store(std::size_t byte, std::uint8_t mask, std::uint8_t value);
  Mz06Record* m_rec = nullptr;
  int m_port;
};

class Tmz06_state_frm : public QWidget {
  Q_OBJECT
 public:
  Tmz06_state_frm(int port, QWidget* parent);
  void showStatus(std::uint8_t status);
  void neutral();
  QGroupBox* grp1;
  QLabel *lblRx, *lblTx, *lblLoop, *lblRLoop;
};

class Twnd_MZ06 : public QDialog {
  Q_OBJECT
 public:
  Twnd_MZ06(Top& top, QWidget* parent);
  // The slot (set before showing) and the page to open on (0 "Конфигурация", 1 "Состояние").
  void setSlot(int slot, int page);
  int slot() const { return m_slot; }
  // ShowMz06State: the four status bytes of a slot's ports.
  void ShowMz06State(std::uint8_t slot, const std::uint8_t* status, std::size_t n);
  Mz06Record work{};
  QTabWidget* PageControl1;
  std::array<Tmz06_frm*, 4> frames{};
  std::array<Tmz06_state_frm*, 4> stateFrames{};
  QPushButton *btnOK, *btnCancel, *btn1;
  QTimer *tmr1, *tmrTout;

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void pageChanged(int page);
  Top& m_top;
  int m_slot = 0;
};

// The two dialogs of a main window: they fill the sub-board windows' "Настроить" and "Состояние" and take
// Top's МЦ-06 state replies.
class VoiceSubBoardDialogs : public QObject {
  Q_OBJECT
 public:
  explicit VoiceSubBoardDialogs(TF57_conf& conf);
  ~VoiceSubBoardDialogs() override;
  TwndChMode* levels;
  Twnd_MZ06* mz06;

 private:
  Top& m_top;
};

VoiceSubBoardDialogs* InstallVoiceSubBoardDialogs(TF57_conf& conf);

}  // namespace devices::voice
