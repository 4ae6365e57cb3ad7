// The polling controller's dialogs.
#include "devices/polling_controller/ja_dialogs.h"

#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSysInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/polling_controller/ja_options.h"
#include "devices/polling_controller/ja_transfer.h"
#include "platform/shown_timer.h"

namespace devices::ja {

namespace {

// Builds the dialogs of the polling controller's window: transfer progress, statistics, clock and
// poll options. The progress window steps a machine from a timer and closes itself with the
// machine's result. The statistics window asks once a second while it is seen, and its figures
// arrive later through showReply, as do those of the poll options. The clock dialog sends its own
// requests, whereas the poll options dialog only builds one for its caller to send. jaRunModal
// prefers a runner set from outside, held in the static here, over exec().
JaModalRunner& jaModalRunnerSlot() {
  static JaModalRunner r;
  return r;
}

// The label starts empty and is filled by showReply; the fixed-width font keeps the figures from
// shifting as digits change.
QLabel* jaValueLabel(QWidget* owner, const char* name) {
  auto* l = new QLabel(owner);
  l->setObjectName(name);
  l->setFont(QFont("Monospace"));
  return l;
}

QPushButton* jaButton(QWidget* owner, const char* name, const QString& text) {
  auto* b = new QPushButton(text, owner);
  b->setObjectName(name);
  return b;
}

// The copies go out back to back without waiting for an answer, so the loss of one packet does not
// lose the request.
void jaSendThrice(const JaWindowSend& send, const std::vector<std::uint8_t>& q) {
  for (int i = 0; i < 3; ++i) send(q);
}

}  // namespace

// Head and name are filled in by one call, so a "%2" inside the head is not replaced by the name.
// The casts make sure that a byte of 10 is printed as the number 10 and not as a character.
QString jaAddressCaption(const QString& head, const QString& name, const std::array<std::uint8_t, 4>& a) {
  return QString("%1 [%2], адрес: [%3.%4.%5.%6]")
      .arg(head, name)
      .arg(unsigned(a[0]))
      .arg(unsigned(a[1]))
      .arg(unsigned(a[2]))
      .arg(unsigned(a[3]));
}

// Setting an empty runner brings exec() back.
void setJaModalRunner(JaModalRunner r) { jaModalRunnerSlot() = std::move(r); }

// Returns the runner's answer or the code given to done(), so a runner must use the same codes as
// the dialog it stands in for.
int jaRunModal(QDialog& d) {
  if (jaModalRunnerSlot()) return jaModalRunnerSlot()(d);
  return d.exec();
}

// ---- transfer windows

TtuneJA_Progress::TtuneJA_Progress(const char* name, const QString& caption, const QString& label, QWidget* parent)
    : QDialog(parent) {
  setObjectName(name);
  setWindowTitle(caption);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel(label, this));
  cgOpProgress = new QProgressBar(this);
  cgOpProgress->setObjectName("cgOpProgress");
  // The machine's gauge is drawn on this scale, so a gauge of 4 shows as a quarter. QProgressBar
  // ignores values outside its range.
  cgOpProgress->setRange(0, 16);
  lay->addWidget(cgOpProgress);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TtuneJA_Progress::Timer1Timer);
}

// Blocks until the dialog ends. The machine is borrowed and must outlive the call; m_machine is
// set only during it, which is how the timer handler and reject know whether there is something to
// drive.
int TtuneJA_Progress::run(JaChunkMachine& machine, std::function<void()> tick) {
  m_machine = &machine;
  m_tick = std::move(tick);
  // Cut midway by the binding of the window that runs it: said in the window's words.
  declareExchange(this, windowTitle(), [this] { return m_machine && m_machine->running(); });
  cgOpProgress->setValue(0);
  // Has to start before the modal call, because that call does not return until the transfer is
  // over.
  Timer1->start();
  const int r = jaRunModal(*this);
  Timer1->stop();
  // Cleared once the dialog has returned, so that neither a late timer call nor the exchange test
  // above touches a machine that may be gone.
  m_machine = nullptr;
  m_tick = {};
  // The machine's own result wins. The dialog's code counts only if the machine still says it is
  // running, which means that the dialog ended some other way.
  return machine.result() != kJaRunning ? machine.result() : r;
}

// The machine may end in its tick or through a reply between two ticks, so running() is asked
// again after the step. An end caused by a reply is noticed at the next tick, about 100 ms later
// at most. The timer stops before done() so that no further step follows.
void TtuneJA_Progress::Timer1Timer() {
  if (!m_machine) return;
  if (m_machine->running()) m_tick();
  cgOpProgress->setValue(m_machine->gauge());
  if (!m_machine->running()) {
    Timer1->stop();
    done(m_machine->result());
  }
}

