// TYW_wndMain: the channel block's window. It polls the block on port 11268 in its 14-step cycle, decodes the
// identity and state replies, shows the dry contacts, modules, climate, line interface, E1 streams, Ethernet
// and the block's clock, checks the block's configuration against the program's, and hands every other reply
// to the window that asked for it. It owns the family's other windows and the program's copy of the block's
// configuration.
#pragma once

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QShortcut>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>

#include "app/session/TNetDevice.h"
#include "devices/channel_block/yw_config.h"
#include "devices/channel_block/yw_config_file.h"
#include "devices/channel_block/yw_protocol.h"

namespace devices::yw {

class TYW_wndStat;
class TwndYW_SysStat;
class TYW_wndEthStat;
class TYW_wndDebug;
class TYW_wndQ41Q52Stat;
class TYW_wndLog;
class TYW_wndTerm;
class TwndYW_FW_ACTIVATE;
class TYW_wndLoad;
class TYW_wndVersion;

// The seams to windows of later work. Unset, their commands are disabled or say that the window is missing.
struct YwMainHooks {
  std::function<void()> openConfigEditor;          // TYW_wndConfig (btnConfig)
  std::function<void()> closeConfigEditor;         // FormShow closes an open editor
  std::function<void()> raiseConfigEditor;         // brought to the front with the main window
  std::function<void()> startConfigAutoRead;       // the editor's tmrCallRxTxCfg
  std::function<bool()> rxTxCfgVisible;            // TYW_wndRxTxCfg shown
  std::function<void(Payload)> rxTxCfgReply;       // replies of the configuration set transfer
  std::function<void()> rxTxCfgRelease;            // FormClose: the transfer buffer goes
  std::function<void(int position, std::uint16_t sw)> openDslUnitState;  // TYW_wndYW065_State
  std::function<void(Payload)> dslUnitStateReply;  // 0x04 replies
  // TwndFirmware: address, type code, held versions, port and caption.
  std::function<void(const common::Addr4&, std::uint16_t type, std::uint16_t hwHeld, std::uint16_t swHeld,
                     std::uint16_t port, const QString& caption)> openFirmwareUpload;
  std::function<bool()> firmwareUploadVisible;
  std::function<void()> closeFirmwareUpload;
  // The line terminal window for a DSL unit of software 1.22 or later (the registry's TYQ47_MainForm).
  std::function<bool(const common::Addr4&)> openLineTerminal;
};

class TYW_wndMain : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TYW_wndMain(QWidget* parent = nullptr);
  ~TYW_wndMain() override;

  // The device tree's opener: a whole copy of the record and the device's index.
  void openFromTree(const common::DeviceRecord& device, std::uint16_t index);
  // Opened for another block: the older transfer window (not modal while it writes) ends on the block it was
  // started for, a cut write said in a box; then the window's binding ends, and what else ran under it (the
  // set transfer, a log read) is said by the binding and ends.
  bool leaveDevice(const common::DeviceRecord& next) override;
  // The older transfer window (below software 1.03) ends on the block it runs for, a write said as cut.
  void endLoad();

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void YwMainShowPanels(bool show);
  void YwMainFillInputs();
  void YwMainRefreshState();

  // The poll timer, stopped and started again by the windows that run their own exchange.
  void stopPoll();
  void startPoll();
  bool pollRunning() const { return tmrSend->isActive(); }
  void tmrSendTimer();

  // Sends one request to the block.
  void sendToBlock(const std::vector<std::uint8_t>& request);

  // Numeric versions of the block (from the record, overwritten by the identity reply).
  std::uint16_t hardwareVersion() const;
  std::uint16_t softwareVersion() const;
  const common::DeviceRecord& record() const { return m_record; }
  std::uint16_t deviceIndex() const { return m_index; }
  QString deviceNameText() const;

  // The program's copy of the block's configuration and the state the family shares.
  YwConfigSet& config() { return m_config; }
  const YwBlockList& blockList() const { return m_blockList; }
  std::uint16_t localConfigCrc = 0;
  bool reply2NewFormat = false;
  // Reads a configuration file into the program's configuration (`YwLoadConfigFile`; a file of another
  // composition asks the loader's question over `owner`). Once read, the file's checksum is the program's and
  // the block's next new-format state reply is compared with it.
  YwLoadResult loadConfigFile(const std::string& path, QWidget* owner);
  bool configMatched = false;
  bool autoReadThisOpening = false;
  bool ConfigAutoRead = true;
  std::array<std::uint8_t, 3> YwModuleBytes{};
  std::uint8_t optionBits = 0;
  YwMainHooks hooks;

