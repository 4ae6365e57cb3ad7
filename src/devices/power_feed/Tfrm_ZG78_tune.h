// The ЗГ-78 / ЗГ-80 calibration dialog (Tfrm_ZG78_tune) and its waiting dialog (Tfrm_ZG78_calibr_status).
// The calibration dialog walks the four points in order; each point opens the waiting dialog window-modally,
// which runs the calibration machine once a second and closes with OK or Cancel. Both read the ЗГ-78
// window's poll and send through it.
#pragma once

#include "devices/power_feed/power_dialog.h"

#include "devices/power_feed/zg78_calibration.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QFrame;

namespace devices::feed {

class Tfrm_ZG78_main;
class Tfrm_ZG78_tune;

class Tfrm_ZG78_calibr_status : public PowerDialog {
  Q_OBJECT
 public:
  Tfrm_ZG78_calibr_status(Tfrm_ZG78_tune& tune, Zg78Poll& poll);
  // Opens the dialog window-modally; the outcome comes with finished().
  void start();
  void FormShow() override;
  void Timer1Timer();
  Zg78Waiting& machine() { return m_wait; }

 private:
  void finishWith(int result);
  Tfrm_ZG78_tune& m_tune;
  Zg78Poll& m_poll;
  Zg78Waiting m_wait;
  QLabel *Label1 = nullptr, *Label2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* Button1 = nullptr;
  QTimer* Timer1 = nullptr;
};

class Tfrm_ZG78_tune : public PowerDialog {
  Q_OBJECT
 public:
  explicit Tfrm_ZG78_tune(Tfrm_ZG78_main& main);
  void FormShow() override;
  void Timer1Timer();
  void Timer2Timer();
  void bt_I_nag_zeroClick();
  void bt_I_nagClick();
  void bt_U_zgpClick();
  void bt_U_zgmClick();
  Zg78Calibration& calibration() { return m_cal; }
  Tfrm_ZG78_calibr_status& waiting() { return *m_status; }

  // What the waiting dialog hands back: its memo lines, a failure (Timer2 stops), the end of the calibration.
  void memoFromWaiting(bool clear, const std::vector<std::string>& lines);
  void stopSteps();
  QString caption() const;

 protected:
  void FormClose() override;

 private:
  void runPoint();
  void pointDone(int result);
  bool refuse(const std::optional<Zg78Refusal>& r);
  // True (the box shown) while the board's table or status is not held: a point would carry zeros.
  bool refuseWithoutStatus();

  Zg78Poll& m_poll;
  Zg78Calibration m_cal;
  Tfrm_ZG78_calibr_status* m_status = nullptr;
  QLabel *I_nag = nullptr, *lb_I_nag = nullptr, *U_zgp = nullptr, *U_zgm = nullptr;
  QLineEdit *ed_I_nag = nullptr, *ed_U_zgp = nullptr, *ed_U_zgm = nullptr;
  QPushButton *bt_I_nag_zero = nullptr, *bt_I_nag = nullptr, *bt_U_zgp = nullptr, *bt_U_zgm = nullptr;
  QFrame *ind_I_nag = nullptr, *ind_U_zgp = nullptr, *ind_U_zgm = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QTimer *Timer1 = nullptr, *Timer2 = nullptr;
};

}  // namespace devices::feed
