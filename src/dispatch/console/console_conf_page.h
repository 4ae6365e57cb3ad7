// The console's settings page "Настройка конференций" (ts_cfg_conferenc): the conference list, the member grid
// with the microphone and static-microphone switches, "Включить все", "Выключить все", the option for added
// subscribers and "Применить". Thin over the page's plain model.
#pragma once

#include <functional>

#include <QWidget>

#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/console_conf_config.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace dispatch {

class ConsoleBlockGridView;

class ConsoleConfPage : public QWidget {
  Q_OBJECT
 public:
  explicit ConsoleConfPage(Tfrm_DS_CONTROL& console, QWidget* parent = nullptr);
  console::ConfConfigPage& model() { return m_model; }

  void btn_config_conferencClick();
  void cbbConferencClick();
  void sgConferencConfMouseDown(int col, int row, bool inside, bool left);
  void btnOnMicClick();
  void btnOffMicClick();
  void btnConfigConferencApplyClick();

 private:
  void refresh();
  console::CellFit fit() const;
  int gridWidth() const;

  Tfrm_DS_CONTROL& m_console;
  console::ConfConfigPage m_model;
  QComboBox* cbbConferenc;
  QLabel *lblCntUser, *lblNameUser;
  ConsoleBlockGridView* sgConferencConf;
  QPushButton *btnOnMic, *btnOffMic, *btnConfigConferencApply;
  QCheckBox* chkMicOn;
};

// Sets the settings menu's " Конференции " button.
void InstallConsoleConfPage();

}  // namespace dispatch
