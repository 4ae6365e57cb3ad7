// The conference editor and the conference list over a family's cross-connect map, shared by both E1 families
// (the family classes set the member count, captions and sizes). The cross-connect editor that owns the map
// attaches a ConferenceSite: the map, its grid as the drag source, its current cell and the grid refreshes.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "devices/common/crossconnect/conference_engine.h"

class QCheckBox;
class QGroupBox;
class QMenu;
class QAction;
class QPushButton;
class QTableWidget;

namespace devices::crossconnect {

struct ConferenceSite {
  CellMap* map = nullptr;
  // The cross-connect grid: drags from it are members to be.
  const QObject* dragSource = nullptr;
  // The cross-connect editor's current cell (stream, timeslot).
  std::function<ChannelRef()> currentCell;
  // A cell changed here: its grid text is rebuilt and its mark cleared.
  std::function<void(ChannelRef)> refreshCell;
  // The grid's current cell moves to this channel.
  std::function<void(ChannelRef)> moveCurrent;
  // The list was clicked: every mark cleared, the members of the conference get the linked-cell mark.
  std::function<void(int conference)> highlight;
};

class ConferenceListWindow;

class ConferenceEditorWindow : public QWidget {
  Q_OBJECT
 public:
  // `members`: 16 (ЧЮ-51) or 8 (ЯЧ-32); `removal`: "Отключить от конференции" removes the member.
  ConferenceEditorWindow(int members, bool removal, QWidget* parent = nullptr);

  void attach(const ConferenceSite& site, ConferenceListWindow* list);
  // The conference number (the window's tag).
  int Tag = 0;
  // Opens the editor for conference c (hidden and shown, so that it refills) and brings it to the front.
  void openFor(int c);
  // Hidden and shown again when visible.
  void refill();

  void FormShow();
  void sg_TConfMouseDown(Qt::MouseButton button, int col, int row, const QPoint& global = {});
  bool sg_TConfDragOver(int col);
  void sg_TConfDragDrop(int col, int row);
  void btnApplyClick();
  void btnCloseClick();
  void chkDSumClick();
  void mniDelChanClick();

  int members() const { return m_members; }
  const std::vector<ChannelRef>& memberTable() const { return m_table; }
  int currentMember() const { return m_current; }
  int mark(int col) const { return m_marks[std::size_t(col)]; }

  QTableWidget* sg_TConf = nullptr;
  QCheckBox* chkDSum = nullptr;
  QWidget* pnlSrc = nullptr;
  std::vector<QCheckBox*> chk;  // chk1..chkN
  QCheckBox *chkSUM = nullptr, *chkSUVa = nullptr, *chkSUVb = nullptr;
  QPushButton *btnApply = nullptr, *btnClose = nullptr;
  QMenu* pmTConf = nullptr;
  QAction* mniDelChan = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  std::optional<ConferenceEngine> engine();
  void clearMarks();
  void drawMarks();
  void setMemberText(int k);

  int m_members;
  bool m_removal;
  ConferenceSite m_site;
  ConferenceListWindow* m_list = nullptr;
  std::vector<ChannelRef> m_table;
  std::vector<int> m_marks;
  int m_current = -1;
};

class ConferenceListWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ConferenceListWindow(QWidget* parent = nullptr);

  void attach(const ConferenceSite& site, ConferenceEditorWindow* editor);
  // Attaches the list and the editor to each other and to the site.
  void attachPair(const ConferenceSite& site, ConferenceEditorWindow* editor) {
    attach(site, editor);
    if (editor) editor->attach(site, this);
  }
  // The conference-in-use table (rebuilt by the cross-connect editor with every grid refill).
  ConferenceTable inUse{};
  // Hidden, shown (refilled) and brought to the front.
  void openList();
  void refill();
  void FormShow();
  void sgTConfListClick(int col);
  // "Создать новый канал ...": nothing while all 15 numbers are in use; only the editor brought to the front
  // while it is visible; otherwise one more (selected) column and the editor opened on the lowest free number.
  void newChannel();
  // Hides both windows.
  void hideBoth();
  // Refills whichever of the two is shown, and brings the shown ones to the front.
  void refillBoth();
  void raiseShown();
  // The table from the map as it now stands.
  void rebuildInUse();

  QTableWidget* sgTConfList = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  ConferenceSite m_site;
  ConferenceEditorWindow* m_editor = nullptr;
};

}  // namespace devices::crossconnect