// QDialog brings both the Escape key and the title bar's close button here. The machine is closed
// before done(), so run finds its final result when the dialog returns.
void TtuneJA_Progress::reject() {
  // Closed by the user: the machine stops with result 2.
  if (m_machine) m_machine->close();
  Timer1->stop();
  done(kJaClosed);
}

// ---- statistics

TtuneJA_wndStat::TtuneJA_wndStat(JaWindowSend send, QWidget* parent) : QDialog(parent), m_send(std::move(send)) {
  setObjectName("TtuneJA_wndStat");
  setWindowTitle("Статистика ЯА-09");
  auto* lay = new QVBoxLayout(this);
  auto* ppp = new QGroupBox("PPP", this);
  auto* pf = new QFormLayout(ppp);
  // The assignment inside the call stores the label in its member and hands it to the layout,
  // which moves it into the group box.
  pf->addRow("Время работы:", lbTime = jaValueLabel(this, "lbTime"));
  pf->addRow("Количество свободных кластеров:", lbFree_kl = jaValueLabel(this, "lbFree_kl"));
  pf->addRow("Минимум свободных кластеров:", lbMIN_Free_kl = jaValueLabel(this, "lbMIN_Free_kl"));
  pf->addRow("Количество принятых пакетов по РРР:", lbPacketCounter = jaValueLabel(this, "lbPacketCounter"));
  auto* rs = new QGroupBox("RS-485", this);
  auto* rf = new QFormLayout(rs);
  rf->addRow("Состояние:", lbRS485_STATE = jaValueLabel(this, "lbRS485_STATE"));
  rf->addRow("Количество активных станции:", lbSLAVES_PRESENT1 = jaValueLabel(this, "lbSLAVES_PRESENT1"));
  rf->addRow("", lbSLAVES_PRESENT = jaValueLabel(this, "lbSLAVES_PRESENT"));
  rf->addRow("Ошибка CRC в ПЛИС:", lbRS485_STAT_CRC = jaValueLabel(this, "lbRS485_STAT_CRC"));
  rf->addRow("Правильных кадров:", lbRS485_STAT_OK = jaValueLabel(this, "lbRS485_STAT_OK"));
  lay->addWidget(ppp);
  lay->addWidget(rs);
  auto* reset = jaButton(this, "BitBtn2", "Обнулить");
  lay->addWidget(reset);
  connect(reset, &QPushButton::clicked, this, &TtuneJA_wndStat::BitBtn2Click);
  Timer_Get_Stat_1sec = new QTimer(this);
  Timer_Get_Stat_1sec->setObjectName("Timer_Get_Stat_1sec");
  Timer_Get_Stat_1sec->setInterval(1000);
  connect(Timer_Get_Stat_1sec, &QTimer::timeout, this, &TtuneJA_wndStat::Timer_Get_Stat_1secTimer);
  // It asks only while the window is seen.
  platform::RunWhileShown(this, Timer_Get_Stat_1sec);
}

// STATClick calls this directly as well as the timer, so visibility is tested here too and a
// hidden window sends nothing.
void TtuneJA_wndStat::Timer_Get_Stat_1secTimer() {
  if (isVisible()) m_send({16});
}

// Sends a single copy and leaves the figures as they are; they change with the next decoded reply.
void TtuneJA_wndStat::BitBtn2Click() { m_send({17}); }

// STATClick calls this when the window turns to another controller, so that old figures are not
// read as the new one's.
void TtuneJA_wndStat::clearFigures() {
  for (QLabel* l : {lbTime, lbFree_kl, lbMIN_Free_kl, lbPacketCounter, lbRS485_STATE, lbSLAVES_PRESENT, lbSLAVES_PRESENT1,
                    lbRS485_STAT_CRC, lbRS485_STAT_OK})
    l->clear();
}

