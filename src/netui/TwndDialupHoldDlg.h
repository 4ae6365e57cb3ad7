// "Удержание коммутируемого канала": asks whether a long COM call is still needed; left alone it answers No
// once its seconds have run out.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace netui {

class TwndDialupHoldDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TwndDialupHoldDlg(QWidget* parent = nullptr);

  int Tag = 50;  // the seconds left, set by the opener

  void FormShow();
  void tmrCloseTimer();

  QPlainTextEdit* memo = nullptr;
  QPushButton *btnHold = nullptr, *btnClose = nullptr;
  QTimer* tmrClose = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace netui
