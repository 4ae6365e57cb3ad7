// TW305_wndConfig: the V5 unit's configuration window ("Кофигурирование блока Ш-305."): the unit's registers on
// four pages (system settings, identifiers, timeslots, subscriber boards), read a page at a time and each
// changed through its dialog; timeslots assigned by dragging a legend icon onto a cell. Every request goes
// through the shared V5 exchange.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devices/v5_unit/W305WindowBase.h"

class QDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace devices::v5 {

class W305BitsDialog;
class W305NumberDialog;
class TW305_dlgLFTIME;
class TW305_dlgT03ACT;

class TW305_wndConfig : public W305WindowBase {
  Q_OBJECT
 public:
  explicit TW305_wndConfig(QWidget* parent = nullptr);
  ~TW305_wndConfig() override;

  void openFor(const common::DeviceRecord& device);


  void btnReadCfgClick();
  void pcMainChange(int page);
  void sgPlateNumSelectCell(int place);
  void sgPlateTypeSelectCell(int column);
  // Any group (or a label in it) of a register: opens its dialog, and on OK queues the write.
  void groupClick(const QString& groupName);
  // The legend icons: a drop of `icon` ("imFree" ... "imLeased") on cell `column` of timeslot grid `grid`
  // (0 sgKI_A1 .. 3 sgKI_B2); column -1 is a drop on the grid outside its cells (a beep, nothing else).
  void sgKI_DragDrop(int grid, int column, const QString& icon);
  void sgPortsSelectCell(int board, int channel);

  // The cell value of a timeslot grid (256 undefined).
  std::uint16_t timeslotCell(int grid, int column) const;
  QDialog* dialogFor(const QString& groupName) const;

 protected:
  void decodeReply(std::span<const std::uint8_t> reply) override;
  void FormShow() override;
  void afterStep() override;
  void FormClose() override;
  bool dropIsSaid() const override { return true; }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Edit {
    QDialog* dialog = nullptr;
    std::uint8_t object = 0;  // 0xFF: PSTN board place, 0xFE: ISDN board place
    std::uint8_t number = 0;
    int port = -1;
  };
  QGroupBox* group(QWidget* page, class QGridLayout* grid, int row, int col, const char* name, const QString& title,
                   std::initializer_list<const char*> labels);
  void buildSystemPage(QWidget* page);
  void buildIdentifierPage(QWidget* page);
  void buildTimeslotPage(QWidget* page);
  void buildBoardPage(QWidget* page);
  void setTimeslot(int grid, int column, std::uint16_t value);
  void drawBoardGrids();
  void slideBack(QLabel* icon, QPoint home);

  QTabWidget* pcMain = nullptr;
  QLabel* lbHint = nullptr;
  QPushButton* btnReadCfg = nullptr;
  std::array<QTableWidget*, 4> sgKI{};
  QTableWidget *sgPlates = nullptr, *sgPorts = nullptr, *sgPlateNum = nullptr, *sgPlateType = nullptr;
  QGroupBox *gbKO = nullptr, *gbPSTN = nullptr, *gbISDN = nullptr;
  std::map<QString, QLabel*> icons;
  std::map<QString, Edit> m_edits;
  std::array<int, 16> m_plateTypes{};
  int m_plateColumn = 0;  // sgPlateType: 0 PSTN, 1 ISDN
  int m_leasedBoard = 0, m_leasedChannel = 0;
  std::vector<std::uint8_t> m_closeAfter;  // the V5CONF write the window waits to see leave
  QLabel* m_dragIcon = nullptr;
  QPoint m_grab, m_home;
  bool m_dropped = false;
  TW305_dlgLFTIME* m_dlgLftime = nullptr;
};

}  // namespace devices::v5