// A reply that cannot be decoded leaves the previous figures standing.
void TtuneJA_wndStat::showReply(std::span<const std::uint8_t> reply) {
  const auto t = jaStatsTexts(reply);
  if (!t) return;
  // The rows point into t, which lives until the end of the function. Note the pairing:
  // lbSLAVES_PRESENT takes the mask and lbSLAVES_PRESENT1 the count.
  const std::pair<QLabel*, const std::string*> rows[] = {
      {lbTime, &t->time},           {lbFree_kl, &t->freeClusters},   {lbMIN_Free_kl, &t->minFreeClusters},
      {lbPacketCounter, &t->packets}, {lbRS485_STATE, &t->rs485State}, {lbSLAVES_PRESENT, &t->slavesMask},
      {lbSLAVES_PRESENT1, &t->slavesCount}, {lbRS485_STAT_CRC, &t->crc}, {lbRS485_STAT_OK, &t->ok}};
  for (const auto& [label, text] : rows) label->setText(QString::fromStdString(*text));
}

// ---- date and time

Tfrm_JA_SetDateTime::Tfrm_JA_SetDateTime(JaWindowSend send, QWidget* parent)
    : QDialog(parent), m_send(std::move(send)) {
  setObjectName("Tfrm_JA_SetDateTime");
  setWindowTitle("Установка времени и даты в ЯА-09");
  auto* lay = new QVBoxLayout(this);
  auto* grp1 = new QGroupBox(" Установить время и дату: ", this);
  auto* g1 = new QHBoxLayout(grp1);
  DateTimePicker2 = new QDateEdit(grp1);
  DateTimePicker2->setObjectName("DateTimePicker2");
  DateTimePicker2->setCalendarPopup(true);
  g1->addWidget(DateTimePicker2);
  // The maximum is inclusive, so hours run 0 to 23 and minutes and seconds 0 to 59. Only the inner
  // text field is read-only; the arrows still change the value.
  auto spin = [&](const char* name, int max) {
    auto* s = new QSpinBox(grp1);
    s->setObjectName(name);
    s->setRange(0, max);
    if (auto* e = s->findChild<QLineEdit*>()) e->setReadOnly(true);  // typing disabled
    g1->addWidget(s);
    return s;
  };
  spin_Hours = spin("spin_Hours", 23);
  spin_Mins = spin("spin_Mins", 59);
  spin_Secs = spin("spin_Secs", 59);
  auto* btn1 = jaButton(grp1, "btn1", "Установить");
  g1->addWidget(btn1);
  lay->addWidget(grp1);
  grp2 = new QGroupBox(" Установить синхронизацию с платой ЯХ-25: ", this);
  grp2->setObjectName("grp2");
  auto* g2 = new QHBoxLayout(grp2);
  g2->addWidget(new QLabel("Сетевой адрес источника:", grp2));
  edtIPadrTime = new QLineEdit(grp2);
  edtIPadrTime->setObjectName("edtIPadrTime");
  g2->addWidget(edtIPadrTime);
  auto* btn3 = jaButton(grp2, "btn3", "Установить");
  g2->addWidget(btn3);
  lay->addWidget(grp2);
  auto* btn2 = jaButton(this, "btn2", "Закрыть");
  lay->addWidget(btn2);
  connect(btn1, &QPushButton::clicked, this, &Tfrm_JA_SetDateTime::btn1Click);
  connect(btn3, &QPushButton::clicked, this, &Tfrm_JA_SetDateTime::btn3Click);
  connect(btn2, &QPushButton::clicked, this, [this] { done(2); });
}

// Call before each opening. The clock is read once, so date and time cannot fall on different
// sides of midnight. The fields hold that moment and do not run on while the dialog is open.
void Tfrm_JA_SetDateTime::prepare(std::uint16_t versionWord) {
  const QDateTime now = QDateTime::currentDateTime();
  DateTimePicker2->setDate(now.date());
  spin_Hours->setValue(now.time().hour());
  spin_Mins->setValue(now.time().minute());
  spin_Secs->setValue(now.time().second());
  grp2->setVisible(jaTimeSourceShown(versionWord));
}

// Called when a time source reply arrives, possibly with the dialog open; it replaces whatever the
// field holds, typed text included.
void Tfrm_JA_SetDateTime::setSourceText(const QString& t) { edtIPadrTime->setText(t); }

// Sends the time as the fields show it at the click, then closes without waiting for an answer.
void Tfrm_JA_SetDateTime::btn1Click() {
  const QDate d = DateTimePicker2->date();
  const JaDateTime t{d.year(), d.month(), d.day(), spin_Hours->value(), spin_Mins->value(), spin_Secs->value()};
  jaSendThrice(m_send, jaDateTimeRequest(t, QSysInfo::machineHostName().toStdString()));
  done(1);
}

