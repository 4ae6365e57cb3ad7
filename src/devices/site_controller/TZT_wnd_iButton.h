// TZT_wnd_iButton: the key reader's users ("Настройка считывателя ключа iButton"): the grid of users, add,
// edit and delete through TZT_wnd_iBbuttonUser, the user base files ".zt_key", and the read and write of
// the list through the transfer windows.
#pragma once

#include <QDialog>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <functional>

#include "devices/site_controller/zt_key_users.h"

namespace devices::zt {

class TZT_wnd_iButton : public QDialog {
  Q_OBJECT
 public:
  explicit TZT_wnd_iButton(QWidget* parent = nullptr);

  void ZtKeyUsersRefreshGrid();

  QTableWidget* iButtonUsers = nullptr;
  QPushButton *btAdd = nullptr, *btDelele = nullptr;
  QMenuBar* menu = nullptr;
  QAction *mnOpenConf = nullptr, *mnSaveConf = nullptr, *mnRecvConf = nullptr, *mnWriteConf = nullptr;
  bool ZtKeyUsersUnsaved = false;
  ZtKeyUserList* list = nullptr;  // the shared list

  // Seams: the user dialog (true on OK; the record is filled in), the file dialogs (empty: cancelled),
  // the transfer windows (true on OK) and the file error box of the family.
  std::function<bool(ZtKeyUserRecord& record, const QString& caption)> editUser;
  std::function<QString()> openFileName, saveFileName;
  std::function<bool()> readFromDevice, writeToDevice;
  std::function<void(const std::string& file)> fileError;

 public slots:
  void btAddClick();
  void btDeleleClick();
  void iButtonUsersDblClick();
  void mnOpenConfClick();
  void mnSaveConfClick();
  void mnRecvConfClick();
  void mnWriteConfClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  int selectedUser() const;  // -1 when no user row is selected
  bool confirmClose();
};

}  // namespace devices::zt
