// TYWU_wndE1: the timeslot grid of one port of the channel block. Each cell shows its timeslot and what it is
// connected to; dragging a cell onto another (in this grid or another port's) cross-connects them, the popup
// menu disconnects, loops or reserves a cell. Every change goes into the editor's mapper at once.
#pragma once

#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <QWidget>
#include <cstdint>

namespace devices::yw {

class TYW_wndConfig;

class TYWU_wndE1 : public QWidget {
  Q_OBJECT
 public:
  TYWU_wndE1(TYW_wndConfig& editor, int port);

  int port() const { return m_port; }
  TYW_wndConfig& editor() { return m_editor; }
  std::uint8_t addressOf(int row, int column) const;
  void YwRefreshPortGrid();
  // A cell dropped on cell (row, column) of this grid.
  bool dropCell(std::uint8_t source, int row, int column);
  // The menu commands on the remembered cell.
  void mniChDisableClick();
  void mniChLoopClick();
  void mniSetDSClick();
  void rememberCell(int row, int column);
  // A click without a drag: a conference member opens its conference, a telephone set its dialog.
  void cellClick(int row, int column);
  void editPhone(int row, int column);
  QString cellText(std::uint8_t a) const;

  QTableWidget* sgChan = nullptr;
  QMenu* pmChOptions = nullptr;
  QAction *mniChDisable = nullptr, *mniChLoop = nullptr, *mniSetDS = nullptr, *mniSetDS_TA = nullptr;

 private:
  TYW_wndConfig& m_editor;
  int m_port;
  int m_row = -1, m_column = -1;
};

}  // namespace devices::yw
