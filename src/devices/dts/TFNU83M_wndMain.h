// TFNU83M_wndMain: the ФНУ-83М window (device type 11). Polls the station (.1) and the remote unit (.2) once
// a second, shows their states, the banner, the description lines, the DSL channel pictures, the agreed
// channel plan and the plan panel. In configuration mode the plan panel is editable (subscribers dragged onto
// VIP channels, blocked and unblocked, the three track bars, the options), and the configuration is read from
// the units, written to them (the remote first, the station 2 s later on a timer that keeps the window
// responsive) or kept in a ".cfg" file.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include <QPoint>

#include "app/session/TNetDevice.h"
#include "app/session/exchange_target.h"
#include "devices/dts/fnu83m_link.h"

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSlider;
class QTableWidget;
class QTimer;

namespace devices::dts {

class TFNU83M_dlgCfgOptions;
class TFNU83M_dlgRelease;
class TFNU83M_wndStat;

class TFNU83M_wndMain : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TFNU83M_wndMain(QWidget* parent = nullptr);
  ~TFNU83M_wndMain() override;

  void setUnitAddresses(const common::Addr4& station, const common::Addr4& remote);
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;
  void Timer1Timer();
  Fnu83mLink& link() { return m_link; }
  Fnu83mState& state() { return m_state; }
  bool configMode() const { return m_configMode; }
  // True while the station's write waits its 2 s after the remote's.
  bool writePending() const;
  // Opened for another pair while the station's write waits: the write is finished on the pair it was started
  // for (its remote has the new configuration already), and the status line says so.
  bool leaveDevice(const common::DeviceRecord& next) override;

  // Menu and button handlers.
  void mConfigClick();
  void mReadDeviceClick();
  void mWriteDeviceClick();
  void mOpenFileClick();
  void mSaveFileClick();
  void btnCfgOptionsClick();
  void mStatClick();
  // The plan panel's mouse (panel coordinates); the right button prepares the subscriber menu and returns
  // whether it is offered (its items are then `mClientBlock` and, for a blocked one, `mClientUnblockAll`).
  void planPress(const QPoint& pos, Qt::MouseButton button);
  void planMove(const QPoint& pos);
  void planRelease(const QPoint& pos);
  bool prepareClientMenu(int index);
  QWidget* planPanel() const { return m_plan; }
  TFNU83M_wndStat* statWindow() const { return m_stat; }

  // The file dialogs (save: true for "Сохранение конфигурации"); an empty name cancels.
  std::function<QString(bool save)> chooseCfgFile;
  // Runs the options dialog; true for OK.
  std::function<bool(TFNU83M_dlgCfgOptions&)> runOptions;
  // The last-configuration file, read at show and written at close.
  std::string lastConfigPath = kLastConfigFile;

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void status(const QString& text);
  void send(Unit unit, std::span<const std::uint8_t> bytes);
  void applyRecordToWindow();
  void drawPlan();
  void setConfigControls();
  void leaveConfigMode(bool restore);
  void finishWrite();
  // A write waiting for the station is finished now; false when none waits.
  bool finishPendingWrite();
  void trackBarChanged();
  int subscriberAt(const QPoint& pos) const;
  int channelAt(const QPoint& pos) const;
  QPoint homeOf(int index) const;
  void animateHome();
  void setCaption();
  void refreshPanels();

  Fnu83mState m_state;
  Fnu83mLink m_link{m_state};
  common::Addr4 m_station{}, m_remote{}, m_shownStation{};
  bool m_configMode = false;
  QLabel *lbBanner, *lbStation, *lbRemote, *lbMessage;
  std::array<QLabel*, 3> m_panels{};
  std::array<QLabel*, 16> m_channels{};
  QListWidget* lbDescription = nullptr;
  QGroupBox* gbCfgMatched = nullptr;
  QTableWidget* sgCfgMatched = nullptr;
  QAction *mConfig = nullptr, *mStat = nullptr, *mVersion = nullptr, *mClose = nullptr;
  QMenu* mnuConfig = nullptr;
  QAction *mOpenFile, *mSaveFile, *mReadDevice, *mWriteDevice;
  QPushButton *btnCfgRead, *btnCfgWrite, *btnCfgOptions, *btnRelease;
  QTimer* Timer1 = nullptr;
  QTimer* m_writeTimer = nullptr;
  std::vector<std::uint8_t> m_pendingWrite;
  app::ExchangeTarget m_writeStation;  // the station the pending write is for

  // The plan panel.
  QWidget* m_plan = nullptr;
  std::array<QLabel*, 16> m_shClient{}, m_lbClient{}, m_lbshClient{};
  std::array<QLabel*, 30> m_shChan{};
  QSlider *tbChans, *tbClients, *tbVIPs;
  QLabel *lbChansText, *lbEthernet, *lbClientsText, *lbVIPsText;
  QMenu* pmClient = nullptr;
  QAction *mClientBlock, *mClientUnblockAll;
  int m_menuTarget = -1;
  int m_dragIndex = -1, m_dropTarget = -1, m_moving = -1, m_animStep = 0;
  bool m_dragFromChannel = false;
  QPoint m_grab, m_animFrom;
  QTimer* m_animTimer = nullptr;

  TFNU83M_dlgCfgOptions* m_options = nullptr;
  TFNU83M_dlgRelease* m_release = nullptr;
  TFNU83M_wndStat* m_stat = nullptr;
  QString m_startDir;

  // Traffic of the current second and in total, and the start of the connection.
  std::uint64_t m_rxSecond = 0, m_rxTotal = 0, m_txSecond = 0, m_txTotal = 0;
  qint64 m_connectedAt = 0;
  int m_seenReconnects = 0;
};

}  // namespace devices::dts
