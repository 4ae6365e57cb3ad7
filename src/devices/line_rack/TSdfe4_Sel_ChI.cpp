// The SHDSL modem editor's timeslot selector.
#include "devices/line_rack/TSdfe4_Sel_ChI.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>

namespace devices::rack {

// Edits the timeslot choice of the E1 streams, one tab per stream, on a working copy. Showing the
// dialog copies committed into m_work; changing tabs stores the boxes of the stream being left and
// loads those of the new one, since a single set of boxes serves every stream. OK stores the
// current tab and copies m_work back to committed, while Cancel drops the edits. The caller fills
// committed and usable before showing.
TSdfe4_Sel_ChI::TSdfe4_Sel_ChI(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TSdfe4_Sel_ChI"));
  setWindowTitle(QStringLiteral("Выбор канальных интервалов потоков E1"));
  auto* root = new QVBoxLayout(this);
  TabControl1 = new QTabBar(this);
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  // The first four tabs count from 1 and the rest start again at 1 with the other suffix: k = 5
  // gives number 2.
  for (int k = 0; k < kSdfe4Streams; ++k)
    TabControl1->addTab(k < 4 ? QStringLiteral("%1 E1").arg(k + 1) : QStringLiteral("%1 E1-Р").arg(k - 3));
  root->addWidget(TabControl1);
  auto* holder = new QWidget(this);
  auto* stack = new QStackedLayout(holder);
  // StackAll keeps both pages visible, with Panel1 on top. Its filled background covers the notice
  // labels, so hiding Panel1 is enough to reveal them.
  stack->setStackingMode(QStackedLayout::StackAll);
  auto* unused = new QWidget(holder);
  auto* ul = new QVBoxLayout(unused);
  ul->addWidget(new QLabel(QStringLiteral("Поток E1 не задействован"), unused), 0, Qt::AlignCenter);
  ul->addWidget(new QLabel(QStringLiteral("или выбран неструктурированный поток"), unused), 0, Qt::AlignCenter);
  Panel1 = new QWidget(holder);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setAutoFillBackground(true);
  stack->addWidget(unused);
  stack->addWidget(Panel1);
  stack->setCurrentWidget(Panel1);
  auto* pg = new QGridLayout(Panel1);
  for (int grp = 0; grp < 4; ++grp) {
    auto* box = new QGroupBox(QStringLiteral(" КИ %1-%2 ").arg(grp * 8).arg(grp * 8 + 7), Panel1);
    auto* bl = new QVBoxLayout(box);
    for (int i = 0; i < 8; ++i) {
      const int t = grp * 8 + i;
      auto* c = new QCheckBox(QStringLiteral("КИ %1").arg(t), box);
      c->setObjectName(QStringLiteral("ki_%1").arg(t));
      ki[std::size_t(t)] = c;
      bl->addWidget(c);
    }
    auto* all = new QPushButton(QStringLiteral("Выбрать все"), box);
    // Object names run in pairs by group: group 2 gets Button5 for selecting and Button6 for
    // clearing.
    all->setObjectName(QStringLiteral("Button%1").arg(grp * 2 + 1));
    auto* none = new QPushButton(QStringLiteral("Отменить все"), box);
    none->setObjectName(QStringLiteral("Button%1").arg(grp * 2 + 2));
    bl->addWidget(all);
    bl->addWidget(none);
    connect(all, &QPushButton::clicked, this, [this, grp] { selectGroup(grp, true); });
    connect(none, &QPushButton::clicked, this, [this, grp] { selectGroup(grp, false); });
    pg->addWidget(box, 0, grp);
  }
  // Timeslot 0 is always taken, so its box is locked; showStream, store and selectGroup keep to
  // the same rule.
  ki[0]->setEnabled(false);
  auto* allBox = new QGroupBox(QStringLiteral(" КИ 0-31 "), Panel1);
  auto* al = new QHBoxLayout(allBox);
  auto* b9 = new QPushButton(QStringLiteral("Выбрать все"), allBox);
  b9->setObjectName(QStringLiteral("Button9"));
  auto* b10 = new QPushButton(QStringLiteral("Отменить все"), allBox);
  b10->setObjectName(QStringLiteral("Button10"));
  al->addWidget(b9);
  al->addWidget(b10);
  connect(b9, &QPushButton::clicked, this, [this] { selectGroup(4, true); });
  connect(b10, &QPushButton::clicked, this, [this] { selectGroup(4, false); });
  pg->addWidget(allBox, 1, 0, 1, 2);
  auto* vskBox = new QGroupBox(QStringLiteral(" КИ 16"), Panel1);
  auto* vl = new QHBoxLayout(vskBox);
  vsk_on = new QRadioButton(QStringLiteral("ВСК"), vskBox);
  vsk_on->setObjectName(QStringLiteral("vsk_on"));
  vsk_off = new QRadioButton(QStringLiteral("Обычный КИ"), vskBox);
  vsk_off->setObjectName(QStringLiteral("vsk_off"));
  vl->addWidget(vsk_on);
  vl->addWidget(vsk_off);
  // clicked fires on user action only, so the setChecked calls in showStream do not come back
  // through vskClick.
  connect(vsk_on, &QRadioButton::clicked, this, [this] { vskClick(true); });
  connect(vsk_off, &QRadioButton::clicked, this, [this] { vskClick(false); });
  pg->addWidget(vskBox, 1, 2, 1, 2);
  root->addWidget(holder);
  auto* row = new QHBoxLayout();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("BitBtn1"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("BitBtn2"));
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  root->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &TSdfe4_Sel_ChI::BitBtn1Click);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Connected last because adding the first tab already emits currentChanged, which would reach
  // TabChange before the boxes exist.
  connect(TabControl1, &QTabBar::currentChanged, this, &TSdfe4_Sel_ChI::TabChange);
}

