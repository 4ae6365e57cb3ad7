// The interface unit's statistics window.
#include "devices/interface_board/TWY007_wndStat.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

#include "app/main/Settings.h"
#include "app/users/access_level.h"
#include "devices/common/device_send.h"
#include "devices/common/folding_group.h"

namespace devices::yh {

namespace {

// Polls an interface unit for its statistics and shows each block in the group that belongs to it.
// A timer tick moves the poll on and asks for at most one block; HandlePacket keeps what the reply
// decodes to, and RefreshView turns the kept blocks into label texts and bar values. Whether a
// group is expanded is held in its Tag property, which the poll, the folding and the display all
// read through expanded(). Groups are indexed RS-485, RAM, PPP here, while the poll runs RS-485,
// PPP, RAM, so a group index must not be used as a poll step.
constexpr const char* kWyCaption = "ЩЮ-007. Статистика";
// Minimum heights of the expanded groups in pixels, in group order; gbRedraw applies them.
const int kWyGroupHeights[3] = {143, 133, 97};
// Each is the group's request port plus one: RAM is asked on 0x2118 and reset on 0x2119. The order
// is that of the groups, not of the ports.
const std::uint16_t kWyResetPorts[3] = {0x2115, 0x2119, 0x2117};  // by group: RS-485, RAM, PPP

// Where the style draws a group's caption, in the group's coordinates.
QRect wyCaptionRect(const QGroupBox& box) {
  // QGroupBox keeps its initStyleOption protected, so the option is filled by hand here. The title
  // must be the current one, since the style measures the label from it.
  QStyleOptionGroupBox opt;
  opt.initFrom(&box);
  opt.text = box.title();
  opt.textAlignment = box.alignment();
  opt.lineWidth = 1;
  opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  return box.style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, &box);
}

}  // namespace

// Builds the groups, their value labels, the bars and the reset buttons. The timer is only created
// here; FormShow sets its interval and starts it.
TWY007_wndStat::TWY007_wndStat(QWidget* parent) : TNetDevice(parent) {
  setObjectName("TWY007_wndStat");
  setWindowTitle(kWyCaption);
  auto* root = new QVBoxLayout(this);
  const char* names[3] = {"gbRS485", "gbMem", "gbPPP"};
  m_titles = {" [ + ] RS-485 ", " [ + ] Оперативная память ", " [ + ] PPP "};
  std::array<QGridLayout*, 3> grids{};
  for (int g = 0; g < 3; ++g) {
    auto* box = new QGroupBox(m_titles[std::size_t(g)], this);
    box->setObjectName(names[g]);
    // Tag 0 means collapsed, in step with the " [ + ] " mark in the titles. toggleGroup changes
    // both together.
    box->setProperty("Tag", 0);
    box->installEventFilter(this);
    grids[std::size_t(g)] = new QGridLayout(box);
    m_groups[std::size_t(g)] = box;
    root->addWidget(box);
  }
  // Adds a caption and its value label as a new row and returns that row. The order of the calls
  // is the order of the list, and RefreshView fills the list by index, so a row added or moved
  // here needs the same change in the text array there.
  auto value = [](QGridLayout* grid, QGroupBox* box, std::vector<QLabel*>& into, const char* caption, const char* name) {
    // Read once before anything is added: adding the caption makes rowCount grow, and a second
    // call would put the value one row lower.
    const int r = grid->rowCount();
    grid->addWidget(new QLabel(caption, box), r, 0);
    auto* l = new QLabel(box);
    l->setObjectName(name);
    grid->addWidget(l, r, 1);
    into.push_back(l);
    return r;
  };
  QGroupBox* rs = m_groups[0];
  value(grids[0], rs, m_rsValues, "Отправлено пакетов:", "lbRsSent");
  value(grids[0], rs, m_rsValues, "Принято пакетов:", "lbRsRecv");
  value(grids[0], rs, m_rsValues, "Плохие пакеты:", "lbRsBad");
  value(grids[0], rs, m_rsValues, "Текущий номер станции: ", "lbRsId");
  value(grids[0], rs, m_rsValues, "Заданный номер станции: ", "lbRsLog");
  value(grids[0], rs, m_rsValues, "Статус станции:", "lbRsState");
  value(grids[0], rs, m_rsValues, "Количество активных станций:", "lbRsStations");
  QGroupBox* mem = m_groups[1];
  value(grids[1], mem, m_memValues, "Общий объем ОЗУ, байт", "lblMemAll");
  value(grids[1], mem, m_memValues, "Свободно, байт", "lblMemFree");
  const int usedRow = value(grids[1], mem, m_memValues, "Занято, байт", "lblMemUse");
  const int maxRow = value(grids[1], mem, m_memValues, "Максимум занято, байт", "lblMemUseMax");
  pbMemUse = new QProgressBar(mem);
  pbMemUse->setObjectName("pbMemUse");
  pbMemUseMax = new QProgressBar(mem);
  pbMemUseMax->setObjectName("pbMemUseMax");
  for (QProgressBar* b : {pbMemUse, pbMemUseMax}) {
    // The percentages have labels of their own beside the bars, and the range 0 to 100 lets the
    // bars take them unscaled.
    b->setTextVisible(false);
    b->setRange(0, 100);
    b->setValue(0);
  }
  grids[1]->addWidget(pbMemUse, usedRow, 2);
  grids[1]->addWidget(pbMemUseMax, maxRow, 2);
  auto* usedP = new QLabel(mem);
  usedP->setObjectName("lblMemUseP");
  auto* maxP = new QLabel(mem);
  maxP->setObjectName("lblMemUseMaxP");
  grids[1]->addWidget(usedP, usedRow, 3);
  grids[1]->addWidget(maxP, maxRow, 3);
  // The two percentage labels become entries 4 and 5 of the list, after the four byte counts.
  m_memValues.push_back(usedP);
  m_memValues.push_back(maxP);
  QGroupBox* ppp = m_groups[2];
  value(grids[2], ppp, m_pppValues, "Отправлено пакетов:", "lbPppSent");
  value(grids[2], ppp, m_pppValues, "Принято пакетов:", "lbPppRecv");
  value(grids[2], ppp, m_pppValues, "Плохие пакеты:", "lbPppBad");
  value(grids[2], ppp, m_pppValues, "Статус подключения: ", "lbPppState");
  const char* resetNames[3] = {"btnRsReset", "btnMemReset", "btnPppReset"};
  for (int g = 0; g < 3; ++g) {
    auto* b = new QPushButton("Сброс", m_groups[std::size_t(g)]);
    b->setObjectName(resetNames[g]);
    grids[std::size_t(g)]->addWidget(b, grids[std::size_t(g)]->rowCount(), 3);
    connect(b, &QPushButton::clicked, this, [this, g] { resetClick(g); });
  }
  tmr1 = new QTimer(this);
  tmr1->setObjectName("tmr1");
  connect(tmr1, &QTimer::timeout, this, &TWY007_wndStat::tmr1Timer);
  // Must come after all the widgets exist, since it ends in RefreshView, which goes through the
  // lists and both bars.
  gbRedraw();
  hideValues();
}

