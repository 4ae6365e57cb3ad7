// The polling controller's journal windows: the browser Tfrm_JA_Event_log (years, months, days, the day's
// file read in chunks), the day view Tfrm_JA_Show_log (coloured grid, acknowledgements, text save) and the
// whole-day progress dialog Tfrm_JA_Kvit_Progress.
#pragma once

#include <functional>

#include <QDialog>

#include "app/session/TNetDevice.h"
#include "devices/polling_controller/ja_journal.h"

class QAction;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;

namespace devices::ja {

class TwndJAtune;

// Where "Сохранить" writes: a save dialog by default; tests answer a path (empty: nothing is saved).
using JaSavePathChooser = std::function<QString(QWidget* owner, const QString& proposed)>;
void setJaSavePathChooser(JaSavePathChooser c);

class Tfrm_JA_Kvit_Progress : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_JA_Kvit_Progress(QWidget* parent = nullptr);
  void setCounts(std::uint32_t done, std::uint32_t total);

 private:
  QProgressBar* cgProgress = nullptr;
  QLabel* lbCount = nullptr;
};

class Tfrm_JA_Show_log : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_JA_Show_log(QWidget* parent = nullptr);
  ~Tfrm_JA_Show_log() override;

  // Opens the day the browser has read (application-modal); `closed` gets 4 after "Обновить", else 2.
  void openDay(JaJournalBrowser& browser, const TwndJAtune& tune, std::function<void(int)> closed);
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void tmr1Timer();
  void N2Click();
  void N3Click();
  void mniKvitDayClick();
  // A press on data row `row` (1-based, as the grid shows it).
  void sgEvents1MouseDown(int row);
  std::uint32_t dayNewAlarms() const { return m_dayNew; }
  QTimer* ackTimer() const { return tmr1; }
  Tfrm_JA_Kvit_Progress* progress() const { return m_progress; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void FillEventGrid();
  void writePanels();
  void finish(int result);

  JaJournalBrowser* m_browser = nullptr;
  std::function<void(int)> m_closed;
  std::string m_host;
  JaAckMachine m_ack;
  std::uint32_t m_dayNew = 0;
  std::vector<JaDayRow> m_rows;
  std::array<std::uint8_t, 4> m_address{};
  std::string m_name;
  QTableWidget* sgEvents1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QAction *N2, *N3, *mniRequest, *mniKvitDay;
  QTimer* tmr1 = nullptr;
  Tfrm_JA_Kvit_Progress* m_progress = nullptr;
  int m_result = 2;
  bool m_reporting = false;
};

class Tfrm_JA_Event_log : public QDialog {
  Q_OBJECT
 public:
  Tfrm_JA_Event_log(TwndJAtune& tune, Tfrm_JA_Show_log& dayView, QWidget* parent = nullptr);
  // Shown modally from the tuning window; answers 3 when the controller stopped answering.
  int run();
  void Timer1Timer();
  void ListBoxYearClick(int row);
  void ListBoxMonthClick(int row);
  void ListBoxDayClick(int row);
  void Button1Click();
  JaJournalBrowser& browser() { return m_browser; }

 protected:
  void reject() override;

 private:
  void showLists();
  void dayViewClosed(int result);

  TwndJAtune& m_tune;
  Tfrm_JA_Show_log& m_dayView;
  JaJournalBrowser m_browser;
  int m_lastState = -1;
  bool m_dayOpen = false;
  QListWidget *ListBoxYear, *ListBoxMonth, *ListBoxDay;
  QPushButton* Button1 = nullptr;
  QLabel* Label1 = nullptr;
  QProgressBar* cgOpProgress = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace devices::ja
