// The ЮД-56/57 power supply window.
#include "devices/power_supply/Tfrm_OY_56_57_main.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/power_feed/feed_window_common.h"
#include "devices/power_supply/oy5657_dialogs.h"

namespace devices::supply {

namespace {

// Builds the power supply window and keeps it current. A one-second timer drives the poll object,
// replies arrive through HandlePacket, and RefreshView turns the held record into label texts and
// colours. The poll object is the shared state: the dialogs made at the end of the constructor
// reach it through the window. FormShow sets the address before polling starts, and closeEvent
// stops the timer and closes the dialogs. The helper here paints a label by colour code and takes
// the plain colours from the style's palette, so a label once painted red can return to normal.
void oy5657Paint(QLabel* l, Oy5657Colour c) {
  QPalette p = l->palette();
  // The label's own palette was overwritten by earlier calls, so it serves only as the fallback
  // when there is no style.
  const QPalette& sys = l->style() ? l->style()->standardPalette() : p;
  QColor col;
  switch (c) {
    case Oy5657Colour::Red: col = QColor(255, 0, 0); break;
    case Oy5657Colour::DarkYellow: col = QColor(0xC0, 0xC0, 0x00); break;
    case Oy5657Colour::GrayText: col = sys.color(QPalette::Disabled, QPalette::WindowText); break;
    case Oy5657Colour::WindowText: col = sys.color(QPalette::Active, QPalette::WindowText); break;
    case Oy5657Colour::ButtonText: col = sys.color(QPalette::Active, QPalette::ButtonText); break;
  }
  p.setColor(QPalette::WindowText, col);
  l->setPalette(p);
  // Holds the enum's number, such as 2 for Red, rather than a text.
  l->setProperty("colorName", int(c));
}

}  // namespace

// The poll object is ready before the body runs, which matters because the dialogs created at its
// end take a reference to it through poll().
Tfrm_OY_56_57_main::Tfrm_OY_56_57_main(QWidget* parent)
    : TNetDevice(parent), m_poll(feed::feedWindowSender(this)) {
  setObjectName("Tfrm_OY_56_57_main");
  setWindowTitle("Установление связи с блоком ЮД-56/57...");
  auto* root = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  root->setMenuBar(menu);
  QMenu* config = menu->addMenu("Конфигурация");
  config->setObjectName("N1");
  mn_I_acc = config->addAction("Ток аккумулятора", this, &Tfrm_OY_56_57_main::mn_I_accClick);
  mn_I_acc->setObjectName("mn_I_acc");
  mnSplit1 = config->addSeparator();
  mnSplit1->setObjectName("mnSplit1");
  mnCalibr = config->addAction("Калибровка", this, &Tfrm_OY_56_57_main::mnCalibrClick);
  mnCalibr->setObjectName("mnCalibr");
  mnGraph = menu->addAction("График", this, &Tfrm_OY_56_57_main::mnGraphClick);
  mnGraph->setObjectName("mnGraph");
  QMenu* stats = menu->addMenu("Статистика");
  stats->setObjectName("N2");
  stats->addAction("PPP на RS-232", this, &Tfrm_OY_56_57_main::PPPRS2321Click)->setObjectName("PPPRS2321");
  stats->addAction("RS-485", this, &Tfrm_OY_56_57_main::RS4851Click)->setObjectName("RS4851");
  stats->addSeparator();
  stats->addAction("Оперативная память", this, &Tfrm_OY_56_57_main::N3Click)->setObjectName("N3");

  auto* params = new QGroupBox(" Параметры ", this);
  params->setObjectName("GroupBox1");
  auto* g = new QGridLayout(params);
  // Ties a member pointer to its object name and caption, so that one loop can create the label
  // and store it through the pointer.
  struct Row {
    QLabel** label;
    const char *name, *caption;
    int calibration;  // index of its "[нет калибровки !]" label, -1 none
  } rows[] = {{&lb_I_nag, "lb_I_nag", "Ток нагрузки, А :", 0},
              {&lb_I_zr, "lb_I_zr", "Ток заряда (разряда), А :", 1},
              {&lb_I_sum, "lb_I_sum", "Суммарный ток, А :", 2},
              {&lb_U_bat, "lb_U_bat", "Напряжение батареи, В :", 3},
              {&lb_U_220v, "lb_U_220v", "Напряжение питающей сети, В :", 4},
              {&m_fans[0], "lb_M1", "Вентилятор N1, % :", -1},
              {&m_fans[1], "lb_M2", "Вентилятор N2, % :", -1},
              {&m_fans[2], "lb_M3", "Вентилятор N3, % :", -1}};
  int r = 0;
  for (const auto& row : rows) {
    g->addWidget(new QLabel(QString::fromUtf8(row.caption), params), r, 0);
    *row.label = new QLabel(params);
    (*row.label)->setObjectName(row.name);
    (*row.label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->addWidget(*row.label, r, 1);
    if (row.calibration >= 0) {
      auto* l = new QLabel("[нет калибровки !]", params);
      // The index gives the name: mains voltage, index 4, becomes Label21. RefreshView uses the
      // same index into the view's uncalibrated flags.
      l->setObjectName(QString("Label%1").arg(17 + row.calibration));
      m_noCalibration[std::size_t(row.calibration)] = l;
      g->addWidget(l, r, 2);
    }
    ++r;
  }
  root->addWidget(params);
  auto* state = new QGroupBox(" Состояние ", this);
  state->setObjectName("GroupBox2");
  auto* sl = new QVBoxLayout(state);
  lblState = new QLabel("...", state);
  lblState->setObjectName("lblState");
  QFont f = lblState->font();
  f.setBold(true);
  lblState->setFont(f);
  sl->addWidget(lblState);
  root->addWidget(state);
  m_tech = new QGroupBox(" Технологические параметры ", this);
  m_tech->setObjectName("GroupBox3");
  auto* tl = new QGridLayout(m_tech);
  tl->addWidget(new QLabel("Температура радиатора, 'С :", m_tech), 0, 0);
  lb_T = new QLabel(m_tech);
  lb_T->setObjectName("lb_T");
  tl->addWidget(lb_T, 0, 1);
  tl->addWidget(new QLabel("Смещение таблицы, ед. :", m_tech), 1, 0);
  lb_Tab_offset = new QLabel(m_tech);
  lb_Tab_offset->setObjectName("lb_Tab_offset");
  tl->addWidget(lb_Tab_offset, 1, 1);
  root->addWidget(m_tech);

  tmrSendRequest = new QTimer(this);
  tmrSendRequest->setObjectName("tmrSendRequest");
  tmrSendRequest->setInterval(1000);
  connect(tmrSendRequest, &QTimer::timeout, this, &Tfrm_OY_56_57_main::tmrSendRequestTimer);

  // The order has to match the numbers of Oy5657Stat, because statDialog() indexes this array with
  // it; openDialogs() and the menu handlers count on the same order.
  m_stats = {new Tfrm_OY_56_57_ppp_stat(*this), new Tfrm_OY_56_57_rs485_stat(*this),
             new Tfrm_OY_56_57_kmem_stat(*this)};
  m_current = new Tfrm_OY_56_57_current_set(*this);
  m_graph = new Tfrm_OY_56_57_graph(*this);
  m_tune = new Tfrm_OY_56_57_tune(*this);
}

// Flags in m_stats order that tell the poll which statistics are on screen; both show() and tick()
// get them.
std::array<bool, 3> Tfrm_OY_56_57_main::openDialogs() const {
  return {m_stats[0]->isVisible(), m_stats[1]->isVisible(), m_stats[2]->isVisible()};
}

void Tfrm_OY_56_57_main::FormShow() {
  // Set before m_poll.show(), so that the poll begins with the device the window is now opened
  // for.
  m_poll.setAddress(DeviceAddress());
  tmrSendRequest->start();
  m_poll.show(openDialogs());
  // This group and the three menu entries below are hidden again at every show, so visibility
  // gained during one opening does not carry over to the next.
  m_tech->hide();
  mnSplit1->setVisible(false);
  mnCalibr->setVisible(false);
  mnGraph->setVisible(false);
  // The charge-current dialog edits a bit inside the calibration table, so it is offered only once
  // that table is held.
  mn_I_acc->setEnabled(m_poll.tableHeld);
  RefreshView();
}

void Tfrm_OY_56_57_main::closeEvent(QCloseEvent* e) {
  tmrSendRequest->stop();
  // The charge-current dialog is not in this list: it is shown application-modal, so the user
  // cannot close the window while it is open. The casts give the list one element type.
  for (QDialog* d : {static_cast<QDialog*>(m_stats[0]), static_cast<QDialog*>(m_stats[1]),
                     static_cast<QDialog*>(m_stats[2]), static_cast<QDialog*>(m_graph),
                     static_cast<QDialog*>(m_tune)})
    if (d->isVisible()) d->close();
  TNetDevice::closeEvent(e);
}

void Tfrm_OY_56_57_main::tmrSendRequestTimer() {
  if (!isVisible()) return;
  if (m_poll.tick(openDialogs())) RefreshView();
  // Updated on every tick, whether or not the view was redrawn, because the table can arrive
  // between two status records.
  mn_I_acc->setEnabled(m_poll.tableHeld);
}

// The poll object sorts the reply, and only an identification or a status needs action here.
// Statistics need none, since their dialogs read the poll's data on their own timers.
void Tfrm_OY_56_57_main::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const auto r = m_poll.onReply(port, source, SupplySpan(data, LastPacketLength));
  if (r == feed::FeedReply::Ident) feed::feedStoreIdent(*this, m_poll.ident);
  if (r == feed::FeedReply::Status) RefreshView();
}

// Runs from FormShow, the timer and HandlePacket, and must cope with no record being held.
void Tfrm_OY_56_57_main::RefreshView() {
  const bool held = m_poll.held();
  std::array<double, 3> fans{};
  if (held) {
    m_poll.link.loss = 0;
    // Each call with a held record moves the smoothing one step, so an extra refresh changes the
    // figures: with 80 shown and 100 measured, one call gives 85 and a second 88.75.
    fans = m_poll.fans.next(m_poll.record->fans);
  } else {
    // Without a record the smoothing starts over, so the first record after a gap shows its raw
    // speed instead of a blend with old values.
    m_poll.fans.restart();
  }
  // A record still stored but no longer held is passed as nothing, which yields the hidden values
  // and the grey "...".
  const Oy5657View v = buildOy5657View(held ? m_poll.record : std::nullopt, m_poll.tableHeld, fans);
  // Labels and texts are paired by position, so a new value has to be added at the same place in
  // both arrays and to the loop's count of 10.
  QLabel* values[] = {lb_I_nag, lb_I_zr, lb_I_sum, lb_U_bat, lb_U_220v, lb_T, lb_Tab_offset,
                      m_fans[0], m_fans[1], m_fans[2]};
  const std::string* texts[] = {&v.load, &v.charge, &v.total, &v.battery, &v.mains, &v.temperature, &v.offset,
                                &v.fans[0], &v.fans[1], &v.fans[2]};
  for (std::size_t i = 0; i < 10; ++i) {
    values[i]->setVisible(v.held);
    if (v.held) values[i]->setText(QString::fromStdString(*texts[i]));
  }
  for (std::size_t i = 0; i < 5; ++i) m_noCalibration[i]->setVisible(v.held && v.uncalibrated[i]);
  if (v.held) {
    oy5657Paint(lb_U_bat, v.batteryColour);
    oy5657Paint(lb_U_220v, v.mainsColour);
    for (std::size_t i = 0; i < 3; ++i) oy5657Paint(m_fans[i], v.fanColours[i]);
  }
  // Outside the held branch on purpose: the state label stays visible and shows "..." when there
  // is no record.
  lblState->setText(QString::fromStdString(v.state));
  oy5657Paint(lblState, v.stateColour);
  setWindowTitle(QString::fromStdString(oy5657Caption(m_poll.link.identHeld, DeviceName.toStdString(), DeviceAddress())));
}

void Tfrm_OY_56_57_main::mn_I_accClick() {
  // The table is tested first, so the access level is checked only when there is something to
  // edit.
  if (!m_poll.tableHeld || !app::CheckAccessLevel(app::kAccessAdmin)) return;
  // Must come before show(): Qt does not apply a changed modality to a window that is already
  // visible.
  m_current->setWindowModality(Qt::ApplicationModal);
  m_current->show();
  m_current->raise();
}


namespace {
// show() does nothing for a dialog already open behind other windows, so raise and activate bring
// it forward on a second click.
void oy5657Front(QDialog* d) {
  d->show();
  d->raise();
  d->activateWindow();
}
}  // namespace

void Tfrm_OY_56_57_main::mnCalibrClick() { oy5657Front(m_tune); }
void Tfrm_OY_56_57_main::mnGraphClick() { oy5657Front(m_graph); }
void Tfrm_OY_56_57_main::PPPRS2321Click() { oy5657Front(m_stats[0]); }
void Tfrm_OY_56_57_main::RS4851Click() { oy5657Front(m_stats[1]); }
void Tfrm_OY_56_57_main::N3Click() { oy5657Front(m_stats[2]); }

}  // namespace devices::supply
