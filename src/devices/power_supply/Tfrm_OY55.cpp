// The ЮД-55 power supply window.
#include "devices/power_supply/Tfrm_OY55.h"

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

// Builds the ЮД-55 window and keeps it in step with its poll object, m_poll. FormShow sets the
// address and starts a one-second timer; each tick goes to m_poll, HandlePacket hands it the
// replies, and RefreshView redraws from what it holds. The calibration and chart dialogs are
// reached only through hooks, one set shared by all instances and kept in a function-local static,
// so this code needs no knowledge of the dialog classes. The hooks should be set before a window
// is shown, since FormShow enables the buttons by them.
Tfrm_OY55::DialogHooks& oy55Hooks() {
  static Tfrm_OY55::DialogHooks h;
  return h;
}

// GrayText and the default come from the palette passed in and so follow the desktop theme; the
// other two are fixed. Keep does not get here, as RefreshView filters it out.
QColor oy55Colour(SupplyColour c, const QPalette& pal) {
  switch (c) {
    case SupplyColour::Red: return QColor(255, 0, 0);
    case SupplyColour::DarkYellow: return QColor(0xC0, 0xC0, 0x00);
    case SupplyColour::GrayText: return pal.color(QPalette::Disabled, QPalette::WindowText);
    default: return pal.color(QPalette::Active, QPalette::ButtonText);
  }
}

}  // namespace

// Replaces the whole set at once. A window already shown keeps its buttons' enabled state until
// its next FormShow.
void Tfrm_OY55::setDialogHooks(DialogHooks hooks) { oy55Hooks() = std::move(hooks); }

// The timer is only prepared here and starts in FormShow, so a window that was made but not shown
// does not poll.
Tfrm_OY55::Tfrm_OY55(QWidget* parent) : TNetDevice(parent), m_poll(feed::feedWindowSender(this)) {
  setObjectName("Tfrm_OY55");
  setWindowTitle("Установление связи с блоком ЮД-55...");
  auto* root = new QVBoxLayout(this);
  auto* params = new QGroupBox(" Параметры ИБП ", this);
  params->setObjectName("GroupBox1");
  auto* g = new QGridLayout(params);
  struct Row {
    QLabel** label;
    const char *name, *caption;
  } rows[] = {{&vI_nag, "vI_nag", "Ток нагрузки, A :"},
              {&vI_nag_acc, "vI_nag_acc", "Ток заряда (разряда), A :"},
              {&vI_sum, "vI_sum", "Суммарный ток, А :"},
              {&vU_acc, "vU_acc", "Напряжение батареи, В :"},
              {&vU_pwr, "vU_pwr", "Напряжение питающей сети, В :"}};
  int r = 0;
  // Each row carries the address of a label member, so the loop both creates the label and stores
  // it in the window. `r` advances only with the value label, which keeps it beside its caption.
  for (const auto& row : rows) {
    g->addWidget(new QLabel(QString::fromUtf8(row.caption), params), r, 0);
    *row.label = new QLabel(params);
    (*row.label)->setObjectName(row.name);
    (*row.label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->addWidget(*row.label, r++, 1);
  }
  root->addWidget(params);
  auto* state = new QGroupBox(" Состояние блока ", this);
  state->setObjectName("GroupBox2");
  auto* sl = new QVBoxLayout(state);
  lblState = new QLabel("...", state);
  lblState->setObjectName("lblState");
  QFont f = lblState->font();
  f.setBold(true);
  lblState->setFont(f);
  sl->addWidget(lblState);
  root->addWidget(state);
  auto* pwm = new QHBoxLayout();
  lbl_PWM_code_txt = new QLabel("Код, выдающийся на ШИМ:", this);
  lbl_PWM_code_txt->setObjectName("lbl_PWM_code_txt");
  lbl_PWM_code = new QLabel(this);
  lbl_PWM_code->setObjectName("lbl_PWM_code");
  pwm->addWidget(lbl_PWM_code_txt);
  pwm->addWidget(lbl_PWM_code);
  root->addLayout(pwm);
  auto* buttons = new QHBoxLayout();
  btnCalibrate = new QPushButton("Калибровка", this);
  btnCalibrate->setObjectName("btnCalibrate");
  Button2 = new QPushButton("График", this);
  Button2->setObjectName("Button2");
  buttons->addWidget(btnCalibrate);
  buttons->addWidget(Button2);
  root->addLayout(buttons);
  connect(btnCalibrate, &QPushButton::clicked, this, &Tfrm_OY55::btnCalibrateClick);
  connect(Button2, &QPushButton::clicked, this, &Tfrm_OY55::Button2Click);
  tmrSendRequest = new QTimer(this);
  tmrSendRequest->setObjectName("tmrSendRequest");
  tmrSendRequest->setInterval(1000);
  connect(tmrSendRequest, &QTimer::timeout, this, &Tfrm_OY55::tmrSendRequestTimer);
}

void Tfrm_OY55::FormShow() {
  // The address is set before the timer starts and before m_poll.show(), so polling begins with
  // the device the window now holds.
  m_poll.setAddress(DeviceAddress());
  feed::feedSayCalibrationCutOnSessionClose(*this, "Tfrm_OY55_TUNE", "блока ЮД-55");
  tmrSendRequest->start();
  m_poll.show();
  RefreshView();
  // RefreshView writes the PWM text but does not touch its visibility, so these controls stay
  // hidden through later refreshes.
  for (QWidget* w : {static_cast<QWidget*>(lbl_PWM_code), static_cast<QWidget*>(lbl_PWM_code_txt),
                     static_cast<QWidget*>(btnCalibrate), static_cast<QWidget*>(Button2)})
    w->hide();
  btnCalibrate->setEnabled(bool(oy55Hooks().calibration));
  Button2->setEnabled(bool(oy55Hooks().graph));
}

bool Tfrm_OY55::leaveDevice(const common::DeviceRecord&) {
  // The closing is handed over as a callback, so feedLeaveDevice can choose its moment; the test
  // inside lets a window without hooks change device too.
  feed::feedLeaveDevice(*this, "Tfrm_OY55_TUNE", "блока ЮД-55", [this] {
    if (oy55Hooks().closeAll) oy55Hooks().closeAll(*this);
  });
  return true;
}

void Tfrm_OY55::closeEvent(QCloseEvent* e) {
  // Stopped first, so no request is started while the dialogs close. They are closed before the
  // base class handles the event.
  tmrSendRequest->stop();
  if (oy55Hooks().closeAll) oy55Hooks().closeAll(*this);
  TNetDevice::closeEvent(e);
}

void Tfrm_OY55::tmrSendRequestTimer() {
  // Hiding a window without closing it leaves the timer running; such ticks are skipped. A
  // minimised window still counts as visible in Qt and goes on polling.
  if (!isVisible()) return;
  if (m_poll.tick()) RefreshView();
}

void Tfrm_OY55::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  // `data` carries no length of its own, so LastPacketLength must belong to this very packet.
  const FeedReply r = m_poll.onReply(port, source, SupplySpan(data, LastPacketLength));
  // An identification is only stored here; a status reply, or a tick that asks for it, redraws the
  // view.
  if (r == FeedReply::Ident) feed::feedStoreIdent(*this, m_poll.ident);
  if (r == FeedReply::Status) RefreshView();
}

