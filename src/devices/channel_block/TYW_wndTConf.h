// TYW_wndTConf: the editor of one conference channel of the channel block: its five member slots (cells are
// dropped on them from the timeslot grids), the data sources and signalling options of the chosen member and
// the digital summing switch. Every change goes into the configuration editor's mapper at once.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QWidget>
#include <array>
#include <cstdint>

namespace devices::yw {

class TYW_wndConfig;
class YwCellDelegate;

class TYW_wndTConf : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndTConf(TYW_wndConfig& editor);

  // The opener gives the conference number (bit 15 set: none free) and shows the window.
  void openFor(std::uint16_t number);
  std::uint16_t number() const { return m_number; }
  void YwRefresh();  // redraws the members and, when a member is chosen, its sources
  // A member slot clicked (left: its sources; right: the popup).
  void memberClick(int column, bool rightButton, const QPoint& globalPos = {});
  // A cell dropped on member slot k.
  bool dropOnMember(std::uint8_t address, int k);
  void Apply();
  void mniDelChanClick();
  void chkDSumClick();

  QTableWidget *sgChan = nullptr, *sgSrc = nullptr;
  QLabel *lblSrc = nullptr, *lblSUV = nullptr;
  std::array<QCheckBox*, 5> chk{};
  QCheckBox *chkSUVa = nullptr, *chkSUVb = nullptr, *chkSUM = nullptr, *chkDSum = nullptr;
  QMenu* pmTConf = nullptr;
  QAction* mniDelChan = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void FormShow();
  void clearSources();
  TYW_wndConfig& m_editor;
  std::uint16_t m_number = 0;
  int m_selected = -1;
  bool m_filling = false;
  std::array<std::uint16_t, 5> m_sources{};
  YwCellDelegate *m_memberFaces = nullptr;
};

}  // namespace devices::yw
