// Tfrm_JU: the state window of one line unit of the optical path device, made by the optical path window
// for its slot and owned by it: polls the unit's four state blocks every 250 ms and shows them, and carries
// the unit's G.826 restart, digital loop and configuration commands.
#pragma once

#include <array>
#include <functional>

#include "app/session/TNetDevice.h"
#include "devices/optical_path/UnitPoll.h"
#include "devices/optical_path/unit_view.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace devices::jupath {

class Tfrm_JU_MAIN;

class Tfrm_JU : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_JU(Tfrm_JU_MAIN* owner);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;

  void setUnitIndex(int k) { m_unitIndex = k; }
  int unitIndex() const { return m_unitIndex; }
  Tfrm_JU_MAIN* pathWindow() const { return m_main; }
  const UnitPoll& poll() const { return m_poll; }
  const UnitViewLabels& view() const { return m_view; }
  QTimer* pollTimer() const { return Timer1; }

  // The configuration editor of the family: "Конфигурация..." stays disabled until it is set. `visible`
  // tells whether the editor is shown (for any unit), `raise` brings it to the front, `open` shows it for
  // this unit.
  struct ConfigEditorHooks {
    std::function<bool()> visible;
    std::function<void()> raise;
    std::function<void(Tfrm_JU&)> open;
  };
  static void setConfigEditorHooks(ConfigEditorHooks hooks);
  static const ConfigEditorHooks& configEditorHooks();

  // The optical path window gives the window up (its unit fell silent). While a box of the window is open the
  // window stays until the handler that opened the box has finished; then it closes and goes by itself.
  bool inBox() const { return m_boxDepth > 0; }
  void giveUpAfterBox();

  void Timer1Timer();
  void btng826Click();
  void btLoopClick();
  void btnCfgClick();

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;

 private:
  UnitInfoRecord entry() const;
  void sendUnit(std::uint8_t op, int times);
  void showRow(const std::array<QLabel*, 13>& cells, const UnitG826Row& row);
  void tickTexts();

  class BoxScope;

  Tfrm_JU_MAIN* m_main;
  int m_unitIndex = 0;
  int m_boxDepth = 0;
  bool m_givenUp = false;
  UnitPoll m_poll;
  UnitViewLabels m_view;

  QLabel *lbColorL = nullptr, *lbColorR = nullptr, *lblLoop = nullptr, *lbA_Status = nullptr, *lbA_StatusA = nullptr;
  QPushButton *btnCfg = nullptr, *btng826 = nullptr, *btLoop = nullptr;
  std::array<QWidget*, 4> e1Panels{};
  QWidget* Panel9 = nullptr;
  // es ses bbe fas code esr esrpow sesr sesrpow bber bberpow as uas; the line row has no fas and code.
  std::array<QLabel*, 13> lineCells{};
  std::array<std::array<QLabel*, 13>, 4> e1Cells{};
  std::array<std::array<QLabel*, 3>, 4> e1Conf{};
  std::array<std::array<QLabel*, 5>, 4> e1Alarms{};  // GENAIS LOS AIS LOF RA
  QLabel *lbEthernet_Link = nullptr, *lbEthernetFilt = nullptr, *lbEthernetSpeed = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace devices::jupath