void Tfrm_JA_SetDateTime::btn3Click() {
  const auto a = jaParseSourceAddress(edtIPadrTime->text().toStdString());
  // A text that does not parse sends nothing and keeps the dialog open, so the user can correct
  // it.
  if (!a) {
    showMessage(this, QMessageBox::Critical, "Ошибка", kJaBadAddressText);
    return;
  }
  jaSendThrice(m_send, jaTimeSourceRequest(*a));
  done(1);
}

// ---- poll options

Tfrm_JA_Option_Poll::Tfrm_JA_Option_Poll(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_JA_Option_Poll");
  setWindowTitle("Параметры опроса устройств");
  auto* form = new QFormLayout(this);
  // Builds one field with its two step buttons. The click handlers take the field pointer and step
  // kind by value, because the locals of this lambda are gone by the time a button is pressed.
  // Each step starts from the text now in the field, so typed values are stepped too. The length
  // limit counts characters: 4 lets the interval field hold up to 9999.
  auto row = [&](const char* name, const char* label, int len, const char* init, const char* spinName, JaSpin up,
                 JaSpin down) {
    auto* e = new QLineEdit(init, this);
    e->setObjectName(name);
    e->setMaxLength(len);
    auto* box = new QHBoxLayout;
    box->addWidget(e);
    auto* u = jaButton(this, (std::string(spinName) + "Up").c_str(), "▲");
    auto* d = jaButton(this, (std::string(spinName) + "Down").c_str(), "▼");
    box->addWidget(u);
    box->addWidget(d);
    connect(u, &QPushButton::clicked, this,
            [e, up] { e->setText(QString::number(jaSpin(up, e->text().toStdString()))); });
    connect(d, &QPushButton::clicked, this,
            [e, down] { e->setText(QString::number(jaSpin(down, e->text().toStdString()))); });
    form->addRow(label, box);
    return e;
  };
  edt_i_poll_dev = row("edt_i_poll_dev", "Интервал опроса устройств (мс)", 4, "800", "btnBlink", JaSpin::IntervalUp,
                       JaSpin::IntervalDown);
  edt_latency = row("edt_latency", "Время ожидания ответа (с)", 3, "30", "btn4", JaSpin::TimeoutUp,
                    JaSpin::TimeoutDown);
  edt_repeats = row("edt_repeats", "Количество повторов", 2, "3", "btn5", JaSpin::RetriesUp, JaSpin::RetriesDown);
  auto* buttons = new QHBoxLayout;
  auto* btn1 = jaButton(this, "btn1", "Установить");
  auto* btn2 = jaButton(this, "btn2", "Отмена");
  auto* btn3 = jaButton(this, "btn3", "Сброс");
  for (auto* b : {btn1, btn2, btn3}) buttons->addWidget(b);
  form->addRow(buttons);
  // The caller sends the options only for code 1; code 2 drops the edits as far as the controller
  // is concerned, though the texts stay in the fields.
  connect(btn1, &QPushButton::clicked, this, [this] { done(1); });
  connect(btn2, &QPushButton::clicked, this, [this] { done(2); });
  connect(btn3, &QPushButton::clicked, this, &Tfrm_JA_Option_Poll::btn3Click);
}

// Overwrites all three fields, including edits made before the reply came; a reply that does not
// decode changes nothing.
void Tfrm_JA_Option_Poll::showReply(std::span<const std::uint8_t> reply) {
  const auto o = jaPollOptionsReply(reply);
  if (!o) return;
  edt_i_poll_dev->setText(QString::number(o->interval));
  edt_latency->setText(QString::number(o->timeout));
  edt_repeats->setText(QString::number(o->retries));
}

// Repeats the starting texts given in the constructor, so the two places must be changed together.
// Nothing is sent until the dialog is confirmed.
void Tfrm_JA_Option_Poll::btn3Click() {
  edt_i_poll_dev->setText("800");
  edt_latency->setText("30");
  edt_repeats->setText("3");
}

// Reads the fields after the dialog has closed with 1. The limited values are written back, so the
// fields show at the next opening what was really sent, until a reply replaces them.
std::vector<std::uint8_t> Tfrm_JA_Option_Poll::takeRequest() {
  const JaPollOptions o = jaClampPollOptions(edt_i_poll_dev->text().toStdString(), edt_latency->text().toStdString(),
                                             edt_repeats->text().toStdString());
  edt_i_poll_dev->setText(QString::number(o.interval));
  edt_latency->setText(QString::number(o.timeout));
  edt_repeats->setText(QString::number(o.retries));
  return jaPollOptionsRequest(o);
}

}  // namespace devices::ja
