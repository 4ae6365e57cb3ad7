// The users page `pnlUsers`: the account list with add, edit, delete and the administrator password. A
// widget of its own so the settings window can embed it.
#pragma once

#include <memory>

#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class TwndUsers;

class UsersPage : public QWidget {
  Q_OBJECT
 public:
  explicit UsersPage(QWidget* parent = nullptr);
  ~UsersPage() override;

  QListWidget* UserList = nullptr;
  QLabel* lName = nullptr;
  QLabel* lAccess = nullptr;
  QLabel* lCur_user = nullptr;
  QPushButton* btnAddUser = nullptr;
  QPushButton* btnEditUser = nullptr;
  QPushButton* btnDelUser = nullptr;
  QPushButton* ChangeAdmin = nullptr;
  // The user dialog the page opens (a window of its own, not a child of the page).
  TwndUsers* usersDialog() const { return m_dialog.get(); }

  void RefreshUserList();
  void UserListClick();
  void btnAddUserClick();
  void btnEditUserClick();
  void btnDelUserClick();
  void ChangeAdminClick();

 private:
  QString selectedName() const;
  std::unique_ptr<TwndUsers> m_dialog;
};
