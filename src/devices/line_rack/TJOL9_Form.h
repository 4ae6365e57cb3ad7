// TJOL9_Form: the window of one regenerator (ЖОЛ-9, ЖОЛ-63/68; unit types 15 and 22) in a rack slot. Its
// requests go through the rack head in the rack envelope (Yq47SendRequest); the rack window feeds it its
// slot's replies and asks it for one refresh request per tick while it is shown. It shows the four line sides
// (pair A/B, LT/NT), their G.826 performance, the climate sensor and line-feed currents, the loop, the
// channel-block interface and, on later software, jitter and Z-synchronisation; it opens the configuration
// editor, the firmware upload window and the firmware activation window.
#pragma once

#include <array>

#include <QPointer>

#include "devices/line_rack/TJOL9_Cfg_Form.h"
#include "devices/line_rack/TwndJOL9_FW_ACTIVATE.h"

#include "app/session/TNetDevice.h"
#include "devices/line_rack/rack_poll.h"
#include "devices/line_rack/rack_widgets.h"
#include "devices/line_rack/regen_codec.h"

class QAction;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace devices::rack {

class TYQ47_MainForm;

class TJOL9_Form : public app::TNetDevice {
  Q_OBJECT
 public:
  TJOL9_Form(TYQ47_MainForm& rack, QWidget* parent = nullptr);

  // The rack's unit data: `head` is the slot-1 unit's address, the address of every request.
  void setUnit(const Addr& head, int slot, const UnitInfo& info, bool opening);
  int slot() const { return m_slot; }
  std::uint16_t type() const { return m_info.type(); }
  const UnitInfo& info() const { return m_info; }

  // The rack's per-tick refresh (and FormShow's first): the next request of the rotation.
  void RefreshRequest();
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;

  void btng826Click();
  void btLoopClick();
  void btnVersionClick();
  void btnCfgClick();
  void N2Click();
  void N4Click();

  TJOL9_Cfg_Form* configEditor() const { return m_cfg; }
  TwndJOL9_FW_ACTIVATE* activation() const { return m_activate; }
  const RegenCalibration& calibration() const { return m_cal; }

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  struct Side {
    QLabel *status, *statusA, *rate, *loss, *sigQual, *tcpamCap, *tcpam, *speedFail;
    G826Cells g;
  };
  void sendCommand(std::uint8_t command);
  void rebuildCaption();
  void drawLoop();
  int version() const { return m_info.version(); }
  bool is22From(int v) const { return m_info.type() == kTypeRegen63 && version() >= v; }

  TYQ47_MainForm& m_rack;
  int m_slot = 0;
  UnitInfo m_info;
  std::array<SideBlock, 4> m_sides{};   // A NT, A LT, B NT, B LT
  int m_rotation = 0;
  std::optional<RegenMeasurement> m_measure;
  RegenCalibration m_cal;

  std::array<Side, 4> m_side{};
  QWidget *pnlLT_A = nullptr, *pnlLT_B = nullptr, *pnlG826_ALT = nullptr, *pnlG826_BLT = nullptr;
  QLabel *Temp = nullptr, *Humi = nullptr, *I_in = nullptr, *I_out = nullptr, *lblLoop = nullptr, *lbZG_Loop = nullptr;
  QLabel *lblPolus = nullptr, *lblPolusIn = nullptr, *lblPolusOut = nullptr;
  QGroupBox* box_YW = nullptr;
  QLabel *YW_STATE = nullptr, *YW_POWER = nullptr, *LOSS_CS = nullptr, *LOSS_CLK = nullptr;
  QLabel *ALARM_LOF1 = nullptr, *ALARM_RA1 = nullptr, *ALARM_LOF2 = nullptr, *ALARM_RA2 = nullptr;
  QLabel *lblErrors = nullptr, *lblPair1 = nullptr, *lblPair2 = nullptr, *lblPair1Err = nullptr, *lblPair2Err = nullptr;
  QLabel *Label39 = nullptr, *Label40 = nullptr, *lbJitter = nullptr, *lbJitterMax = nullptr;
  QProgressBar* barJitter = nullptr;
  QGroupBox* GroupBox8 = nullptr;
  std::array<QLabel*, 4> Zsync{};     // B LT, A LT, A NT, B NT (bits 0..3)
  std::array<QLabel*, 4> lbZ_cnt{};   // B LT, A LT, A NT, B NT
  IndicatorCells m_indicator;
  QPushButton *btnCfg = nullptr, *btng826 = nullptr, *btnVersion = nullptr, *btLoop = nullptr;
  QAction *N2 = nullptr, *N4 = nullptr;
  QPointer<TJOL9_Cfg_Form> m_cfg;
  QPointer<TwndJOL9_FW_ACTIVATE> m_activate;
};

}  // namespace devices::rack
