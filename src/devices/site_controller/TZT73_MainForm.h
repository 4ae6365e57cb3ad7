// TZT73_MainForm: the window of one site controller (device type 18, service port 11269). It polls the
// controller on its send timer, decodes the replies it keeps for itself and hands the others to the family's
// windows through one routing table, shows the analog, discrete and temperature values, the clock, the board
// temperature and the last key, reads the configuration when the controller reports another identifier, and
// opens the family's other windows from its menu (those of later work through named hooks).
#pragma once

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/session/TNetDevice.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_protocol.h"
#include "devices/site_controller/zt_scheduler.h"

namespace devices::zt {

class TZTfrmAData;
class TZTfrmDData;
class TZTwndTR;

class TZT73_MainForm : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TZT73_MainForm(QWidget* parent = nullptr);
  ~TZT73_MainForm() override;

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;

  // The tree's opener: address, name, the identity words of the record, Tag = device index, the interval.
  void openFor(const common::DeviceRecord& device, std::uint16_t deviceIndex, std::uint32_t sendIntervalMs);
  // Shown for another controller (the opener goes on with the window shown when the operator keeps the call
  // up or the shown controller has no link): the window closes first, as for any other link, so that the plan
  // transfer and the module frames, which send through the window to whatever controller it holds, end with
  // the controller they were started for.
  bool leaveDevice(const common::DeviceRecord& next) override;

  // ZtBuildValuePanels.
  void ZtBuildValuePanels();
  void ZtResetMainWindow();
  // ZtShowFileError: the family's file error box for this controller over this window; `errnoValue` is what
  // the failed create or write left.
  void ZtShowFileError(const std::string& file, int errnoValue);

  // Components.
  QStatusBar* pStatus = nullptr;
  // How the temperature sensor bus poll ("Опросить шину ДТ") goes: hidden until the first poll, then its last
  // step, end or failure.
  QLabel* lblDtPoll = nullptr;
  std::array<QLabel*, 4> statusPanels{};
  QLabel* pnlAlarm = nullptr;
  QGroupBox *gbAData = nullptr, *gbDData = nullptr, *gbDTData = nullptr, *gbModules = nullptr;
  QTimer *SendTimer = nullptr, *ModulTmrMain = nullptr, *DTtmr = nullptr, *crc_dt_zt86 = nullptr,
         *Tmr_ZT91 = nullptr, *timeout_virt_com = nullptr, *req_state_off_dd = nullptr;
  QMenuBar* MainMenu = nullptr;
  QAction *mniSetParam = nullptr, *iButton1 = nullptr, *mniEthernet1 = nullptr, *mniN11 = nullptr, *N1 = nullptr,
          *N6 = nullptr, *N8 = nullptr, *ShowPlan = nullptr, *RefreshPlan = nullptr, *ShowDTList = nullptr,
          *RefreshDTList = nullptr, *N2 = nullptr, *mniUpdate = nullptr;
  QMenu *btnLog = nullptr, *ListDT = nullptr, *mHelp = nullptr;

  // Window state.
  int Tag = 0;                        // the controller's 1-based device index
  std::uint16_t DeviceNumber = 0;     // names the per-device files
  std::uint16_t ModelWord = 0, FirmwareWord = 0;
  std::uint32_t sendIntervalMs = 200;
  std::uint16_t configId = 0;         // the window's copy of ZtConfigId
  bool offerPending = true;           // the offer flag
  std::uint16_t reportedModuleTableId = 0;
  // The table file holds the module table as this controller reported it: its identifier matched the
  // controller's, the plan transfer read it, or the controller holds no table. Until then the modules window
  // shows no list of this board and does not write one into it.
  bool moduleTableFromBoard = false;
  bool sensorCheckStarted = false;
  AnalogValues analogValues{};
  DiscreteValues discreteValues{};
  std::array<ZtValueRecord, kOneWireSensors> temperatures{};
  ZtClock clock;
  ZtKey key;
  std::array<std::uint8_t, kDiscreteCount> disarmFlags{};
  ZtPollScheduler scheduler;
  ZtDispatcher& dispatcher() { return m_dispatch; }

  std::array<TZTfrmAData*, kAnalogCount> analogFrames{};
  std::array<TZTfrmDData*, kDiscreteCount> discreteFrames{};
  std::array<TZTfrmAData*, kOneWireSensors> temperatureFrames{};

  // Seams: the request sender (default SendToNode on 11269), the transfer window, the DevCfg folder, TIME2.
  std::function<void(const Frame&)> send;
  std::function<TZTwndTR*()> transferWindow;
  std::function<std::string()> devCfg;
  std::function<std::uint32_t()> time2;
  // The next chunk request of the module status area (set by the module part; empty: none).
  std::function<std::optional<Frame>()> statusChunk;
  // Runs a modal step with the timer plan around it (tests see the plan applied).
  void runModal(ZtModal which, const std::function<void()>& body);

  QString connectingCaptionText() const;
  bool firmwareAbove(std::uint16_t reference) const;

 public slots:
  void SendTimerTimer();
  void ModulTmrMainTimer();
  void req_state_off_ddTimer();
  void mniSetParamClick();
  void RefreshPlanClick();

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void FormClose();
  void onIdentity(std::span<const std::uint8_t> r);
  void onModuleId(std::span<const std::uint8_t> r);
  void onDisarm(std::span<const std::uint8_t> r);
  void scheduleOffer();
  void showConfigOffer();
  void openConfigRead();
  void setAlarmStrip(const std::string& text);
  void clearAlarmStrip();
  void buildMenu();
  void updateMenuGates();
  struct Gate {
    int level = 0;               // CheckAccessLevel, 0: none
    std::uint16_t above = 0;     // firmware newer than this, 0: none
    bool modelAbove2 = false;    // and the model word above 0x0002
    bool refuseNewModel = false; // refused when the firmware is above 0x1302 and the model above 0x0002
  };
  void menuHook(QAction* item, ZtWindowHook ZtHooks::*hook, Gate gate, std::optional<ZtModal> modal,
                const char* notBuiltWindow = nullptr);
  ZtTimerControl timerControl();
  void sendFrame(const Frame& f);
  void fitPanel(int i, const QString& text);
  void arm(int input, std::uint8_t action);

  ZtDispatcher m_dispatch;
  QPointer<QTimer> m_offerTimer;
  bool m_closing = false;
  bool m_readPending = false;
  std::vector<std::pair<QAction*, ZtWindowHook ZtHooks::*>> m_hookItems;
};

// The site controller's windows at start-up and its entry in the window opener.
void ProvideSiteControllerWindows();
// The settings, journal, statistics, calibration, modem and options windows with their hooks, and the second
// model's window.
void ProvideSiteControllerSettingsWindows();
// The modules window, the plan transfer, the module windows and the main window's module frames.
void ProvideSiteControllerModuleWindows();
// The 1-Wire and module sensor lists, the key reader windows and the voltage chart with their hooks.
void ProvideSiteControllerSensorWindows();

}  // namespace devices::zt
