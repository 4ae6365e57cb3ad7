// The ЛЮС-Т74 group conference window: the twelve boxes of one of 30 groups (tabs "1" to "30"), stored into
// the link's group table whenever the shown group changes or the window goes.
#pragma once

#include "devices/e1_board/TLYS_Form_Confer.h"

class QTabBar;

namespace devices::lys {

class TLYS74_Form_Confer : public TLYS_Form_Confer {
  Q_OBJECT
 public:
  explicit TLYS74_Form_Confer(QWidget* parent = nullptr);
  void bindGroups(GroupFlags* groups, const LysImage* image) {
    m_groups = groups;
    m_image = image;
  }
  QTabBar* tabs() const { return m_tabs; }
  void selectGroup(int g);
  void TabControl1Change();    // labels, visibility and the boxes of the selected group
  void TabControl1Changing();  // the boxes into the shown group's flags
  // ClearCfgForm: every group passed once through the window, so flags without timeslots are cleared.
  void clearAllGroups();

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  QTabBar* m_tabs = nullptr;
  GroupFlags* m_groups = nullptr;
  const LysImage* m_image = nullptr;
  int m_shownGroup = 0;
};

}  // namespace devices::lys
