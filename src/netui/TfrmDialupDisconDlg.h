// "Отключение коммутируемого канала": asks whether to end the call over the COM link, then waits until the
// line is free again. A link that ends altogether also closes the dialog, and after a minute without either
// it closes with No, so a dead link cannot hold the operator here.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace netui {

class TfrmDialupDisconDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDialupDisconDlg(QWidget* parent = nullptr);

  // The COM connection (its link name) the dialog watches; set by the opener.
  std::string Tag;
  static constexpr int kGiveUpTicks = 600;  // 60 s of 100 ms ticks

  void FormShow();
  void btnYesClick();
  void timerWaitConnectTimer();
  void done(int result) override;  // refused while "Нет" is disabled
  void reject() override;          // closing: No

  QPushButton *btnYes = nullptr, *btnNo = nullptr;
  QProgressBar* progress = nullptr;
  QLabel *lblDisconnecting = nullptr, *lblAutoClose = nullptr;
  QTimer* timerWaitConnect = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void finish(int result);
  int m_ticks = 0;
};

}  // namespace netui
