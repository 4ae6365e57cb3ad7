// TYW_wndConfig: the channel block's configuration editor. Its four pages show the ports and their sync
// sources, the dry-contact inputs, the date/time and log settings and the modules; the menu opens and saves
// files, reads and writes the configuration (the older transfer below 1.03, the set transfer from 1.03),
// applies the templates. The port buttons open the timeslot grids. It edits the main window's configuration
// through the plain model (yw_config_model, yw_mapper).
#pragma once

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>

#include "devices/channel_block/yw_config_model.h"
#include "devices/channel_block/yw_mapper.h"

namespace devices::yw {

class TYW_wndMain;
class TYW_wndRxTxCfg;
class TYWU_wndE1;
class TYW_wndTConf;
class TYW_wndTConfList;
class TYW_wndYW072_Cfg;
class TYW_wndYW074_Cfg;
class TYW_wnd_Q41_Q52_config;
class TYW_wnd_Q73_config;
class TYW_wndYW065_Cfg;

class TYW_wndConfig : public QWidget {
  Q_OBJECT
 public:
  TYW_wndConfig(TYW_wndMain& main, TYW_wndRxTxCfg& transfer);
  ~TYW_wndConfig() override;

  void YwConfigToView();
  // False (with the box shown) when a field does not parse; the configuration is then unchanged.
  bool YwViewToConfig();
  YwMapper& mapper() { return m_mapper; }
  YwConfigSet& config();
  // The grids, the conference editor and the list redraw what changed.
  void refreshPorts(std::uint8_t portMask);
  TYWU_wndE1* grid(int port) const { return m_grids[std::size_t(port & 7)]; }
  TYW_wndTConf* conference() const { return m_conf; }
  TYW_wndTConfList* conferenceList() const { return m_confList; }
  TYW_wndYW072_Cfg* rs232Dialog() const { return m_rs232; }
  TYW_wndYW074_Cfg* levelDialog() const { return m_level; }
  TYW_wnd_Q41_Q52_config* serialDialog() const { return m_serial; }
  TYW_wnd_Q73_config* dualSerialDialog() const { return m_dualSerial; }
  TYW_wndYW065_Cfg* dslDialog() const { return m_dsl; }
  // The DSL unit dialog needs the block's line presence (the main window's option bits).
  std::uint8_t linePresence() const;
  std::uint16_t softwareVersion() const { return sw(); }
  std::uint16_t hardwareVersion() const { return hw(); }
  std::uint8_t blockVariant() const { return variant(); }
  // Opened by the variant dialog of the main window, when there is one.
  std::function<void()> openVariantDialog;

  void mniOpenClick();
  void mniSaveClick();
  void mniDnldClick();
  void mniUpldClick();
  void mniResetSettingsU13Click();
  void mniResetSettingsX17Click();
  void btnChanClick(int port);
  void btnUnitOptClick(int slot);
  void lbDINClick();
  void btnApplyClick();
  void btnNewTconfClick();
  void btnTConfListClick();
  // A conference member clicked in a grid: its conference in the editor.
  void openConference(std::uint16_t number);

  QStatusBar* stat1 = nullptr;
  QTabWidget* pgcOptions = nullptr;
  QMenuBar* menuBar = nullptr;
  QAction *mniOpen = nullptr, *mniSave = nullptr, *mniDnld = nullptr, *mniUpld = nullptr, *mniU13 = nullptr,
          *mniX17 = nullptr, *mniReset = nullptr, *mniUpdate = nullptr, *mniVariant = nullptr;
  std::array<QToolButton*, 8> btnDevs{};
  std::array<QGroupBox*, 8> rgSync{};
  std::array<QButtonGroup*, 8> syncButtons{};
  QGroupBox *rgDSL = nullptr, *rgE1 = nullptr, *gbE1Main = nullptr, *gbEthernet = nullptr;
  QButtonGroup *dslButtons = nullptr, *e1Buttons = nullptr;
  QPushButton *btnTConfList = nullptr, *btnNewTconf = nullptr;
  QCheckBox *chkLockE1A = nullptr, *chkLockE1B = nullptr, *chkLockLVDS = nullptr, *chkLockEthA = nullptr,
            *chkLockEthB = nullptr, *chkService = nullptr, *chkCRC4_OUTall = nullptr;
  QListWidget* lbDIN = nullptr;
  QWidget* pnlCfg = nullptr;
  QCheckBox* chkUsed = nullptr;
  QLabel* lblCell = nullptr;
  QLineEdit *pname = nullptr, *eMsgOn = nullptr, *eMsgOff = nullptr;
  QButtonGroup* rgLevel = nullptr;
  QSpinBox *cseHist_on = nullptr, *cseHist_off = nullptr;
  QPushButton* btnApply = nullptr;
  QCheckBox *chkSyncSource = nullptr, *chkSyncFromLine = nullptr, *chkEthVK = nullptr, *chkEthVK_Filt = nullptr;
  QLineEdit* edtIPadrTime = nullptr;
  QComboBox* cbbRecCount = nullptr;
  std::array<QPushButton*, 3> btnUnitOpt{};
  QTimer* tmrCallRxTxCfg = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void buildWindow();
  void YwShowPorts();
  void afterTransfer(bool reading, bool ok);
  void storeBlocksInCache();
  // The per-device file in DevCfg; false when it could not be written.
  bool saveDeviceFile();
  std::uint16_t sw() const;
  std::uint16_t hw() const;
  std::uint8_t variant() const;

  TYW_wndMain& m_main;
  TYW_wndRxTxCfg& m_transfer;
  YwMapper m_mapper;
  std::array<TYWU_wndE1*, 8> m_grids{};
  TYW_wndTConf* m_conf = nullptr;
  TYW_wndTConfList* m_confList = nullptr;
  TYW_wndYW072_Cfg* m_rs232 = nullptr;
  TYW_wndYW074_Cfg* m_level = nullptr;
  TYW_wnd_Q41_Q52_config* m_serial = nullptr;
  TYW_wnd_Q73_config* m_dualSerial = nullptr;
  TYW_wndYW065_Cfg* m_dsl = nullptr;
  int m_din = -1;
};

}  // namespace devices::yw
