// The ЗГ-72 feed board window.
#include "devices/power_feed/TZG72_FORM.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/indicator_label.h"
#include "devices/power_feed/feed_window_common.h"
#include "platform/shown_timer.h"

namespace devices::feed {

// Shows one feed board and passes the operator's commands to it, with m_poll holding the link
// state and the last decoded answers. FormShow gives the poll its address and starts it, Timer1
// steps it, and HandlePacket hands it each incoming packet. What has changed reaches the screen
// through RefreshView, which builds a FeedView from the poll and paints the widgets from that
// alone. The click handlers paint nothing themselves; they only call the poll or the shared feed
// helpers.
TZG72_FORM::TZG72_FORM(QWidget* parent) : TNetDevice(parent), m_poll(feedWindowSender(this)) {
  setObjectName("TZG72_FORM");
  setWindowTitle("Плата ЗГ-72");
  setMaximumSize(720, 520);
  m_parts = buildFeedParts(this, {"NREG_CASE", {"1", "2", "3", "4", "5", "6", "7"}, " Количество регенераторов",
                                  "SEEPROM", " Ошибка EEPROM", " > 600 В "});
  FeedWindowParts& p = m_parts;
  lPolarity = feedStateLabel(p.stateBox, "lPolarity", "Полярность обратная");
  WORK_MODE = feedStateLabel(p.stateBox, "WORK_MODE", "Работа");
  WORK_MODE->hide();
  TELC_MODE = feedStateLabel(p.stateBox, "TELC_MODE", " Телеконтроль");
  // TUNE_MODE and IND_DIST come ready from buildFeedParts but are placed here, so each window sets
  // its own order of state labels.
  for (QLabel* l : {lPolarity, WORK_MODE, TELC_MODE, p.TUNE_MODE, p.IND_DIST}) p.stateLayout->addWidget(l);

  auto* telc = new QGroupBox("Режим телеконтроля", p.controlBox);
  telc->setObjectName("GroupBox6");
  auto* tg = new QGridLayout(telc);
  BTN_POBR = new QPushButton("Включить", telc);
  BTN_POBR->setObjectName("BTN_POBR");
  BTN_PNORM = new QPushButton("Выключить", telc);
  BTN_PNORM->setObjectName("BTN_PNORM");
  POL_NORM = new QLabel(telc);
  POL_NORM->setObjectName("POL_NORM");
  POL_NORM->setFixedSize(12, 12);
  POL_OBR = new QLabel(telc);
  POL_OBR->setObjectName("POL_OBR");
  POL_OBR->setFixedSize(12, 12);
  RGN_LABEL = new QLabel("Регенератор №", telc);
  RGN_LABEL->setObjectName("RGN_LABEL");
  RGN_NUM = new QLabel(telc);
  RGN_NUM->setObjectName("RGN_NUM");
  BTN_RGN_NEXT = new QPushButton(">>", telc);
  BTN_RGN_NEXT->setObjectName("BTN_RGN_NEXT");
  tg->addWidget(POL_OBR, 0, 0);
  tg->addWidget(BTN_POBR, 0, 1);
  tg->addWidget(POL_NORM, 1, 0);
  tg->addWidget(BTN_PNORM, 1, 1);
  tg->addWidget(RGN_LABEL, 2, 0);
  tg->addWidget(RGN_NUM, 2, 1);
  tg->addWidget(BTN_RGN_NEXT, 2, 2);
  // The regenerator row stays hidden until a view sets regenVisible. The casts give the list one
  // element type, as QLabel* and QPushButton* would not deduce together.
  for (QWidget* wdg : {static_cast<QWidget*>(RGN_LABEL), static_cast<QWidget*>(RGN_NUM),
                       static_cast<QWidget*>(BTN_RGN_NEXT)})
    wdg->hide();
  // No telecontrol command can be clicked before the first RefreshView, which sets each button
  // from the view.
  for (QPushButton* b : {BTN_POBR, BTN_PNORM, BTN_RGN_NEXT}) b->setEnabled(false);
  p.controlLayout->addWidget(telc, 3, 0, 1, 3);
  // The button face colour means unlit; RefreshView goes back to the same colour when a mark is
  // off.
  paintIndicator(POL_NORM, palette().color(QPalette::Button));
  paintIndicator(POL_OBR, palette().color(QPalette::Button));

  connect(p.BTN_DIST, &QPushButton::clicked, this, &TZG72_FORM::BTN_DISTClick);
  connect(p.BTN_MAN, &QPushButton::clicked, this, &TZG72_FORM::BTN_MANClick);
  connect(p.BTN_ZG_ON, &QPushButton::clicked, this, &TZG72_FORM::BTN_ZG_ONClick);
  connect(p.BTN_ZG_OFF, &QPushButton::clicked, this, &TZG72_FORM::BTN_ZG_OFFClick);
  connect(BTN_POBR, &QPushButton::clicked, this, &TZG72_FORM::BTN_POBRClick);
  connect(BTN_PNORM, &QPushButton::clicked, this, &TZG72_FORM::BTN_PNORMClick);
  connect(BTN_RGN_NEXT, &QPushButton::clicked, this, &TZG72_FORM::BTN_RGN_NEXTClick);
  connect(p.Button1, &QPushButton::clicked, this, &QWidget::close);
  feedWireSettings(p, this, [this](FeedSettingsInput in) { settingsInput(in); });
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TZG72_FORM::Timer1Timer);
  // The poll steps only while the window is seen.
  platform::RunWhileShown(this, Timer1);
}

