// TYQ_47_FORM: the window of a line terminal modem (unit type 14) in a rack slot. It polls the unit directly
// on 0x2C02 by its interface mask (pairs, E1 streams, Ethernet; 1500 ms), shows the pair and E1 states with
// their G.826 performance, and sends the G.826 restart and the digital loop commands. The rack window
// creates it, hands it the unit data and feeds it through HandlePacket.
//
// Reply router (HandlePacket): the pair, E1 and Ethernet records are kept here; everything else goes on
// through the static ModemTools seam, which the later tool windows fill:
//   * transferRead / transferWrite: the SHDSL configuration transfer (codes 0x20..0x24 to the read dialog
//     and then to the write dialog, 0x40..0x44 to the write dialog), data from byte 0;
//   * statistics, logFile, pointers: the replies [non-zero, 0x18], [.., 0x60], [.., 0x70/0x71];
//   * openConfig, openStatistics, openLogFile, openPointers: the window's commands; each control stays
//     disabled while its hook is empty.
#pragma once

#include <array>
#include <functional>
#include <span>

#include "app/session/TNetDevice.h"
#include "devices/line_rack/modem_state_codec.h"
#include "devices/line_rack/rack_codec.h"
#include "devices/line_rack/rack_widgets.h"

class QAction;
class QLabel;
class QPushButton;
class QTimer;

namespace devices::rack {

class TYQ47_MainForm;
class TYQ_47_FORM;

struct ModemTools {
  using Sink = std::function<void(std::span<const std::uint8_t> data, std::uint16_t port, const std::uint8_t* source)>;
  Sink transferRead, transferWrite, statistics, logFile, pointers;
  std::function<void(TYQ_47_FORM&)> openConfig, openStatistics, openLogFile, openPointers;
};

class TYQ_47_FORM : public app::TNetDevice {
  Q_OBJECT
 public:
  TYQ_47_FORM(TYQ47_MainForm& rack, QWidget* parent = nullptr);

  static ModemTools& tools();

  // The rack's unit data (at opening also into the TNetDevice fields).
  void setUnit(int slot, const UnitInfo& info, bool opening);
  int slot() const { return m_slot; }
  const ModemUnit& unit() const { return m_unit; }

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;

  void Timer1Timer();
  void btng826Click();
  void btLoopClick();
  void btnCfgClick();
  void btnStatClick();
  void N2Click();
  void E13Click();
  QTimer* timer() const { return Timer1; }
  std::uint8_t pollStep() const { return m_step; }

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* e) override;

 private:
  struct PairLabels {
    QWidget* panel = nullptr;
    QLabel *status, *statusA, *rate, *loss, *sigQual, *tcpamCap, *tcpam, *subCap, *sub;
    G826Cells g;
  };
  struct E1Labels {
    QWidget* panel = nullptr;
    QLabel *hdb, *crcIn, *crcOut, *genAis, *los, *ais, *lof, *ra;
    QLabel *es, *ses, *bbe, *fas, *code, *esr, *esrPow, *sesr, *sesrPow, *bber, *bberPow, *as, *uas;
  };
  void send(std::uint8_t b0, std::uint8_t b1);
  void drawPair(const PairLabels& l, const SideBlock& r, bool inService);
  void drawE1(const E1Labels& l, const E1Record& r, bool shown);
  void updateWidgets();

  TYQ47_MainForm& m_rack;
  int m_slot = 0;
  ModemUnit m_unit;
  std::uint8_t m_step = 0;
  std::uint8_t m_received = 0;
  bool m_ethReceived = false;
  SideBlock m_pairA, m_pairB;
  std::array<E1Record, 4> m_e1{};
  EthRecord m_eth;

  IndicatorCells m_indicator;
  QLabel *lblLoop = nullptr, *l_polus_warning = nullptr;
  QPushButton *btnCfg = nullptr, *btng826 = nullptr, *btLoop = nullptr, *btnStat = nullptr;
  QAction *N2 = nullptr, *E13 = nullptr;
  QLabel *lbEthernet_Link = nullptr, *lbEthernetFilt = nullptr, *lbEthernetSpeed = nullptr;
  QWidget* Panel9 = nullptr;
  std::array<PairLabels, 2> m_pl{};
  std::array<E1Labels, 4> m_el{};
  QTimer* Timer1 = nullptr;
};

}  // namespace devices::rack
