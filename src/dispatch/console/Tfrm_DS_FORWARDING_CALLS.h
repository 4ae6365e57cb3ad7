// "Переадресация всех вызовов": the forwarding dialog of the operator console, four pages without tabs (the
// number, the waiting page, forwarding on, the failure page) over the plain forwarding state machine, with its
// one-second timer.
#pragma once

#include <functional>

#include <QDialog>

#include "dispatch/console/console_forwarding.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace dispatch {

class Tfrm_DS_FORWARDING_CALLS : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_DS_FORWARDING_CALLS(QWidget* parent = nullptr);

  console::ForwardingDialog& core() { return m_core; }
  // The settings' default number shown on the number page.
  std::function<console::phone_number_t()> defaultNumber;

  void FormShow();
  void btnApplyClick();
  void btnOffClick();
  void btn1Click();
  void btnCancelClick();
  void Timer1Timer();
  // The dialog's pages and texts from the state machine; closes the dialog once the machine closed it.
  void refresh();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 public slots:
  void reject() override;

 private:
  console::ForwardingDialog m_core;
  QStackedWidget* pgc1;
  QWidget *ts1, *ts2, *ts3, *ts4;
  QLineEdit* lbledtNumber;
  QPushButton *btnApply, *btnCancel, *btnOff, *btn1;
  QLabel *lbl1, *Label1, *lbl3, *lbl2;
  QTimer* Timer1;
};

}  // namespace dispatch
