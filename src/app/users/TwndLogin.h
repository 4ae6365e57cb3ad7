// The login dialog "Вход в систему".
#pragma once

#include <QDialog>

// A login dialog whose public fields hold the typed name and password after acceptance and are
// emptied at the next showing.
class QLineEdit;
class QPushButton;

class TwndLogin : public QDialog {
  Q_OBJECT
 public:
  explicit TwndLogin(QWidget* parent = nullptr);
  QLineEdit* Login = nullptr;
  QLineEdit* Password = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  void OKBtnClick();

 protected:
  void showEvent(QShowEvent* e) override;
};