void Tfrm_OY55::RefreshView() {
  // m_poll.status may still contain an earlier record, so it is used only while statusHeld is set.
  const auto status = m_poll.link.statusHeld ? m_poll.status : std::nullopt;
  const Oy55View v = buildOy55View(status, m_poll.link.identHeld, DeviceName.toStdString(), DeviceAddress());
  QLabel* values[] = {vI_nag, vI_nag_acc, vI_sum, vU_acc, vU_pwr};
  const std::string* texts[] = {&v.load, &v.charge, &v.total, &v.battery, &v.mains};
  for (int i = 0; i < 5; ++i) {
    // Without a held status the values are hidden, not cleared. `values` and `texts` are paired by
    // index and must keep the same order.
    values[i]->setVisible(v.held);
    if (v.held) values[i]->setText(QString::fromStdString(*texts[i]));
  }
  if (v.held) lbl_PWM_code->setText(QString::fromStdString(v.pwm));
  // Keep preserves the state text as well as its colour.
  if (v.stateColour != SupplyColour::Keep) {
    lblState->setText(QString::fromStdString(v.state));
    QPalette p = lblState->palette();
    // Sets all colour groups, the Disabled one included. The grey is therefore looked up in the
    // window's palette, because the label's own Disabled entry was overwritten by the previous
    // pass.
    p.setColor(QPalette::WindowText, oy55Colour(v.stateColour, palette()));
    lblState->setPalette(p);
    lblState->setProperty("colorName", int(v.stateColour));
  }
  setWindowTitle(QString::fromStdString(v.caption));
}

void Tfrm_OY55::btnCalibrateClick() {
  // Tested again at the click, since the hooks can be replaced after FormShow enabled the button.
  if (oy55Hooks().calibration) oy55Hooks().calibration(*this);
}
void Tfrm_OY55::Button2Click() {
  if (oy55Hooks().graph) oy55Hooks().graph(*this);
}

}  // namespace devices::supply