// The address goes in before show(), or a window reopened for another device would start its poll
// with the former address. The closing RefreshView paints the present state at once instead of
// waiting for a tick.
void TZG72_FORM::FormShow() {
  m_poll.setAddress(DeviceAddress());
  m_poll.show();
  RefreshView();
}

void TZG72_FORM::closeEvent(QCloseEvent* e) {
  m_poll.release();
  TNetDevice::closeEvent(e);
}

void TZG72_FORM::Timer1Timer() {
  // A tick that arrives while the window is hidden must not step the poll.
  if (!isVisible()) return;
  // tick() tells whether the view has to be rebuilt, so a quiet second costs no repaint.
  if (m_poll.tick()) RefreshView();
}

void TZG72_FORM::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  // The data pointer carries no length of its own; LastPacketLength belongs to the packet being
  // handled, so the span must be used within this call.
  const FeedSpan reply(data, LastPacketLength);
  const FeedReply r = m_poll.onReply(port, source, reply);
  // An identity answer is stored in the device record without a repaint; only a status answer
  // repaints the window here.
  if (r == FeedReply::Ident) feed::feedStoreIdent(*this, m_poll.ident);
  if (r == FeedReply::Status) RefreshView();
}

void TZG72_FORM::RefreshView() {
  // The poll can still keep an old status after statusHeld has dropped, so the flag decides and
  // the view gets nullopt instead of stale values.
  const auto status = m_poll.link.statusHeld ? m_poll.status : std::nullopt;
  const FeedView v = buildZg72View(status, m_poll.link.identHeld, m_poll.link.controlsLoaded,
                                   DeviceName.toStdString(), DeviceAddress());
  // The view feeds back into the link here: once it reports the board as not held, the identity is
  // dropped too, and later views are built without it.
  if (!v.held) m_poll.link.identHeld = false;
  applyFeedView(m_parts, v, this);
  feedApplyLamp(m_parts.SEEPROM, v.eeprom);
  feedApplyLamp(lPolarity, v.polarity);
  feedApplyLamp(WORK_MODE, v.work);
  feedApplyLamp(TELC_MODE, v.telecontrol);
  const QColor face = palette().color(QPalette::Button), lime(0, 255, 0);
  // Lime marks the active side; both marks are repainted each time so that the former one goes
  // out.
  paintIndicator(POL_NORM, v.polNormLime ? lime : face);
  paintIndicator(POL_OBR, v.polReverseLime ? lime : face);
  RGN_NUM->setText(QString::fromStdString(v.regenNumber));
  for (QWidget* wdg : {static_cast<QWidget*>(RGN_LABEL), static_cast<QWidget*>(RGN_NUM),
                       static_cast<QWidget*>(BTN_RGN_NEXT)})
    wdg->setVisible(v.regenVisible);
  BTN_POBR->setEnabled(v.reverseBtn);
  BTN_PNORM->setEnabled(v.normalBtn);
  BTN_RGN_NEXT->setEnabled(v.regenNextBtn);
}

void TZG72_FORM::BTN_DISTClick() { feedPcControl(m_poll, true); }
void TZG72_FORM::BTN_MANClick() { feedPcControl(m_poll, false); }
// The third argument is the wanted feed state. The last one is false here and in the ЗГ-77 window,
// and true in the ЗГ-78 window.
void TZG72_FORM::BTN_ZG_ONClick() { feedSwitchClick(this, m_poll, true, false); }
void TZG72_FORM::BTN_ZG_OFFClick() { feedSwitchClick(this, m_poll, false, false); }
// True switches telecontrol on and false switches it off, matching the captions of the two
// buttons.
void TZG72_FORM::BTN_POBRClick() { m_poll.telecontrol(true); }
void TZG72_FORM::BTN_PNORMClick() { m_poll.telecontrol(false); }
void TZG72_FORM::BTN_RGN_NEXTClick() { m_poll.nextRegenerator(); }

// The input tells which control was changed; feedSettingsOf reads the value from the shared parts,
// and the poll takes it together with the present hold time.
void TZG72_FORM::settingsInput(FeedSettingsInput input) {
  m_poll.settings(feedSettingsOf(m_parts, input), feedHoldNow());
}

}  // namespace devices::feed
