// TZT91Frame: the main window's frame of one serial-to-network module ЦТ-091: the link states with the
// module and with its virtual serial port, the port's name, and the launcher of the listed applications.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "devices/site_controller/zt_app_list.h"
#include "devices/site_controller/zt_module_frame_base.h"

namespace devices::zt {

class TZT91Frame : public ZtModuleFrameBase {
  Q_OBJECT
 public:
  explicit TZT91Frame(QWidget* parent = nullptr);
  QLabel *lblLink = nullptr, *lblPort = nullptr, *lblCom = nullptr, *lblNoConfig = nullptr;
  QFrame *pnlLink = nullptr, *pnlPort = nullptr;
  QLineEdit* edt1 = nullptr;
  QFrame* pnlApp = nullptr;
  QComboBox* cbb1 = nullptr;
  QPushButton* btn1 = nullptr;
  std::uint16_t moduleNumber = 0;
  std::function<std::string()> devCfg;
  // Starts a program (default: QProcess::startDetached, no shell); false when it could not be started.
  std::function<bool(const std::string& path, const std::string& folder)> launch;

  void showLinkItems(bool show);
  // ZtLoadProgramList and ZtSelectProgram.
  void loadPrograms(const ZtAppList& list, ZtAppBinding& binding);
  void setPortState(bool open, std::uint8_t port);
  void setLinkState(ZtLamp lamp);
  void btn1Click();

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  ZtAppBinding* m_binding = nullptr;
  bool m_filling = false;
};

}  // namespace devices::zt