bool TWY007_wndStat::expanded(int g) const { return m_groups[std::size_t(g)]->property("Tag").toInt() == 1; }

// Heights come first, then the window is fitted to them, and RefreshView comes last because a
// value's visibility depends on its group being expanded.
void TWY007_wndStat::gbRedraw() {
  for (int g = 0; g < 3; ++g) setGroupFoldHeight(*m_groups[std::size_t(g)], expanded(g), 17);
  for (int g = 0; g < 3; ++g)
    if (expanded(g)) m_groups[std::size_t(g)]->setMinimumHeight(kWyGroupHeights[g]);
  fitWindowToGroups(*this);
  RefreshView();
}

void TWY007_wndStat::toggleGroup(int g) {
  QGroupBox* box = m_groups[std::size_t(g)];
  const bool open = !expanded(g);
  box->setProperty("Tag", open ? 1 : 0);
  // Both marks are 7 characters long, so mid(7) leaves the bare caption: " [ + ] PPP " gives "PPP
  // " and then " [ - ] PPP ".
  box->setTitle((open ? " [ - ] " : " [ + ] ") + box->title().mid(7));
  gbRedraw();
}

bool TWY007_wndStat::eventFilter(QObject* o, QEvent* e) {
  for (int g = 0; g < 3; ++g) {
    if (o != m_groups[std::size_t(g)]) continue;
    // A double click flips the group wherever it lands in the box and with whichever button; a
    // single press must be the left button on the caption.
    if (e->type() == QEvent::MouseButtonDblClick) {
      toggleGroup(g);
      return true;
    }
    if (e->type() == QEvent::MouseButtonPress) {
      const auto* me = static_cast<QMouseEvent*>(e);
      // The position is relative to the box that received the event, the same coordinates
      // wyCaptionRect returns.
      const QPoint pt = me->position().toPoint();
      // The "[ + ]" mark at the start of the caption, or anywhere on the caption's text.
      const bool onMark = pt.x() >= 13 && pt.x() <= 27 && pt.y() >= 3 && pt.y() <= 10;
      if (me->button() == Qt::LeftButton && (onMark || wyCaptionRect(*m_groups[std::size_t(g)]).contains(pt))) {
        toggleGroup(g);
        return true;
      }
    }
  }
  return TNetDevice::eventFilter(o, e);
}

void TWY007_wndStat::FormShow() {
  gbRedraw();
  const int ms = app::settings().timerState;
  // A setting of zero or less falls back to one second; an interval of 0 would make the timer fire
  // continuously.
  tmr1->setInterval(ms > 0 ? ms : 1000);
  tmr1->start();
}

