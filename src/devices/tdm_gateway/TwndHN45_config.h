// TwndHN45_config: the gateway configuration editor. It holds the six files (GwModel), shows them on the
// pages "Коммутатор", "Передача E1" and "Сеть" by the device's features, commits the pages back, checks the
// model before a write, reads and writes the device (the file-transfer engine, or TwndHN45_recvcfg for older
// ХН-45 firmware), opens and saves ".cfg" files and exports the configuration as text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "app/session/TNetDevice.h"
#include "devices/tdm_gateway/gw_engine_transfer.h"
#include "devices/tdm_gateway/gw_model.h"

class QAction;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace devices::gw {

class TwndHN45_main;
class TwndHN45_recvcfg;
class TfTDMoP_cfg_switch;
class TfrmTDMoP_cfg_links;
class TfTDMoP_cfg_e1;

class TwndHN45_config : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TwndHN45_config(QWidget* parent = nullptr);
  ~TwndHN45_config() override;

  // "Конфигурация..." of the state window: the device, and the block window's target.
  void takeDevice(TwndHN45_main& main, TwndHN45_recvcfg* block);
  // Shows the window modally (what the state window's button does).
  int ShowModal();

  // Menu actions.
  void miReadClick();
  bool miWriteClick();
  void miNewClick();
  void miOpenClick();
  void miSaveClick();
  void miSaveTextClick();

  bool readConfig();
  bool commit();
  // Every finding as its own box; true when there is none.
  bool checkModel();
  void redraw();

  GwModel& model() { return m_model; }
  GwTransferState& transferState() { return m_st; }
  GwTransferResult lastResult() const { return m_last; }

  // The engine a transfer runs on (the progress window's in the program); tests give their own.
  using EngineFactory = std::function<std::unique_ptr<GwEngine>(const common::Addr4& device)>;
  static void setEngineFactory(EngineFactory f);
  // The file dialogs (tests answer them): save or open, title, filter; empty: cancelled.
  using FileAsk = std::function<QString(bool save, const QString& title, const QString& filter)>;
  static void setFileAsk(FileAsk f);

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void pageChanged(QTabWidget* tabs, int& held, int index);
  GwTransferHost host();
  GwTransferResult transfer(bool write);
  QString askFile(bool save, const QString& title, const QString& filter, const QString& ext);

  GwModel m_model;
  GwTransferState m_st;
  GwTransferResult m_last = GwTransferResult::Done;
  TwndHN45_main* m_main = nullptr;
  TwndHN45_recvcfg* m_block = nullptr;
  std::uint16_t m_type = kTypeHN45;
  std::uint16_t m_version = 0;
  std::uint32_t m_portMask = 0;
  QString m_portLabel;
  int m_topPage = 0, m_e1Page = 0;
  bool m_committing = false;

  QAction *miOpen = nullptr, *miSave = nullptr, *miSaveText = nullptr, *miExit = nullptr, *miRead = nullptr,
          *miWrite = nullptr, *miFast = nullptr, *miNew = nullptr;
  QTabWidget* pcMain = nullptr;
  QWidget *tsSwitch = nullptr, *tsE1 = nullptr, *tsNet = nullptr;
  QTabWidget *pcSwitch = nullptr, *pcE1 = nullptr;
  TfTDMoP_cfg_switch* fSwitch = nullptr;
  TfrmTDMoP_cfg_links* fLinks = nullptr;
  TfTDMoP_cfg_e1* fE1 = nullptr;
  QComboBox* cbIdLocation = nullptr;
  QLineEdit *edtMac = nullptr, *edtIpExt = nullptr, *edtNetMask = nullptr, *edtGateWay = nullptr;
  QLineEdit *edtMac1 = nullptr, *edtIpExt1 = nullptr, *edtNetMask1 = nullptr, *edtGateWay1 = nullptr;
  QRadioButton *rbDef = nullptr, *rbDef1 = nullptr;
  QEventLoop* m_loop = nullptr;
};

// Installs the editor behind the state window's "Конфигурация..." (with the block window).
void installGatewayConfigEditor();

}  // namespace devices::gw
