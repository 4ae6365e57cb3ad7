// The ЛЮС-Т74 group conference window: the twelve boxes of one of 30 groups (tabs "1" to "30"), stored into
// the link's group table whenever the shown group changes or the window goes. "Печать" prints the window as
// it shows the group, through a print preview.
#pragma once

#include <functional>

#include "devices/e1_board/TLYS_Form_Confer.h"

class QAction;
class QPainter;
class QPagedPaintDevice;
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

  QAction* printAction() const { return N1; }
  // "Печать": asks "Распечатать ?", then opens the print preview of the window.
  void N1Click();
  // The window as shown (boxes, labels and tabs, without the menu), scaled to fit `page` and centred at its top.
  void paintWindow(QPainter& p, const QRect& page);
  // One page on a printer or a PDF file.
  void printTo(QPagedPaintDevice& device);
  // Tests answer the confirmation and stand in for the modal preview (it gets the painting of the page);
  // empty: the message box and the preview dialog.
  std::function<bool()> confirmPrint;
  std::function<void(const std::function<void(QPagedPaintDevice&)>&)> runPreview;

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  QTabBar* m_tabs = nullptr;
  QAction* N1 = nullptr;
  GroupFlags* m_groups = nullptr;
  const LysImage* m_image = nullptr;
  int m_shownGroup = 0;
};

}  // namespace devices::lys
