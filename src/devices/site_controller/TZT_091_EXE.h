// TZT_091_EXE "Исполняемые файлы": the editor of the serial module frames' application list (display name
// and program path per row), saved as "ZT_091_Pach_exe.cfg" in the profile's configuration folder.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "devices/site_controller/zt_app_list.h"

namespace devices::zt {

class TZT_091_EXE : public QDialog {
  Q_OBJECT
 public:
  explicit TZT_091_EXE(QWidget* parent = nullptr);
  QTableWidget* grdApps = nullptr;  // names and paths; their rows move together
  QPushButton *btnAdd = nullptr, *btnDelete = nullptr, *btnSave = nullptr;
  QTimer* tmrRows = nullptr;
  std::function<std::string()> devCfg;
  std::function<QString()> chooseProgram;  // the open dialog; empty: cancelled

  std::vector<ZtApp> rows() const;
  void btnAddClick();
  void btnDeleteClick();
  void btnSaveClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void addRow(const ZtApp& a);
  void dropEmptyRows();
};

}  // namespace devices::zt
