// "Тестирование узла сети Ethernet": ICMP echo and ASK requests to one IP address on every open Ethernet link,
// counted by the capture path while the test runs.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace netui {

class TfrmHost_Test : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmHost_Test(QWidget* parent = nullptr);

  void FormShow();
  void FormClose();
  void Button1Click();  // "Начать тестирование"
  void Button2Click();  // "Сброс показаний"
  void Button3Click();  // "Стоп"
  void UpDown1Click(int position);
  void Timer1Timer();

  QLineEdit* Edit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QSpinBox* UpDown1 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
  QCheckBox *chkPing = nullptr, *chkInternal_IP = nullptr;
  QLabel *lb_cnt_ping_send = nullptr, *lb_cnt_ping_recv = nullptr, *lb_ping_lost = nullptr;
  QLabel *lb_cnt_int_ip_send = nullptr, *lb_cnt_int_ip_recv = nullptr, *lb_int_ip_lost = nullptr;
  QLabel* Label3 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void refresh();
  void tick(bool send);
};

}  // namespace netui