void TSdfe4_Sel_ChI::setTabIndex(int stream) {
  m_current = std::clamp(stream, 0, kSdfe4Streams - 1);
  // Without the blocker TabChange would run with m_current already moved, storing the old stream's
  // boxes under the new one. The boxes themselves are loaded by showEvent.
  const QSignalBlocker b(TabControl1);
  TabControl1->setCurrentIndex(m_current);
}

void TSdfe4_Sel_ChI::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  for (auto& s : committed.ts) s[0] = 1;
  // A fresh copy on each showing discards edits left from a cancelled session.
  m_work = committed;
  m_current = TabControl1->currentIndex();
  showStream(m_current);
}

// While vsk_on is checked, timeslot 16 is forced on and locked. Switching it off unlocks the box
// but leaves it checked.
void TSdfe4_Sel_ChI::fix16() {
  ki[16]->setEnabled(!vsk_on->isChecked());
  if (vsk_on->isChecked()) ki[16]->setChecked(true);
}

void TSdfe4_Sel_ChI::showStream(int k) {
  m_current = k;
  const auto& s = m_work.ts[std::size_t(k)];
  for (int t = 0; t < 32; ++t) ki[std::size_t(t)]->setChecked(s[std::size_t(t)] != 0);
  ki[0]->setChecked(true);
  (m_work.vsk[std::size_t(k)] ? vsk_on : vsk_off)->setChecked(true);
  // Must follow the radio button update, because fix16 reads vsk_on to decide whether box 16 is
  // locked.
  fix16();
  Panel1->setVisible(usable[std::size_t(k)]);
}

// Writes the boxes to the stream in m_current, forcing timeslot 0 on, and timeslot 16 too when
// vsk_on is checked, whatever the boxes show.
void TSdfe4_Sel_ChI::store() {
  const std::size_t k = std::size_t(m_current);
  for (int t = 0; t < 32; ++t) m_work.ts[k][std::size_t(t)] = ki[std::size_t(t)]->isChecked();
  m_work.ts[k][0] = 1;
  m_work.vsk[k] = vsk_on->isChecked();
  if (m_work.vsk[k]) m_work.ts[k][16] = 1;
}

void TSdfe4_Sel_ChI::TabChange(int index) {
  // m_current still names the stream being left, so storing has to come before showStream moves
  // it. An unusable stream has its panel hidden and nothing to save.
  if (usable[std::size_t(m_current)]) store();
  showStream(index);
}

void TSdfe4_Sel_ChI::selectGroup(int group, bool on) {
  // Groups 0 to 3 cover eight timeslots each, so group 2 is 16 to 23; group 4 stands for all 32.
  const int from = group == 4 ? 0 : group * 8, to = group == 4 ? 32 : from + 8;
  for (int t = from; t < to; ++t)
    if (t != 0) ki[std::size_t(t)]->setChecked(on);
  if (on && group == 0)
    for (int t = 1; t < 8; ++t) m_work.ts[std::size_t(m_current)][std::size_t(t)] = 1;
  // setChecked also clears a disabled box, so after clearing a range that contains timeslot 16
  // fix16 puts it back if vsk_on is checked.
  if (!on && (group == 2 || group == 4)) fix16();
}

void TSdfe4_Sel_ChI::vskClick(bool on) {
  (on ? vsk_on : vsk_off)->setChecked(true);
  fix16();
}

void TSdfe4_Sel_ChI::BitBtn1Click() {
  // Edits on the current tab live only in the boxes until stored, so without this call they would
  // be lost on OK.
  store();
  committed = m_work;
  accept();
}

}  // namespace devices::rack
