// The work statistics window of older channel blocks.
#include "devices/channel_block/TYW_wndStat.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/common/folding_group.h"

namespace devices::yw {

// Lays out two folding groups, memory figures and a table of HDLC counters, and fills them from
// the replies handed to HandlePacket. A reply that fails to decode leaves the earlier figures
// standing. The fold state lives in each group's Tag property (1 unfolded, 0 folded): setFolded
// writes it and gbDblClick reads it back to toggle. Both titles and both groups must be set before
// the first setFolded, which picks the title by comparing with gbMem. Mouse events on the groups
// arrive through eventFilter.
TYW_wndStat::TYW_wndStat(TYW_wndMain& main) : QWidget(&main, Qt::Window), m_main(main) {
  setObjectName("TYW_wndStat");
  setWindowTitle(QStringLiteral("ЯШ-061. Статистика"));
  auto* root = new QVBoxLayout(this);
  m_memTitle = QStringLiteral("Оперативная память ");
  m_hdlcTitle = QStringLiteral("HDLC ");
  gbMem = new QGroupBox(this);
  gbMem->setObjectName("gbMem");
  auto* m = new QGridLayout(gbMem);
  auto row = [&](int r, const QString& title, const char* name) {
    auto* l = new QLabel(QStringLiteral("0"), gbMem);
    l->setObjectName(name);
    m->addWidget(new QLabel(title, gbMem), r, 0);
    m->addWidget(l, r, 1);
    return l;
  };
  lblMemAll = row(0, QStringLiteral("Общий объем ОЗУ, байт"), "lblMemAll");
  lblMemFree = row(1, QStringLiteral("Свободно, байт"), "lblMemFree");
  lblMemUse = row(2, QStringLiteral("Занято, байт"), "lblMemUse");
  lblMemUseMax = row(3, QStringLiteral("Максимум занято, байт"), "lblMemUseMax");
  pbMemUse = new QProgressBar(gbMem);
  pbMemUse->setObjectName("pbMemUse");
  pbMemUseMax = new QProgressBar(gbMem);
  pbMemUseMax->setObjectName("pbMemUseMax");
  lblMemUseP = new QLabel(QStringLiteral("0 %"), gbMem);
  lblMemUseP->setObjectName("lblMemUseP");
  lblMemUseMaxP = new QLabel(QStringLiteral("0 %"), gbMem);
  lblMemUseMaxP->setObjectName("lblMemUseMaxP");
  for (auto* b : {pbMemUse, pbMemUseMax}) b->setTextVisible(false);
  m->addWidget(pbMemUse, 2, 2);
  m->addWidget(lblMemUseP, 2, 3);
  m->addWidget(pbMemUseMax, 3, 2);
  m->addWidget(lblMemUseMaxP, 3, 3);
  btnMemReset = new QPushButton(QStringLiteral("Сброс"), gbMem);
  btnMemReset->setObjectName("btnMemReset");
  m->addWidget(btnMemReset, 4, 3);
  connect(btnMemReset, &QPushButton::clicked, this, &TYW_wndStat::btnMemResetClick);
  root->addWidget(gbMem);

  gbHDLC = new QGroupBox(this);
  gbHDLC->setObjectName("gbHDLC");
  auto* h = new QGridLayout(gbHDLC);
  const QString heads[4] = {QStringLiteral("Принято хороших:"), QStringLiteral("Принято плохих:"),
                            QStringLiteral("Передано хороших:"), QStringLiteral("Передано плохих:")};
  // The order matches heads and the first index of hdlc. The channel number is appended for the
  // object name, so c = 1 with ch = 2 gives "lblBadPktRx2".
  static const char* const kNames[4] = {"lblGoodPktRx", "lblBadPktRx", "lblGoodPktTx", "lblBadPktTx"};
  for (int c = 0; c < 4; ++c) h->addWidget(new QLabel(heads[c], gbHDLC), 0, c + 1);
  for (int ch = 0; ch < 4; ++ch) {
    h->addWidget(new QLabel(QString("Канал %1").arg(ch), gbHDLC), ch + 1, 0);
    for (int c = 0; c < 4; ++c) {
      auto* l = new QLabel(QStringLiteral("0"), gbHDLC);
      l->setObjectName(QString("%1%2").arg(kNames[c]).arg(ch));
      hdlc[std::size_t(c)][std::size_t(ch)] = l;
      h->addWidget(l, ch + 1, c + 1);
    }
  }
  root->addWidget(gbHDLC);
  root->addStretch();
  for (auto* g : {gbMem, gbHDLC}) g->installEventFilter(this);
  setFolded(gbMem, true);
  setFolded(gbHDLC, true);
}

void TYW_wndStat::setFolded(QGroupBox* g, bool unfolded) {
  g->setProperty("Tag", unfolded ? 1 : 0);
  const QString& title = g == gbMem ? m_memTitle : m_hdlcTitle;
  // The caption is rebuilt from the stored title, not from the current caption, so the markers do
  // not pile up with repeated folding.
  g->setTitle((unfolded ? QStringLiteral(" [ - ] ") : QStringLiteral(" [ + ] ")) + title);
  setGroupFoldHeight(*g, unfolded);
  fitWindowToGroups(*this);
}

void TYW_wndStat::gbDblClick(QGroupBox* group) { setFolded(group, group->property("Tag").toInt() != 1); }

// Returning true consumes the event, so the group box does not handle it as well; other events go
// on to the base class.
bool TYW_wndStat::eventFilter(QObject* o, QEvent* e) {
  auto* g = qobject_cast<QGroupBox*>(o);
  if (g && e->type() == QEvent::MouseButtonDblClick) {
    gbDblClick(g);
    return true;
  }
  if (g && e->type() == QEvent::MouseButtonPress) {
    const auto* me = static_cast<QMouseEvent*>(e);
    const QPoint pt = me->position().toPoint();
    // The marker's rectangle in the group's own coordinates, edges included: a press at (10, 27)
    // toggles the group, one at (11, 27) does not.
    if (me->button() == Qt::LeftButton && pt.x() >= 3 && pt.x() <= 10 && pt.y() >= 13 && pt.y() <= 27) {
      gbDblClick(g);
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

// Both groups come back unfolded at every show event, whatever the user folded before.
void TYW_wndStat::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  setFolded(gbMem, true);
  setFolded(gbHDLC, true);
}

void TYW_wndStat::HandlePacket(Payload p) {
  // The reply code is read from p[0] below, so an empty packet has to leave first.
  if (p.empty()) return;
  setWindowTitle(QStringLiteral("ЯШ-061. Статистика"));
  if (p[0] == 0x0A) {
    if (auto m = decodeMemory(p)) {
      lblMemAll->setText(QString::number(m->total));
      lblMemFree->setText(QString::number(m->free));
      lblMemUse->setText(QString::number(m->used));
      lblMemUseMax->setText(QString::number(m->peakUsed));
      // The bars keep Qt's default range of 0 to 100, so a percentage goes in unscaled; the bar
      // ignores a value outside that range.
      pbMemUse->setValue(int(m->usedPercent));
      pbMemUseMax->setValue(int(m->peakPercent));
      lblMemUseP->setText(QString::number(m->usedPercent) + QStringLiteral(" %"));
      lblMemUseMaxP->setText(QString::number(m->peakPercent) + QStringLiteral(" %"));
    }
  } else if (p[0] == 0x10) {
    if (auto h = decodeHdlcOld(p)) {
      // The reply's order per channel: good rx, good tx, bad rx, bad tx.
      static const int kShown[4] = {0, 2, 1, 3};
      // c counts in the reply's order and kShown turns it into the table's column: c = 1 (good tx)
      // lands in hdlc[2], the third counter column.
      for (int c = 0; c < 4; ++c)
        for (int ch = 0; ch < 4; ++ch)
          hdlc[std::size_t(kShown[c])][std::size_t(ch)]->setText(QString::number((*h)[std::size_t(c)][std::size_t(ch)]));
    }
  }
}

void TYW_wndStat::btnMemResetClick() {
  // Below operator level nothing is sent to the block.
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  for (int i = 0; i < 3; ++i) m_main.sendToBlock({0x0B});
}

}  // namespace devices::yw
