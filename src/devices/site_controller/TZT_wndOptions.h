// TZT_wndOptions "Настройка параметров платы ЦТ": the modal settings window over the edited copy of the
// configuration: the analog and discrete lists with their details, add / edit / delete through the editors,
// ".zt" files, read and write through the transfer window, the close question, and the command pages (clock,
// RS-485 address, voltage chart periods).
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <array>
#include <functional>

#include "app/profile/device_table.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

class TZT73_MainForm;
class TZTwndAnalog;
class TZTwndDiscret;
class TZTwndTR;

class TZT_wndOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TZT_wndOptions(QWidget* parent = nullptr);

  // The main window shows the window modally for its controller.
  void runFor(TZT73_MainForm& main);
  // The preparation of a showing without the modal loop (runFor uses it; tests drive the window themselves).
  void prepare(TZT73_MainForm& main);

  QMenuBar* menu = nullptr;
  QAction *LoadCfg = nullptr, *SaveCfg = nullptr, *GetConfig = nullptr, *PutConfig = nullptr, *mniReset = nullptr,
          *resetSeparator = nullptr;
  QTabWidget *pcOptions = nullptr, *pcParams = nullptr;
  QPushButton *AddParam = nullptr, *DelParam = nullptr, *DellAllParam = nullptr;
  QListWidget *AnalogList = nullptr, *DiscretList = nullptr;
  QLabel* detail(const char* name) const;  // the detail panels' value labels by object name
  // Clock page.
  QSpinBox *edtHour = nullptr, *edtMin = nullptr, *edtSec = nullptr;
  QDateEdit* dtp1 = nullptr;
  QPushButton* btnApply = nullptr;
  // RS-485 page.
  QLineEdit* edtRS485 = nullptr;
  QPushButton* btnSetRs = nullptr;
  // Chart page (inputs 16..20).
  QWidget* ts_GV_Opt = nullptr;
  std::array<QCheckBox*, 5> chartBoxes{};
  std::array<QComboBox*, 5> chartLists{};
  QStatusBar* statusBar = nullptr;

  TZTwndAnalog* analogEditor = nullptr;
  TZTwndDiscret* discreteEditor = nullptr;

  // Seams: the sender, the questions (Yes/No; Yes/No/Cancel answering 1/0/-1), the file dialogs, the editors'
  // modal run (returns when closed) and the transfer window's run.
  std::function<void(const Frame&)> send;
  std::function<bool(const QString& text)> askYesNo;
  std::function<int(const QString& text)> askYesNoCancel;
  std::function<QString()> chooseOpenFile, chooseSaveFile;
  std::function<void(QDialog&)> runEditor;
  std::function<void(int mode)> runTransfer;

 public slots:
  void LoadCfgClick();
  void SaveCfgClick();
  void GetConfigClick();
  void PutConfigClick();
  void AddParamClick();
  void DelParamClick();
  void DellAllParamClick();
  void AnalogListClick();
  void DiscretListClick();
  void AnalogListDblClick();
  void DiscretListDblClick();
  void btnApplyClick();
  void btnSetRsClick();
  void rebuildLists();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  bool FormCloseQuery();
  bool writeConfig();  // true when the device copy now holds the edited records
  void showAnalog(int record);
  void showDiscrete(int record);
  int recordByName(bool analog, const QString& name) const;
  void prepareChartPage();
  void chartBoxClick(std::size_t k, bool on);
  void clockPageShown();
  bool analogPage() const;

  TZT73_MainForm* m_main = nullptr;
  app::Addr4 m_address{};
  std::uint16_t m_firmware = 0, m_model = 0;
  QWidget *m_clockPage = nullptr;
};

}  // namespace devices::zt