bool TWY007_wndStat::leaveDevice(const common::DeviceRecord&) {
  m_rs485.reset();
  m_ram.reset();
  m_ppp.reset();
  m_noReply = m_missed = 0;
  hideValues();
  setWindowTitle(kWyCaption);
  return true;
}

// Hides the figures and bars but keeps the stored blocks; the captions stay in view.
void TWY007_wndStat::hideValues() {
  for (auto* list : {&m_rsValues, &m_memValues, &m_pppValues})
    for (QLabel* l : *list) l->hide();
  pbMemUse->hide();
  pbMemUseMax->hide();
}

void TWY007_wndStat::tmr1Timer() {
  if (!isVisible()) return;
  ++m_noReply;
  // The count is raised before the test, so with time2 at 3 the fourth silent tick is the first to
  // hide the values and show 1 in the title, and the fifth shows 2. HandlePacket sets both
  // counters back to 0.
  if (m_noReply > app::settings().time2) {
    ++m_missed;
    hideValues();
    setWindowTitle(QString("ЩЮ-007. Нет ответа %1").arg(m_missed));
  }
  const WyPollStep s = wyPollStep(m_step, {expanded(0), expanded(1), expanded(2)});
  m_step = s.step;
  // With the group of this step collapsed there is no port and nothing is sent, yet the step has
  // moved on. A single expanded group is therefore asked on every third tick.
  if (s.port) {
    static const std::uint8_t one[] = {'1'};
    devices::sendToDevice(this, DeviceAddress(), *s.port, one);
  }
}

void TWY007_wndStat::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const app::Addr4 a = DeviceAddress();
  // Packets from another address must not touch the counters or the figures, so this test comes
  // before everything else.
  if (!source || std::memcmp(source, a.data(), 4) != 0) return;
  // A reply too short to decode still counts as an answer.
  m_noReply = m_missed = 0;
  setWindowTitle(kWyCaption);
  const WyReply r = wyParseReply(port, std::span<const std::uint8_t>(data, LastPacketLength));
  // A reply carries at most one block, so only the one present is replaced and the other groups
  // keep their last figures.
  if (r.rs485) m_rs485 = r.rs485;
  if (r.ram) m_ram = r.ram;
  if (r.ppp) m_ppp = r.ppp;
  RefreshView();
}

void TWY007_wndStat::RefreshView() {
  if (m_rs485) {
    const YhRs485Stats& s = *m_rs485;
    const QString t[] = {QString::number(s.sent), QString::number(s.received), QString::number(s.bad),
                         QString::number(int(s.current)), QString::number(int(s.configured)),
                         QString::fromStdString(yhStationStatusText(s.status)),
                         QString::fromStdString(yhActiveStationsText(s))};
    // The texts stand in the order in which the constructor created the labels.
    for (std::size_t i = 0; i < 7; ++i) m_rsValues[i]->setText(t[i]);
  }
  if (m_ram) {
    // The unit's number of blocks is taken as one less, hence true.
    const YhRamView v = yhRamView(*m_ram, true);
    const QString t[] = {QString::number(v.total), QString::number(v.free), QString::number(v.used),
                         QString::number(v.peakUsed), QString::number(v.usedPercent) + " %",
                         QString::number(v.keepPeak ? pbMemUseMax->value() : v.peakPercent) + " %"};
    for (std::size_t i = 0; i < 6; ++i) m_memValues[i]->setText(t[i]);
    pbMemUse->setValue(v.usedPercent);
    // With a total of 0 the maximum bar stays put, and the text above repeats the bar's own value,
    // so label and bar agree.
    if (!v.keepPeak) pbMemUseMax->setValue(v.peakPercent);
  }
  if (m_ppp) {
    const QString t[] = {QString::number(m_ppp->sent), QString::number(m_ppp->received), QString::number(m_ppp->bad),
                         QString::fromStdString(yhPppStateText(m_ppp->state))};
    for (std::size_t i = 0; i < 4; ++i) m_pppValues[i]->setText(t[i]);
  }
  // A group shows its values once its block has come (and while it is expanded).
  for (QLabel* l : m_rsValues) l->setVisible(expanded(0) && m_rs485);
  for (QLabel* l : m_memValues) l->setVisible(expanded(1) && m_ram);
  pbMemUse->setVisible(expanded(1) && m_ram);
  pbMemUseMax->setVisible(expanded(1) && m_ram);
  for (QLabel* l : m_pppValues) l->setVisible(expanded(2) && m_ppp);
}

void TWY007_wndStat::resetClick(int g) {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  static const std::uint8_t one[] = {'1'};
  // The same request goes out three times to the reset port of the group. The figures shown change
  // only when a later poll brings a new block.
  for (int i = 0; i < 3; ++i) devices::sendToDevice(this, DeviceAddress(), kWyResetPorts[g], one);
}

}  // namespace devices::yh