  // The family's windows.
  TYW_wndStat* wndStat() const { return m_stat; }
  TwndYW_SysStat* wndSysStat() const { return m_sysStat; }
  TYW_wndEthStat* wndEthStat() const { return m_ethStat; }
  TYW_wndDebug* wndDebug() const { return m_debug; }
  TYW_wndQ41Q52Stat* wndModuleStat() const { return m_moduleStat; }
  TYW_wndLog* wndLog() const { return m_log; }
  TYW_wndTerm* wndTerm() const { return m_term; }
  TwndYW_FW_ACTIVATE* wndActivate() const { return m_activate; }
  TYW_wndLoad* wndLoad() const { return m_load; }
  TYW_wndVersion* wndVersion() const { return m_version; }

  // Decoded state (the last replies).
  const YwState& state() const { return m_state; }
  bool answered() const { return m_poll.answered(); }
  const YwPollCycle& poll() const { return m_poll; }

  // Components.
  QMenuBar* menuBar = nullptr;
  QMenu* mniSettingsMenu = nullptr;
  QAction *mniSettings = nullptr, *btnConfig = nullptr, *mniMatchConf = nullptr, *btnStat = nullptr,
          *mniG826Reset = nullptr, *mniStat = nullptr, *btnEthStat = nullptr, *mniDbgStat = nullptr,
          *btnShowLog = nullptr, *btnTerm = nullptr, *mniCRC = nullptr, *mniUpdate = nullptr,
          *mniUploadFW = nullptr, *mniActivateFW = nullptr;
  QShortcut* scTerm = nullptr;  // Ctrl+Shift+T: the console (its menu item stays hidden)
  QLabel* pnlState = nullptr;
  QGroupBox *gbDIN = nullptr, *gbUnitState = nullptr, *gbClimat = nullptr, *gbLVDS = nullptr, *gbE1A = nullptr,
            *gbE1B = nullptr, *grpEthState = nullptr;
  std::array<QLabel*, 5> lblDIN{}, lbl_indDIN{};
  std::array<QPushButton*, 3> btnUnitState{};
  QLabel *lblTemp = nullptr, *lblHumi = nullptr, *lblLVDS_Err1 = nullptr, *lblLVDS_Err2 = nullptr,
         *lblLOF1 = nullptr, *lblLOF2 = nullptr, *lblRA1 = nullptr, *lblRA2 = nullptr, *lblLOF_E1A = nullptr,
         *lblLOF_E1B = nullptr, *lblEthLink = nullptr, *lblEthFilt = nullptr, *lblEthType = nullptr;
  std::array<QLabel*, 4> lblEthLink4{};
  QWidget *pnlEthEn = nullptr, *pnl4EthState = nullptr;
  QStatusBar* statYW = nullptr;
  QTimer* tmrSend = nullptr;

  void btnConfigClick();
  void mniMatchConfClick();
  void mniG826ResetClick();
  void mniStatClick();
  void btnEthStatClick();
  void mniDbgStatClick();
  void btnShowLogClick();
  void btnTermClick();
  void mniCRCClick();
  void mniUploadFWClick();
  void mniActivateFWClick();
  void btnUnitStateClick(int position);

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;

 private:
  void buildWindow();
  void FormClose();
  void enterSilence();
  void loadProgramConfig();
  void configurationCheck();
  void showMatched();
  void showMismatch(const QString& text);
  void setPanelState(const QString& text, const QColor& bg, const QColor& fg);
  YwPollVisibility visibility() const;

  common::DeviceRecord m_record{};
  std::uint16_t m_index = 0;
  YwConfigSet m_config;
  YwBlockList m_blockList;
  YwPollCycle m_poll;
  YwState m_state;
  YwClimate m_climate;
  YwLine m_line;
  YwE1 m_e1;
  std::uint8_t m_fpga = 0;
  std::uint8_t m_ethPorts = 0;
  bool m_askedMismatch = false;
  bool m_saveErrorShown = false;
  bool m_inCheck = false;

  TYW_wndStat* m_stat = nullptr;
  TwndYW_SysStat* m_sysStat = nullptr;
  TYW_wndEthStat* m_ethStat = nullptr;
  TYW_wndDebug* m_debug = nullptr;
  TYW_wndQ41Q52Stat* m_moduleStat = nullptr;
  TYW_wndLog* m_log = nullptr;
  TYW_wndTerm* m_term = nullptr;
  TwndYW_FW_ACTIVATE* m_activate = nullptr;
  TYW_wndLoad* m_load = nullptr;
  TYW_wndVersion* m_version = nullptr;
};

}  // namespace devices::yw
