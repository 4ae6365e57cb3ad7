// The УШ-36 power board window.
#include "devices/power_supply/Tfrm_UW36.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/power_feed/feed_window_common.h"
#include "devices/power_feed/feed_window_parts.h"

namespace devices::supply {

namespace {

// Shows the battery, cassette power, fans and overall state of the board, and opens or closes its
// calibration dialog only through hooks. The hooks live in one function-local static shared by the
// windows of this class, so they can be installed before a window exists. Timer1 drives the poll,
// HandlePacket feeds it replies, and both lead to RefreshView, which builds a view and copies it
// to the labels. FormShow sets the address before the poll starts.
Tfrm_UW36::DialogHooks& uw36Hooks() {
  static Tfrm_UW36::DialogHooks h;
  return h;
}

// Puts the caption in column 0 and a bold value label in column 1, and returns the value label.
// Column 2 stays free for the calibration notes.
QLabel* uw36Label(QWidget* owner, QGridLayout* g, int row, const char* caption, const char* name) {
  g->addWidget(new QLabel(QString::fromUtf8(caption), owner), row, 0);
  auto* l = new QLabel(owner);
  l->setObjectName(name);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  g->addWidget(l, row, 1);
  return l;
}

}  // namespace

// Replaces the hooks for every window of the class. A window already open takes the button's
// enabled state at its next FormShow, while a click reads the new hook at once.
void Tfrm_UW36::setDialogHooks(DialogHooks hooks) { uw36Hooks() = std::move(hooks); }

Tfrm_UW36::Tfrm_UW36(QWidget* parent) : TNetDevice(parent), m_poll(feed::feedWindowSender(this)) {
  setObjectName("Tfrm_UW36");
  setWindowTitle("Установление связи с платой УШ-36 ...");
  auto* root = new QVBoxLayout(this);
  auto* top = new QGridLayout();
  Alarm = uw36Label(this, top, 0, "Общее состояние:", "Alarm");
  U_cassette = uw36Label(this, top, 1, "Питание кассеты :", "U_cassette");
  Vent = uw36Label(this, top, 2, "Вентиляторы :", "Vent");
  root->addLayout(top);
  auto* bat = new QGroupBox(" Параметры батареи аккумулятора ", this);
  bat->setObjectName("GroupBox1");
  auto* g = new QGridLayout(bat);
  I_bat = uw36Label(bat, g, 0, "Ток заряда (разряда), A :", "I_bat");
  U_bat = uw36Label(bat, g, 1, "Напряжение, В :", "U_bat");
  Label5 = new QLabel("[нет калибровки !]", bat);
  Label5->setObjectName("Label5");
  Label6 = new QLabel("[нет калибровки !]", bat);
  Label6->setObjectName("Label6");
  // Label5 stands in the current's row and Label6 in the voltage's; RefreshView relies on this
  // pairing.
  g->addWidget(Label5, 0, 2);
  g->addWidget(Label6, 1, 2);
  root->addWidget(bat);
  bt_UW36_TUNE = new QPushButton("Калибровка измерителей", this);
  bt_UW36_TUNE->setObjectName("bt_UW36_TUNE");
  bt_UW36_TUNE->hide();
  root->addWidget(bt_UW36_TUNE);
  connect(bt_UW36_TUNE, &QPushButton::clicked, this, &Tfrm_UW36::bt_UW36_TUNEClick);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_UW36::Timer1Timer);
}

void Tfrm_UW36::FormShow() {
  m_poll.setAddress(DeviceAddress());
  feed::feedSayCalibrationCutOnSessionClose(*this, "Tfrm_UW36_TUNE", "платы УШ-36");
  Timer1->start();
  m_poll.show();
  RefreshView();
  bt_UW36_TUNE->hide();
  // An unset std::function converts to false, which leaves the button disabled.
  bt_UW36_TUNE->setEnabled(bool(uw36Hooks().calibration));
  resize(width(), 260);
}

// The dialogs are closed by the function handed to feedLeaveDevice, not directly here. The result
// is true whatever state the dialogs were in.
bool Tfrm_UW36::leaveDevice(const common::DeviceRecord&) {
  feed::feedLeaveDevice(*this, "Tfrm_UW36_TUNE", "платы УШ-36", [this] {
    if (uw36Hooks().closeAll) uw36Hooks().closeAll(*this);
  });
  return true;
}

void Tfrm_UW36::closeEvent(QCloseEvent* e) {
  Timer1->stop();
  // The test is needed because calling an empty std::function throws std::bad_function_call.
  if (uw36Hooks().closeAll) uw36Hooks().closeAll(*this);
  TNetDevice::closeEvent(e);
}

void Tfrm_UW36::Timer1Timer() {
  if (!isVisible()) return;
  if (m_poll.tick()) RefreshView();
}

void Tfrm_UW36::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const FeedReply r = m_poll.onReply(port, source, SupplySpan(data, LastPacketLength));
  if (r == FeedReply::Ident) feed::feedStoreIdent(*this, m_poll.ident);
  if (r == FeedReply::Status) RefreshView();
}

void Tfrm_UW36::RefreshView() {
  // A stored status counts only while the link marks it as held, so old figures are not shown as
  // current.
  const auto status = m_poll.link.statusHeld ? m_poll.status : std::nullopt;
  // Losing the status also drops the identification, so the view below is built as not identified
  // until the flag is set again.
  if (!status) m_poll.link.identHeld = false;
  const Uw36View v = buildUw36View(status, m_poll.link.identHeld, DeviceName.toStdString(), DeviceAddress());
  for (QLabel* l : {Alarm, U_cassette, Vent, I_bat, U_bat}) l->setVisible(v.held);
  Label6->setVisible(v.held && v.voltageUncalibrated);
  Label5->setVisible(v.held && v.currentUncalibrated);
  // With nothing held the labels are hidden and keep their old texts, so visibility alone tells
  // whether a value is valid.
  if (v.held) {
    U_bat->setText(QString::fromStdString(v.voltage));
    I_bat->setText(QString::fromStdString(v.current));
    U_cassette->setText(QString::fromStdString(v.cassette));
    feed::feedPaint(U_cassette, v.cassetteGreen ? feed::FeedColour::Green : feed::FeedColour::Red);
    Vent->setText(QString::fromStdString(v.vent));
    Vent->setEnabled(v.ventEnabled);
    // Only an enabled label is painted; a disabled one keeps the palette it had.
    if (v.ventEnabled) feed::feedPaint(Vent, feed::FeedColour::Green);
    Alarm->setText(QString::fromStdString(v.alarm));
    feed::feedPaint(Alarm, v.alarmRed ? feed::FeedColour::Red : feed::FeedColour::Green);
  }
  setWindowTitle(QString::fromStdString(v.caption));
}

void Tfrm_UW36::bt_UW36_TUNEClick() {
  if (uw36Hooks().calibration) uw36Hooks().calibration(*this);
}

}  // namespace devices::supply
