// The ring terminal's configuration editors: Tfrm_JU21_CONF (line mode: port switches and Master, Slave,
// Transit) and Tfrm_JU21_CONF_RING (ring mode: priority and reserved streams), with the E1 stream settings
// dialog Tfrm_JU21_E1CONF. Both show the two optical ports as 9 x 9 channel grids and map streams and
// Ethernet ports by drag and drop; every action edits the working copy at once through RingMapModel, and
// the widgets only mirror its state.
#pragma once

#include <optional>

#include <array>
#include <functional>
#include <memory>

#include <QDialog>
#include <QPoint>

#include "app/session/TNetDevice.h"
#include "devices/optical_ring/Tfrm_JU21_Transfer.h"
#include "devices/optical_ring/ring_map_model.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace devices::ring {

class Tfrm_JU21_E1CONF : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_JU21_E1CONF(QWidget* parent = nullptr);
  // Shows the settings of stream n of `record`; every click edits the record at once.
  void showFor(RingConfigRecord& record, int n, std::uint16_t software);

 private:
  void mirror();
  RingConfigRecord* m_record = nullptr;
  int m_n = 0;
  RingE1Settings m_s;
  QCheckBox *E1_CRC4_IN = nullptr, *E1_G704 = nullptr, *E1_RESERV = nullptr;
  QRadioButton *E1_HDB = nullptr, *E1_AMI = nullptr;
};

// The transfer dialogs, the working copy and the unit facts both editors share.
struct RingConfigShared {
  Tfrm_JU21_GetConf* get = nullptr;
  Tfrm_JU21_PutConf* put = nullptr;
  Tfrm_JU21_E1CONF* e1 = nullptr;
};

class RingConfigEditor : public app::TNetDevice {
  Q_OBJECT
 public:
  RingConfigEditor(bool ring, RingConfigShared shared, QWidget* parent = nullptr);

  // The ring terminal window's facts about the unit, set before the editor is shown.
  void setUnit(const RingUnitFacts& unit, std::uint8_t modelCode, bool unitInRing);
  // File names chosen by the operator (an empty name cancels); tests replace it.
  using FileChooser = std::function<QString(bool save, const QString& title)>;
  static void setFileChooser(FileChooser chooser);

  RingMapModel& model() { return *m_model; }
  void ReadConfiguration();
  void N6Click();
  void N7Click();
  void N8Click();
  void mni_ModeClick();
  void applyTemplate(RingTemplate t);
  // A drop of `from` onto cell (row, column) of the mapper grid of `port`; true when it was taken.
  bool dropOnMapper(const RingDragSource& from, int port, int row, int column);
  // The right button on a grid cell: the popup's items set up; true when a popup is offered.
  bool prepareMenu(QTableWidget* grid, int row, int column);
  void mniChDisableClick();
  void mniChTransitClick();
  void mniChReservClick();
  void mniE1confClick();
  QMenu* channelMenu() const { return pmChOptions; }

 protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void mirror();
  void saved(RingJufStatus s, const QString& name);
  // The working copy now belongs to the unit shown (read from it, loaded from a file, or a new one).
  void configurationFor();
  std::optional<common::Addr4> m_configFor;  // the unit whose configuration the working copy holds
  QAction* m_write = nullptr;                // "Записать конфигурацию": only for that unit
  QTableWidget* grid(const char* name, int rows, int columns);

  bool m_ring;
  RingConfigShared m_shared;
  std::unique_ptr<RingMapModel> m_model;
  RingUnitFacts m_unit;
  std::uint8_t m_modelCode = 0;
  int m_menuPort = 0, m_menuIndex = 0, m_menuStream = 0;
  QTableWidget* m_dragGrid = nullptr;
  QPoint m_pressAt;
  int m_pressIndex = -1;
  std::array<QTableWidget*, 2> sg_mapper{}, sg_Eth{};
  QTableWidget* sg_E1 = nullptr;
  std::array<QCheckBox*, 16> chk_E1{};
  std::array<QCheckBox*, 2> chk_JU{}, chk_Eth{}, chk_Eth_Filt{};
  std::array<QRadioButton*, 2> Master{}, Slave{}, Transit{};
  std::array<QGroupBox*, 2> portBox{}, modeBox{}, ethBox{};
  std::array<QLabel*, 2> lb_cnt_ch{}, lbEthernetSpeed{};
  QGroupBox* GroupBox5 = nullptr;
  QSpinBox* sedt_priority = nullptr;
  QAction *mni_Line = nullptr, *mni_Ring = nullptr;
  QMenu *pmChOptions = nullptr, *pmE1Options = nullptr;
  QAction *mniChDisable = nullptr, *mniChTransit = nullptr, *mniChReserv = nullptr, *mniE1conf = nullptr;
};

class Tfrm_JU21_CONF : public RingConfigEditor {
  Q_OBJECT
 public:
  explicit Tfrm_JU21_CONF(RingConfigShared shared, QWidget* parent = nullptr);
};

class Tfrm_JU21_CONF_RING : public RingConfigEditor {
  Q_OBJECT
 public:
  explicit Tfrm_JU21_CONF_RING(RingConfigShared shared, QWidget* parent = nullptr);
};

// Creates the shared dialogs and both editors and wires them to the ring terminal window's hooks.
void ProvideRingConfigEditors();

}  // namespace devices::ring
