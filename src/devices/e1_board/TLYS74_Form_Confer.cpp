#include "devices/e1_board/TLYS74_Form_Confer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHideEvent>
#include <QSignalBlocker>
#include <QTabBar>

namespace devices::lys {

TLYS74_Form_Confer::TLYS74_Form_Confer(QWidget* parent) : TLYS_Form_Confer(parent, "TLYS74_Form_Confer") {
  m_tabs = new QTabBar(this);
  m_tabs->setObjectName("TabControl1");
  for (int g = 1; g <= 30; ++g) m_tabs->addTab(QString::number(g));
  m_tabs->setExpanding(false);
  m_grid->addWidget(m_tabs, 8, 0, 1, 6);
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int) {
    TabControl1Changing();
    TabControl1Change();
  });
}

void TLYS74_Form_Confer::TabControl1Changing() {
  if (!m_groups) return;
  std::array<bool, kConfFlags> checked{};
  for (std::size_t k = 0; k < kConfFlags; ++k) checked[k] = m_boxes[k]->isChecked();
  storeGroupFlags(*m_groups, std::size_t(m_shownGroup), checked, m_fill);
}

void TLYS74_Form_Confer::TabControl1Change() {
  if (!m_groups || !m_image) return;
  m_shownGroup = std::max(0, m_tabs->currentIndex());
  fill(*m_image, m_shownGroup);
  for (std::size_t k = 0; k < kConfFlags; ++k) {
    const QSignalBlocker b(m_boxes[k]);
    m_boxes[k]->setChecked((*m_groups)[std::size_t(m_shownGroup)][k] != 0);
  }
}

void TLYS74_Form_Confer::selectGroup(int g) {
  if (m_tabs->currentIndex() == g) TabControl1Change();
  else m_tabs->setCurrentIndex(g);
}

void TLYS74_Form_Confer::clearAllGroups() {
  if (!m_groups || !m_image) return;
  if (isVisible()) TabControl1Changing();
  for (int g = 0; g < int(kGroups); ++g) {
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
