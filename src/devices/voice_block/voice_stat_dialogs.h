// The voice block's statistics dialogs (RS-485, RS-232 (PPP), Ethernet, radio path, DTMF, the "Система" and
// "HDLC" pages) and the diagnostic window Tf57debug. Top sends their requests and hands them its replies;
// the three interface dialogs are polled by Top's statTimer, the others by a timer of their own while shown.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include "devices/voice_block/Top.h"

namespace devices::voice {

class TF57_conf;

// The common part of the three interface dialogs: counted into Top's StatDialogsOpen while shown, their
// value labels hidden until the first reply after opening.
class VoiceLinkStatDialog : public QWidget {
  Q_OBJECT
 public:
  VoiceLinkStatDialog(Top& top, const char* name, const char* heading, QWidget* parent);
  // The menu's opening: caption, labels hidden, statTimer started at once, shown in front.
  void openWith(const QString& caption);
  // The port Top's statTimer asks on while this dialog is shown.
  virtual std::uint16_t pollPort() const = 0;
  virtual void showReply(const std::uint8_t* d, std::size_t len) = 0;
  QPushButton* resetButton = nullptr;

 protected:
  QLabel* addValue(const char* name, const char* text);
  // The decoded values into their labels, each made visible.
  static void showValues(std::initializer_list<std::pair<QLabel*, QString>> shown);
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  Top& m_top;

 private:
  QWidget* m_rows = nullptr;
  std::vector<QLabel*> m_values;
  bool m_counted = false;
};

class Tf57_rs485stat : public VoiceLinkStatDialog {
  Q_OBJECT
 public:
  Tf57_rs485stat(Top& top, QWidget* parent);
  std::uint16_t pollPort() const override { return 0x1417; }
  void showReply(const std::uint8_t* d, std::size_t len) override;
  QLabel *lb_SendCnt, *lb_RecvCnt, *lb_BadCnt, *lb_ID, *lb_LOG, *lb_State, *lb_Stations;
};

class Tf57_pppstat : public VoiceLinkStatDialog {
  Q_OBJECT
 public:
  Tf57_pppstat(Top& top, QWidget* parent);
  std::uint16_t pollPort() const override { return 0x1419; }
  void showReply(const std::uint8_t* d, std::size_t len) override;
  QLabel *lb_SendCnt, *lb_RecvCnt, *lb_BadCnt, *lb_State;
};

class Tf57_ethstat : public VoiceLinkStatDialog {
  Q_OBJECT
 public:
  Tf57_ethstat(Top& top, QWidget* parent);
  std::uint16_t pollPort() const override { return 0x1435; }
  void showReply(const std::uint8_t* d, std::size_t len) override;
  QLabel *lbl_SendCnt, *lbl_RecvCnt, *lbl_BadCnt;
};

// The windows that poll with a Timer1 of their own (1000 ms) while shown.
class VoicePolledDialog : public QDialog {
  Q_OBJECT
 public:
  VoicePolledDialog(Top& top, const char* name, const char* caption, QWidget* parent);
  virtual void Timer1Timer() = 0;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  Top& m_top;
};

class TfrmRT : public VoicePolledDialog {
  Q_OBJECT
 public:
  TfrmRT(Top& top, QWidget* parent);
  void Timer1Timer() override { m_top.RequestRadioPath(); }
  void showReply(const std::uint8_t* d, std::size_t len);
  QLineEdit *edRecv, *edTrans;
  QPushButton* Button1;
};

class Twndf57_dtmf : public VoicePolledDialog {
  Q_OBJECT
 public:
  Twndf57_dtmf(Top& top, QWidget* parent);
  void Timer1Timer() override { m_top.RequestDtmf(false); }
  void showReply(const std::uint8_t* d, std::size_t len);
  QLineEdit* edVer;
  std::array<QLineEdit*, 3> edPow{};
  QPlainTextEdit* mDtmf;
  QPushButton *Button1, *Button2;
};

class Twndf57_stat : public VoicePolledDialog {
  Q_OBJECT
 public:
  Twndf57_stat(Top& top, QWidget* parent);
  // The menu's "Система" (0) and "HDLC" (1).
  void openPage(int page);
  int page() const { return m_page; }
  void Timer1Timer() override { m_top.RequestStatistics(m_page, false); }
  // A reply on 0x141D or 0x141B refills the memo when it belongs to the page shown.
  void showReply(std::uint16_t port, const std::uint8_t* d, std::size_t len);
  QPlainTextEdit* mmo1;
  QPushButton *btn1, *btn2;

 private:
  int m_page = 0;
};

// The diagnostic window: the board's trace read to its end, the DS statistics requests. Nothing of the
// program shows it.
class Tf57debug : public QWidget {
  Q_OBJECT
 public:
  Tf57debug(Top& top, QWidget* parent);
  // The trace reply (whether or not the window is shown).
  void showTrace(const std::uint8_t* d, std::size_t len);
  QPlainTextEdit* Memo1;
  QPushButton *Button1, *Button2, *Button3, *Button4, *Button5;
  QSpinBox* UpDown1;
  QLineEdit* Edit1;

 private:
  void sendIndex(std::uint16_t port, std::uint16_t v);
  Top& m_top;
  std::uint16_t m_traceIndex = 0;
  bool m_tracing = false;
};

// The dialogs of one main window: made once, they fill the window's hooks (so that its "Статистика" items
// are enabled), take Top's statTimer polls and its dialog replies, and close with the main window.
class VoiceStatDialogs : public QObject {
  Q_OBJECT
 public:
  explicit VoiceStatDialogs(TF57_conf& conf);
  ~VoiceStatDialogs() override;
  Tf57_rs485stat* rs485;
  Tf57_pppstat* ppp;
  Tf57_ethstat* eth;
  TfrmRT* radio;
  Twndf57_dtmf* dtmf;
  Twndf57_stat* stat;
  Tf57debug* debug;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void statPoll();
  void dialogReply(std::uint16_t port, const std::uint8_t* d, std::size_t len);
  QString dialogCaption(const char* what) const;
  TF57_conf& m_conf;
  Top& m_top;
};

// Installs the dialogs on a main window (its child from then on).
VoiceStatDialogs* InstallVoiceStatDialogs(TF57_conf& conf);

}  // namespace devices::voice
