// The plain forms of the power windows' dialogs: made once, shown again and again. A show (not one the
// window system makes) runs FormShow; a close stops the dialog's own timers and runs FormClose.
#pragma once

#include <QCloseEvent>
#include <QDialog>
#include <QShowEvent>
#include <QTimer>

namespace devices::feed {

class PowerDialog : public QDialog {
 public:
  using QDialog::QDialog;
  virtual void FormShow() = 0;

 protected:
  virtual void FormClose() {}
  void showEvent(QShowEvent* e) override {
    QDialog::showEvent(e);
    if (!e->spontaneous()) FormShow();
  }
  void closeEvent(QCloseEvent* e) override {
    for (QTimer* t : findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) t->stop();
    FormClose();
    QDialog::closeEvent(e);
  }
};

}  // namespace devices::feed
