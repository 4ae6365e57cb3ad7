/*
 * Shows one conference group at a time and keeps its twelve boxes in step with a group table owned
 * elsewhere. A tab change first stores the boxes under the group that was shown, then loads the
 * new one; hiding the window stores them too. bindGroups has to come first, as without the table
 * and image the load and store steps do nothing. Printing renders the window itself, scaled to the
 * page.
 */
#include "devices/e1_board/TLYS74_Form_Confer.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHideEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSignalBlocker>
#include <QTabBar>
#include <algorithm>

namespace devices::lys {

TLYS74_Form_Confer::TLYS74_Form_Confer(QWidget* parent) : TLYS_Form_Confer(parent, "TLYS74_Form_Confer") {
  m_tabs = new QTabBar(this);
  m_tabs->setObjectName("TabControl1");
  for (int g = 1; g <= 30; ++g) m_tabs->addTab(QString::number(g));
  m_tabs->setExpanding(false);
  m_grid->addWidget(m_tabs, 8, 0, 1, 6);
  // The signal arrives when the tab has already moved, but m_shownGroup still names the old group.
  // Storing must therefore precede loading, or the old boxes would land in the new group.
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int) {
    TabControl1Changing();
    TabControl1Change();
  });
  auto* menu = new QMenuBar(this);
  menu->setObjectName("MainMenu1");
  N1 = menu->addAction("Печать");
  N1->setObjectName("N1");
  connect(N1, &QAction::triggered, this, [this] { N1Click(); });
  m_grid->setMenuBar(menu);
}

void TLYS74_Form_Confer::N1Click() {
  const bool ok = confirmPrint ? confirmPrint()
                               : QMessageBox::question(this, "", "Распечатать ?", QMessageBox::Ok | QMessageBox::Cancel) ==
                                     QMessageBox::Ok;
  if (!ok) return;
  const auto paint = [this](QPagedPaintDevice& d) { printTo(d); };
  if (runPreview) {
    runPreview(paint);
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* pr) { paint(*pr); });
  preview.exec();
}

void TLYS74_Form_Confer::printTo(QPagedPaintDevice& device) {
  QPainter p(&device);
  // The painter is inactive when the device could not be opened, and then nothing is drawn.
  if (!p.isActive()) return;
  paintWindow(p, p.viewport());
}

void TLYS74_Form_Confer::paintWindow(QPainter& p, const QRect& page) {
  // The menu is not part of the print.
  const QWidget* menu = m_grid->menuBar();
  const int top = menu && menu->isVisibleTo(this) ? menu->geometry().bottom() + 1 : 0;
  // The height is at least 1, so the scale below never divides by zero.
  const QRect source(0, top, width(), std::max(1, height() - top));
  // The smaller ratio keeps the whole window on the page. A 500 x 400 source on a 2000 x 1000 page
  // gives min(4, 2.5) = 2.5, a width of 1250 and a left margin of 375.
  const double s = std::min(double(page.width()) / source.width(), double(page.height()) / source.height());
  p.save();
  p.translate(page.left() + (page.width() - source.width() * s) / 2, page.top());
  p.scale(s, s);
  render(&p, QPoint(), QRegion(source), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  p.restore();
}

void TLYS74_Form_Confer::TabControl1Changing() {
  if (!m_groups) return;
  std::array<bool, kConfFlags> checked{};
  for (std::size_t k = 0; k < kConfFlags; ++k) checked[k] = m_boxes[k]->isChecked();
  storeGroupFlags(*m_groups, std::size_t(m_shownGroup), checked, m_fill);
}

void TLYS74_Form_Confer::TabControl1Change() {
  if (!m_groups || !m_image) return;
  // currentIndex is -1 when no tab is selected, which would be no valid table index.
  m_shownGroup = std::max(0, m_tabs->currentIndex());
  fill(*m_image, m_shownGroup);
  for (std::size_t k = 0; k < kConfFlags; ++k) {
    const QSignalBlocker b(m_boxes[k]);
    m_boxes[k]->setChecked((*m_groups)[std::size_t(m_shownGroup)][k] != 0);
  }
}

void TLYS74_Form_Confer::selectGroup(int g) {
  // Selecting the tab that is already current emits no signal, so the group is reloaded directly.
  if (m_tabs->currentIndex() == g) TabControl1Change();
  else m_tabs->setCurrentIndex(g);
}

void TLYS74_Form_Confer::clearAllGroups() {
  if (!m_groups || !m_image) return;
  // Boxes of a visible window may hold edits not yet stored; a hidden one stored them in
  // hideEvent.
  if (isVisible()) TabControl1Changing();
  for (int g = 0; g < int(kGroups); ++g) {
    // The fill is worked out anew for each group, because the timeslots may have changed since its
    // flags were stored.
    const ConferenceFill f = conferenceFill(*m_image, g);
    std::array<bool, kConfFlags> checked{};
    for (std::size_t k = 0; k < kConfFlags; ++k) checked[k] = (*m_groups)[std::size_t(g)][k] != 0;
    storeGroupFlags(*m_groups, std::size_t(g), checked, f);
  }
}

void TLYS74_Form_Confer::hideEvent(QHideEvent* e) {
  TabControl1Changing();
  TLYS_Form_Confer::hideEvent(e);
}

}  // namespace devices::lys
