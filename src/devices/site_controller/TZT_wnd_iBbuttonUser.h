// TZT_wnd_iBbuttonUser: the dialog of one key reader user (name and key code as eight hexadecimal fields).
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "devices/site_controller/zt_key_users.h"

namespace devices::zt {

class TZT_wnd_iBbuttonUser : public QDialog {
  Q_OBJECT
 public:
  explicit TZT_wnd_iBbuttonUser(QWidget* parent = nullptr);
  // Fills the fields from the record (the caption is the caller's).
  void showRecord(const ZtKeyUserRecord& r);
  // After OK: the record with the name typed and the key entered.
  ZtKeyUserRecord result() const { return m_result; }

  QLineEdit *edUser = nullptr, *edKey = nullptr;
  QPushButton *btOk = nullptr, *btCancel = nullptr;

 public slots:
  void btOkClick();

 private:
  ZtKeyUserRecord m_result;
};

}  // namespace devices::zt
