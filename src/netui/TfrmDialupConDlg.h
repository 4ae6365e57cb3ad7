// "Подключение через коммутируемый канал": asks the operator whether to set up a call over the COM link, then
// waits for the COM link to take the call request and reports whether the call is up. The dialog only sets
// the link's events and reads the connection's state; the link thread and the scheduler act on them.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

namespace netui {

// Modal results of the dial-up dialogs.
enum DialupResult { kDialupOk = 1, kDialupCancel = 2, kDialupYes = 6, kDialupNo = 7 };

class TfrmDialupConDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDialupConDlg(QWidget* parent = nullptr);

  // The COM connection (its link name) the dialog watches; set by the opener.
  std::string Tag;
  // The information box titled with the caption (tests replace it).
  std::function<void(const QString& text)> information;

  void FormShow();
  void btnYesClick();
  void btnNoClick();
  void timerWaitConnectTimer();
  void done(int result) override;  // refused while the connect request is pending
  void reject() override;          // closing: No

  QTextEdit* richInfo = nullptr;
  QPushButton *btnYes = nullptr, *btnNo = nullptr;
  QProgressBar* progress = nullptr;
  QLabel *lblConnecting = nullptr, *lblAutoClose = nullptr;
  QTimer* timerWaitConnect = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace netui
