// The user dialog "Пользователь": new account (Tag 1), edit account (2), administrator password (3).
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class TwndUsers : public QDialog {
  Q_OBJECT
 public:
  explicit TwndUsers(QWidget* parent = nullptr);
  int Tag = 1;  // mode, set by the caller before showing

  QLineEdit* eLogin = nullptr;
  QLineEdit* ePasswd = nullptr;
  QLineEdit* eConfPasswd = nullptr;
  QComboBox* cbAccess = nullptr;
  QPushButton* btnAddUser = nullptr;
  QPushButton* btnClose = nullptr;

  void FormShow();
  void btnAddUserClick();

 protected:
  void showEvent(QShowEvent* e) override;
};
