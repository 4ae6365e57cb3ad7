// The polling controller's dialogs: the transfer progress windows (TtuneJA_PutConf, TtuneJA_GetConf), the
// statistics window TtuneJA_wndStat, the clock dialog Tfrm_JA_SetDateTime and the poll-option dialog
// Tfrm_JA_Option_Poll. They send through the tuning window's sender and take their answers from its
// HandlePacket.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QDialog>

class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

namespace devices::ja {

class JaChunkMachine;

// Runs a modal dialog (exec by default); tests install a runner that drives the simulator until it closes.
using JaModalRunner = std::function<int(QDialog&)>;
void setJaModalRunner(JaModalRunner r);
int jaRunModal(QDialog& d);

// "<head> [<name>], адрес: [a.b.c.d]", the address bytes unsigned: the captions of the module's windows.
QString jaAddressCaption(const QString& head, const QString& name, const std::array<std::uint8_t, 4>& a);

using JaWindowSend = std::function<void(const std::vector<std::uint8_t>&)>;

// The write and read windows: a 100 ms timer ticks the machine, the gauge shows its steps, and the window
// closes with the machine's result.
class TtuneJA_Progress : public QDialog {
  Q_OBJECT
 public:
  TtuneJA_Progress(const char* name, const QString& caption, const QString& label, QWidget* parent = nullptr);
  // Shows the window modally over `machine` (started by the caller) and answers its result.
  int run(JaChunkMachine& machine, std::function<void()> tick);
  void Timer1Timer();
  QTimer* timer() const { return Timer1; }

 protected:
  void reject() override;

 private:
  QProgressBar* cgOpProgress = nullptr;
  QTimer* Timer1 = nullptr;
  JaChunkMachine* m_machine = nullptr;
  std::function<void()> m_tick;
};

class TtuneJA_wndStat : public QDialog {
  Q_OBJECT
 public:
  TtuneJA_wndStat(JaWindowSend send, QWidget* parent = nullptr);
  void showReply(std::span<const std::uint8_t> reply);
  // No figures (of a former controller) until the next reply.
  void clearFigures();
  void Timer_Get_Stat_1secTimer();
  void BitBtn2Click();
  QTimer* statTimer() const { return Timer_Get_Stat_1sec; }

 private:
  JaWindowSend m_send;
  QTimer* Timer_Get_Stat_1sec = nullptr;
  QLabel *lbTime, *lbFree_kl, *lbMIN_Free_kl, *lbPacketCounter, *lbRS485_STATE, *lbSLAVES_PRESENT,
      *lbSLAVES_PRESENT1, *lbRS485_STAT_CRC, *lbRS485_STAT_OK;
};

class Tfrm_JA_SetDateTime : public QDialog {
  Q_OBJECT
 public:
  Tfrm_JA_SetDateTime(JaWindowSend send, QWidget* parent = nullptr);
  // Before each show: the picker at the computer's date, the spins at its time, the source group by version.
  void prepare(std::uint16_t versionWord);
  void setSourceText(const QString& t);
  void btn1Click();
  void btn3Click();

 private:
  JaWindowSend m_send;
  QDateEdit* DateTimePicker2 = nullptr;
  QSpinBox *spin_Hours, *spin_Mins, *spin_Secs;
  QGroupBox* grp2 = nullptr;
  QLineEdit* edtIPadrTime = nullptr;
};

class Tfrm_JA_Option_Poll : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_JA_Option_Poll(QWidget* parent = nullptr);
  void showReply(std::span<const std::uint8_t> reply);
  void btn3Click();
  // The corrected values of the edits, written back into them.
  std::vector<std::uint8_t> takeRequest();

 private:
  QLineEdit *edt_i_poll_dev, *edt_latency, *edt_repeats;
};

}  // namespace devices::ja
