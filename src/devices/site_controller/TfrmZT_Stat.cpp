/*
 * A timer asks the controller for the counters of the unfolded groups, and the replies handed in
 * by the main window are decoded into one set of values from which all the labels are rewritten.
 * openFor() binds the window to the main window's controller and starts the polling, which runs
 * until the window is really hidden. The groups are addressed by index throughout, and their
 * labels by object names composed from a prefix and a suffix. Whether a group is unfolded is kept
 * in a property of its box, which drawing and polling both consult.
 */
#include "devices/site_controller/TfrmZT_Stat.h"

#include <QFormLayout>
#include <QHideEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/common/folding_group.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "net/send_to_node.h"
#include "devices/common/device_send.h"
#include "app/session/device_binding.h"

namespace devices::zt {

namespace {
struct GroupSpec {
  const char* name;
  const char* caption;
  int collapsed;  // height of a collapsed group
};
// The position here is the group number: it is cast to ZtStatGroup for a reset, and 2 and 3 are
// tested directly for memory and the second RS-485 port. Reordering the rows means changing those
// places and kPrefixes too. Captions must start with the seven characters " [ - ] ", which
// toggleGroup() cuts off.
const GroupSpec kGroups[kStatGroups] = {{"gbEth", " [ - ] Ethernet ", 17},
                                        {"gbRS485", " [ - ] RS-485 ", 17},
                                        {"gbMem", " [ - ] Оперативная память ", 17},
                                        {"gbRS485_2", " [ - ] RS-485 / 2 ", 17}};
// Label names are built from these, for example "Rs2" and "Bad" give "lblRs2Bad". RefreshView()
// looks the labels up by the same names and passes over one it cannot find, so a mismatch shows
// only as a value stuck at 0.
const char* const kPrefixes[kStatGroups] = {"Eth", "Rs", "Mem", "Rs2"};
}  // namespace

TfrmZT_Stat::TfrmZT_Stat(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName("TfrmZT_Stat");
  setWindowTitle(QStringLiteral("Статистика"));
  auto* root = new QVBoxLayout(this);
  root->setSpacing(2);
  for (std::size_t g = 0; g < kStatGroups; ++g) {
    auto* box = new QGroupBox(QString::fromUtf8(kGroups[g].caption), this);
    box->setObjectName(kGroups[g].name);
    // 1 means unfolded, 0 folded; expanded() reads it back.
    box->setProperty("Tag", 1);
    // A group box has no click signal for its title, so the mouse events are caught in
    // eventFilter().
    box->installEventFilter(this);
    auto* form = new QFormLayout(box);
    auto row = [&](const char* caption, const char* suffix) {
      auto* v = new QLabel(QStringLiteral("0"), box);
      v->setObjectName(QStringLiteral("lbl%1%2").arg(kPrefixes[g], suffix));
      form->addRow(QString::fromUtf8(caption), v);
    };
    if (g == 2) {
      row("Общий объем ОЗУ, байт", "Total");
      row("Свободно, байт", "Free");
      row("Занято, байт", "Used");
      row("Максимум занято, байт", "MostUsed");
      pbUsed = new QProgressBar(box);
      pbUsed->setObjectName("pbUsed");
      pbUsed->setRange(0, 100);
      pbUsed->setTextVisible(false);
      lblUsedPercent = new QLabel(QStringLiteral("0 %"), box);
      lblUsedPercent->setObjectName("lblUsedPercent");
      form->addRow(pbUsed, lblUsedPercent);
      pbMostUsed = new QProgressBar(box);
      pbMostUsed->setObjectName("pbMostUsed");
      pbMostUsed->setRange(0, 100);
      pbMostUsed->setTextVisible(false);
      lblMostUsedPercent = new QLabel(QStringLiteral("0 %"), box);
      lblMostUsedPercent->setObjectName("lblMostUsedPercent");
      form->addRow(pbMostUsed, lblMostUsedPercent);
    } else {
      row("Отправлено пакетов:", "Sent");
      row("Принято пакетов:", "Received");
      row("Плохие пакеты:", "Bad");
      // Ethernet has no station numbers, so these four rows exist for the two RS-485 groups only.
      if (g != 0) {
        row("Текущий номер станции: ", "Current");
        row("Заданный номер станции: ", "Configured");
        row("Статус станции:", "State");
        row("Количество активных станций:", "Active");
      }
    }
    // These two labels are children of the box but not in its form, and are kept hidden.
    if (g == 3) {
      lblReqSent = new QLabel(box);
      lblReqSent->setObjectName("lblReqSent");
      lblReqAnswered = new QLabel(box);
      lblReqAnswered->setObjectName("lblReqAnswered");
      lblReqSent->hide();
      lblReqAnswered->hide();
    }
    resets[g] = new QPushButton(QStringLiteral("Сброс"), box);
    resets[g]->setObjectName(QStringLiteral("btnReset%1").arg(kPrefixes[g]));
    form->addRow(resets[g]);
    // The group number is captured by value, because the loop variable is gone by the time the
    // button is clicked.
    connect(resets[g], &QPushButton::clicked, this, [this, g] { resetGroup(g); });
    groups[g] = box;
    root->addWidget(box);
  }
  root->addStretch();
  tmr1 = new QTimer(this);
  tmr1->setObjectName("tmr1");
  tmr1->setInterval(500);
  connect(tmr1, &QTimer::timeout, this, &TfrmZT_Stat::tmr1Timer);
  send = [this](const Frame& f) { devices::sendToDevice(this, DeviceAddress(), kServicePort, f); };
}

QLabel* TfrmZT_Stat::valueLabel(const char* name) const { return findChild<QLabel*>(QString::fromUtf8(name)); }

bool TfrmZT_Stat::expanded(std::size_t g) const { return groups[g]->property("Tag").toInt() == 1; }

// Shows the window for the main window's controller. The addresses are compared before the new one
// is set; afterwards they would be equal and old figures would remain.
void TfrmZT_Stat::openFor(TZT73_MainForm& main) {
  if (main.DeviceAddress() != DeviceAddress()) {
    // Another controller: none of the former one's figures stays on show until its first replies.
    m_values = ZtStatValues{};
    m_poller = ZtStatPoller{};
    RefreshView();
  }
  setDeviceAddress(main.DeviceAddress());
  setWindowTitle(QStringLiteral("Статистика ") + main.deviceCaption());
  // Polling follows the main window's send interval; zero or less falls back to 500 ms.
  tmr1->setInterval(int(main.SendTimer->interval() > 0 ? main.SendTimer->interval() : 500));
  // An open window is only brought to the front: its timer is already running and takes the new
  // interval.
  if (isVisible()) {
    raise();
    activateWindow();
    return;
  }
  show();
  FormShow();
}

void TfrmZT_Stat::FormShow() {
  layoutGroups();
  if (lblReqSent) lblReqSent->hide();
  if (lblReqAnswered) lblReqAnswered->hide();
  tmr1->start();
}

// A spontaneous hide comes from the window system, such as minimising, and leaves the polling on;
// only a hide by the program or a close stops it.
void TfrmZT_Stat::hideEvent(QHideEvent* e) {
  app::TNetDevice::hideEvent(e);
  if (!e->spontaneous()) tmr1->stop();
}

// Heights are set for all the groups first, since the window is then fitted to their sum.
void TfrmZT_Stat::layoutGroups() {
  for (std::size_t g = 0; g < kStatGroups; ++g) {
    setGroupFoldHeight(*groups[g], expanded(g), kGroups[g].collapsed);
    if (g == 3) {
      lblReqSent->hide();
      lblReqAnswered->hide();
    }
  }
  fitWindowToGroups(*this);
}

void TfrmZT_Stat::toggleGroup(std::size_t g) {
  // Removes the seven-character fold mark and keeps the rest: " [ - ] Ethernet " leaves "Ethernet
  // ", which becomes " [ + ] Ethernet ".
  const QString text = groups[g]->title().mid(7);
  const bool open = !expanded(g);
  // Must precede layoutGroups(), which takes the fold state from this property.
  groups[g]->setProperty("Tag", open ? 1 : 0);
  groups[g]->setTitle((open ? QStringLiteral(" [ - ] ") : QStringLiteral(" [ + ] ")) + text);
  layoutGroups();
}

// A double click anywhere in a group box folds or unfolds it. Handled events are consumed;
// everything else goes to the base class.
bool TfrmZT_Stat::eventFilter(QObject* o, QEvent* e) {
  for (std::size_t g = 0; g < kStatGroups; ++g) {
    if (o != groups[g]) continue;
    if (e->type() == QEvent::MouseButtonDblClick) {
      toggleGroup(g);
      return true;
    }
    if (e->type() == QEvent::MouseButtonPress) {
      const auto* m = static_cast<QMouseEvent*>(e);
      const QPoint p = m->position().toPoint();
      // A single left click counts only on the fold mark in the title: x from 13 to 27 and y from
      // 3 to 10 in box coordinates, ends included.
      if (m->button() == Qt::LeftButton && p.x() >= 13 && p.x() <= 27 && p.y() >= 3 && p.y() <= 10) {
        toggleGroup(g);
        return true;
      }
    }
  }
  return app::TNetDevice::eventFilter(o, e);
}

// The fold states are collected anew at each tick, so a group just folded is left out from the
// next one. The poller may return no frame, and then nothing is sent.
void TfrmZT_Stat::tmr1Timer() {
  std::array<bool, kStatGroups> open{};
  for (std::size_t g = 0; g < kStatGroups; ++g) open[g] = expanded(g);
  if (auto f = m_poller.tick(open); f && send) send(*f);
}

// Does nothing without access level 1. The request goes out three times in a row without waiting
// for an answer, and the figures on show change only when a later reply brings new ones.
void TfrmZT_Stat::resetGroup(std::size_t g) {
  if (!app::CheckAccessLevel(1)) return;
  for (int i = 0; i < 3; ++i)
    if (send) send(statResetFrame(ZtStatGroup(g)));
  if (g == 3 && resetModuleCounters) resetModuleCounters();
}

// The whole window is redrawn after each reply, whichever group it concerned; values of the other
// groups are simply written again.
void TfrmZT_Stat::takeReply(std::span<const std::uint8_t> data) {
  takeStatReply(data, m_values);
  RefreshView();
}

void TfrmZT_Stat::RefreshView() {
  auto set = [this](const char* name, const QString& text) {
    if (QLabel* l = valueLabel(name)) l->setText(text);
  };
  const ZtStatValues& v = m_values;
  set("lblEthSent", QString::number(v.eth.sent));
  set("lblEthReceived", QString::number(v.eth.received));
  set("lblEthBad", QString::number(v.eth.bad));
  // Both ports have the same rows, so one pass serves them, with the prefix selecting the labels:
  // "Rs" fills "lblRsSent", "Rs2" fills "lblRs2Sent".
  const std::pair<const char*, const ZtRs485Stat*> rs[] = {{"Rs", &v.rs485}, {"Rs2", &v.rs485_2}};
  for (const auto& [p, s] : rs) {
    const QString pre = QStringLiteral("lbl") + QString::fromUtf8(p);
    auto put = [&](const char* suffix, const QString& text) {
      if (QLabel* l = findChild<QLabel*>(pre + QString::fromUtf8(suffix))) l->setText(text);
    };
    put("Sent", QString::number(s->sent));
    put("Received", QString::number(s->received));
    put("Bad", QString::number(s->bad));
    put("Current", QString::number(s->current));
    put("Configured", QString::number(s->configured));
    put("State", QString::fromStdString(stationStateText(s->state)));
    put("Active", QString::fromStdString(activeStationsText(*s)));
  }
  // Taken once, so that the byte counts and both percentages come from the same calculation.
  const PoolMemory m = v.mem.figures();
  set("lblMemTotal", QString::number(m.total));
  set("lblMemFree", QString::number(m.free));
  set("lblMemUsed", QString::number(m.used));
  set("lblMemMostUsed", QString::number(m.peakUsed));
  const int used = m.usedPercent, most = m.peakPercent;
  pbUsed->setValue(used);
  pbMostUsed->setValue(most);
  lblUsedPercent->setText(QString::number(used) + " %");
  lblMostUsedPercent->setText(QString::number(most) + " %");
}

}  // namespace devices::zt
