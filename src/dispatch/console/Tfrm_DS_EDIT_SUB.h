// The editor's two small dialogs: "Переименование" for a group, conference or telephone name, and "Абонент" for
// an external subscriber's name, outside number and gateway line.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace dispatch {

// The result of "Отмена" and of Escape (the caller treats it as not OK).
inline constexpr int kConsoleDialogAbort = 3;

class Tfrm_DS_EDIT_SUB : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_DS_EDIT_SUB(QWidget* parent = nullptr);
  QLineEdit* lbledtNameSub;
  QPushButton *btnSave, *btnCancel;

  void FormShow();

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
};

class Tfrm_DS_ADD_USER : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_DS_ADD_USER(QWidget* parent = nullptr);
  QLineEdit *lbledtNameUser, *lbledtNumber, *lbledtGateway;
  QPushButton *btnSave, *btnCancel;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace dispatch
