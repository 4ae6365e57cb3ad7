// The ЗГ-78 / ЗГ-80 calibration and waiting dialogs.
#include "devices/power_feed/Tfrm_ZG78_tune.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_dialogs.h"
#include "devices/power_feed/Tfrm_ZG78_main.h"
#include "devices/power_feed/feed_view.h"

namespace devices::feed {

namespace {

// Drives a ЗГ-78 / ЗГ-80 calibration as a chain of point, wait and next point. A button handler
// prepares m_cal and calls runPoint, which starts Timer2 sending step commands and opens the
// waiting dialog. That dialog ticks its Zg78Waiting machine against the same m_cal and m_poll,
// then closes with a result that reaches pointDone. There m_cal.S selects the controls to enable
// next, while any result but Accepted starts over through FormShow. Meanwhile the calibration
// dialog's own Timer1 keeps refreshing the measured values and restarts the walk if the board's
// table is lost.
QTimer* zg78TuneTimer(QObject* owner, const char* name) {
  auto* t = new QTimer(owner);
  t->setObjectName(name);
  t->setInterval(1000);
  return t;
}

// A plain frame does not paint its palette's Window colour by itself, so autofill must be on for
// the lamp to show. The colorName property carries the same state in a form that can be read
// without comparing palettes.
void zg78TuneIndicator(QFrame* f, bool green) {
  f->setAutoFillBackground(true);
  QPalette p = f->palette();
  p.setColor(QPalette::Window, green ? QColor(0, 0x80, 0) : QColor(255, 0, 0));
  f->setPalette(p);
  f->setProperty("colorName", green ? "green" : "red");
}

}  // namespace

// ---- the waiting dialog

Tfrm_ZG78_calibr_status::Tfrm_ZG78_calibr_status(Tfrm_ZG78_tune& tune, Zg78Poll& poll)
    : PowerDialog(&tune), m_tune(tune), m_poll(poll) {
  setObjectName("Tfrm_ZG78_calibr_status");
  // Window modality blocks input to the calibration dialog while a point runs, but its timers go
  // on firing, so values and step commands continue underneath.
  setWindowModality(Qt::WindowModal);
  auto* root = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  root->addWidget(Label1);
  auto* left = new QHBoxLayout();
  Label2 = new QLabel(this);
  Label2->setObjectName("Label2");
  left->addWidget(Label2);
  left->addWidget(new QLabel("cекунд", this));
  left->addStretch();
  root->addLayout(left);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  root->addWidget(ProgressBar1);
  Button1 = new QPushButton("Отмена", this);
  Button1->setObjectName("Button1");
  root->addWidget(Button1);
  // Cancelling goes through finishWith like the other endings, so the timer is stopped before
  // finished() is emitted.
  connect(Button1, &QPushButton::clicked, this, [this] { finishWith(QDialog::Rejected); });
  Timer1 = zg78TuneTimer(this, "Timer1");
  connect(Timer1, &QTimer::timeout, this, &Tfrm_ZG78_calibr_status::Timer1Timer);
}

void Tfrm_ZG78_calibr_status::start() { open(); }

// Runs at each opening, since one dialog object serves the four points. The maximum of 5 only
// fills the bar until the first Running tick sets the real limit, and the direct Timer1Timer call
// makes that first tick immediate instead of a second late.
void Tfrm_ZG78_calibr_status::FormShow() {
  m_wait.show();
  ProgressBar1->setMaximum(5);
  ProgressBar1->setValue(0);
  Label1->setText(QString::fromStdString(m_wait.label1));
  setWindowTitle(m_tune.caption());
  Timer1->start();
  Timer1Timer();
}

void Tfrm_ZG78_calibr_status::Timer1Timer() {
  // The calibration dialog may close this one with done() directly, bypassing finishWith and its
  // timer stop. This check keeps a later tick from advancing the machine of a closed dialog or
  // finishing it twice.
  if (!isVisible()) return;
  // The tick must come first: the memo lines, label, limit and counter used below are read from
  // m_wait after it.
  const auto out = m_wait.tick(m_tune.calibration(), m_poll);
  m_tune.memoFromWaiting(m_wait.memoCleared, m_wait.memo);
  Label1->setText(QString::fromStdString(m_wait.label1));
  switch (out) {
    case Zg78Waiting::Outcome::Running:
      ProgressBar1->setMaximum(int(m_wait.limit));
      // The counter is shown from 1: with limit 5, counter 1 gives bar 0 and 5 seconds left,
      // counter 5 gives bar 4 and 1 second left. The signed 64-bit subtraction lets an overrun go
      // negative instead of wrapping.
      ProgressBar1->setValue(int(m_wait.counter) - 1);
      Label2->setText(QString::number(qint64(m_wait.limit) - qint64(m_wait.counter) + 1));
      return;
    case Zg78Waiting::Outcome::Ok:
      // S is 12 when the last point has succeeded, and only then do the step commands stop. After
      // the other points Timer2 keeps sending while the operator prepares the next value.
      if (m_tune.calibration().S == 12) m_tune.stopSteps();
      finishWith(QDialog::Accepted);
      return;
    case Zg78Waiting::Outcome::Cancel:
      // Timer2 is not stopped here; the rejected result leads pointDone to FormShow, which stops
      // it.
      finishWith(QDialog::Rejected);
      return;
    case Zg78Waiting::Outcome::Failure:
      // Both timers stop before the message, so neither ticks nor step commands go on while it is
      // up.
      Timer1->stop();
      m_tune.stopSteps();
      showMessage(this, QMessageBox::Critical, "Линкоскоп", "Отсутствует связь с платой ЗГ");
      finishWith(QDialog::Rejected);
      return;
  }
}

void Tfrm_ZG78_calibr_status::finishWith(int result) {
  Timer1->stop();
  done(result);
}

// ---- the calibration dialog

Tfrm_ZG78_tune::Tfrm_ZG78_tune(Tfrm_ZG78_main& main) : PowerDialog(&main), m_poll(main.poll()) {
  setObjectName("Tfrm_ZG78_tune");
  auto* root = new QVBoxLayout(this);
  auto* gi = new QGroupBox(" Калибровка тока нагрузки ", this);
  gi->setObjectName("GroupBox1");
  auto* li = new QGridLayout(gi);
  I_nag = new QLabel(gi);
  I_nag->setObjectName("I_nag");
  QFont big = I_nag->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  I_nag->setFont(big);
  lb_I_nag = new QLabel("Рабочая точка - 200 mA", gi);
  lb_I_nag->setObjectName("lb_I_nag");
  bt_I_nag_zero = new QPushButton(" Коррекция \"0\" ", gi);
  bt_I_nag_zero->setObjectName("bt_I_nag_zero");
  ed_I_nag = new QLineEdit(gi);
  ed_I_nag->setObjectName("ed_I_nag");
  bt_I_nag = new QPushButton(" Коррекция ", gi);
  bt_I_nag->setObjectName("bt_I_nag");
  ind_I_nag = new QFrame(gi);
  ind_I_nag->setObjectName("ind_I_nag");
  ind_I_nag->setFixedSize(16, 16);
  li->addWidget(I_nag, 0, 0, 1, 2);
  li->addWidget(ind_I_nag, 0, 2);
  li->addWidget(bt_I_nag_zero, 1, 0, 1, 3);
  li->addWidget(lb_I_nag, 2, 0);
  li->addWidget(ed_I_nag, 2, 1);
  li->addWidget(bt_I_nag, 2, 2);
  root->addWidget(gi);
  // Holds the addresses of the member pointers, so one loop can build the two identical voltage
  // groups and still fill the named members. Adding a control to both groups means one more field
  // here and its entry in both rows.
  struct Wire {
    const char* group;
    QLabel** value;
    QLineEdit** edit;
    QPushButton** button;
    QFrame** ind;
    const char *valueName, *editName, *buttonName, *indName;
  } wires[] = {{" Калибровка напряжения ЗГ+ ", &U_zgp, &ed_U_zgp, &bt_U_zgp, &ind_U_zgp, "U_zgp", "ed_U_zgp",
                "bt_U_zgp", "ind_U_zgp"},
               {" Калибровка напряжения ЗГ- ", &U_zgm, &ed_U_zgm, &bt_U_zgm, &ind_U_zgm, "U_zgm", "ed_U_zgm",
                "bt_U_zgm", "ind_U_zgm"}};
  for (const auto& w : wires) {
    auto* g = new QGroupBox(w.group, this);
    auto* l = new QGridLayout(g);
    l->addWidget(new QLabel("Измеренное значение, В:", g), 0, 0);
    *w.value = new QLabel(g);
    (*w.value)->setObjectName(w.valueName);
    l->addWidget(*w.value, 0, 1);
    l->addWidget(new QLabel("Показания прибора, В:", g), 1, 0);
    *w.edit = new QLineEdit(g);
    (*w.edit)->setObjectName(w.editName);
    l->addWidget(*w.edit, 1, 1);
    *w.button = new QPushButton(" Коррекция ", g);
    (*w.button)->setObjectName(w.buttonName);
    l->addWidget(*w.button, 1, 2);
    *w.ind = new QFrame(g);
    (*w.ind)->setObjectName(w.indName);
    (*w.ind)->setFixedSize(16, 16);
    l->addWidget(*w.ind, 0, 2);
    root->addWidget(g);
  }
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  root->addWidget(Memo1);
  Timer1 = zg78TuneTimer(this, "Timer1");
  Timer2 = zg78TuneTimer(this, "Timer2");
  connect(Timer1, &QTimer::timeout, this, &Tfrm_ZG78_tune::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &Tfrm_ZG78_tune::Timer2Timer);
  connect(bt_I_nag_zero, &QPushButton::clicked, this, &Tfrm_ZG78_tune::bt_I_nag_zeroClick);
  connect(bt_I_nag, &QPushButton::clicked, this, &Tfrm_ZG78_tune::bt_I_nagClick);
  connect(bt_U_zgp, &QPushButton::clicked, this, &Tfrm_ZG78_tune::bt_U_zgpClick);
  connect(bt_U_zgm, &QPushButton::clicked, this, &Tfrm_ZG78_tune::bt_U_zgmClick);
  m_status = new Tfrm_ZG78_calibr_status(*this, m_poll);
}

QString Tfrm_ZG78_tune::caption() const {
  return QString::fromStdString("Калибровка платы " + zg78Variant(m_poll.ident.hardware));
}

// Serves as opening and as reset: pointDone calls it after a failed or cancelled point,
// Timer1Timer after the table is lost. Only the zero correction stays enabled, which forces the
// order of the points. Since Timer1Timer calls back here while the table is missing and m_cal.S is
// not 0, m_cal.show must bring S to 0 first, or the two would recurse without end.
void Tfrm_ZG78_tune::FormShow() {
  m_cal.show(m_poll);
  const std::string label = m_cal.workPointLabel();
  // An empty label leaves the text that is already there, at first the 200 mA one from the
  // constructor.
  if (!label.empty()) lb_I_nag->setText(QString::fromStdString(label));
  bt_I_nag_zero->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{bt_I_nag, ed_I_nag, ed_U_zgp, bt_U_zgp, ed_U_zgm, bt_U_zgm})
    w->setEnabled(false);
  for (QLineEdit* e : {ed_I_nag, ed_U_zgp, ed_U_zgm}) e->clear();
  Memo1->clear();
  setWindowTitle(caption());
  Timer1->start();
  Timer2->stop();
  Timer1Timer();
}

// The end command goes out on closing whatever point was reached; m_cal.S is not consulted.
void Tfrm_ZG78_tune::FormClose() { m_poll.send(Zg78Calibration::endCommand(), 3); }

void Tfrm_ZG78_tune::Timer1Timer() {
  const bool table = m_poll.tableReceived;
  for (QLabel* l : {I_nag, U_zgp, U_zgm}) l->setVisible(table);
  // With a table but no status the labels stay visible and keep their last text.
  if (table && m_poll.status) {
    const Zg78Record& r = m_poll.status->record;
    I_nag->setText(QString::asprintf("%6.1f ma", double(r.load)));
    U_zgp->setText(QString::asprintf("%6.1f", double(r.positive)));
    U_zgm->setText(QString::asprintf("%6.1f", double(r.negative)));
  } else if (!table && m_cal.S != 0) {
    // Closing the waiting dialog reaches FormShow through pointDone, but one that is not open
    // emits nothing, so FormShow is also called directly. It ends with its own refresh, hence the
    // return.
    if (m_status->isVisible()) m_status->done(QDialog::Rejected);
    FormShow();
    return;
  }
  for (const std::string& line : m_cal.takeAcknowledgements(m_poll)) Memo1->appendPlainText(QString::fromStdString(line));
  // Bits 0, 1 and 2 mark load current, ЗГ+ and ЗГ-: a value of 5 turns the first and third lamps
  // green and leaves the second red. Without a status the value is 0 and the three are red.
  const std::uint16_t settings = m_poll.status ? m_poll.status->record.settings : 0;
  zg78TuneIndicator(ind_I_nag, settings & 1);
  zg78TuneIndicator(ind_U_zgp, settings & 2);
  zg78TuneIndicator(ind_U_zgm, settings & 4);
}

// The command is asked from m_cal at each tick, so it follows the state as the waiting dialog's
// machine moves it on.
void Tfrm_ZG78_tune::Timer2Timer() { m_poll.send(m_cal.stepCommand()); }

void Tfrm_ZG78_tune::stopSteps() { Timer2->stop(); }

void Tfrm_ZG78_tune::memoFromWaiting(bool clear, const std::vector<std::string>& lines) {
  if (clear) Memo1->clear();
  for (const std::string& l : lines) Memo1->appendPlainText(QString::fromStdString(l));
}

// True means a box was shown and the caller must stop, which lets the click handlers chain their
// checks and show at most one box.
bool Tfrm_ZG78_tune::refuse(const std::optional<Zg78Refusal>& r) {
  if (!r) return false;
  showMessage(this, r->warning ? QMessageBox::Warning : QMessageBox::Critical, QString::fromStdString(r->caption),
              QString::fromStdString(r->text));
  return true;
}

// m_cal must already be set for the point, because the first step command is sent at once rather
// than after Timer2's first second.
void Tfrm_ZG78_tune::runPoint() {
  Timer2->start();
  Timer2Timer();
  // The point's outcome comes back once the waiting dialog has closed.
  disconnect(m_status, &QDialog::finished, this, nullptr);
  // The single-shot connection is made before the dialog opens, so its result cannot be missed.
  // Dropping an earlier connection first keeps pointDone from running twice for one point.
  connect(m_status, &QDialog::finished, this, &Tfrm_ZG78_tune::pointDone, Qt::SingleShotConnection);
  m_status->start();
}

// After success S names the stage reached: 4 opens the load current, 6 the ЗГ+ voltage, 8 the ЗГ-
// voltage. Any other value, such as 12 after the last point, returns to the zero correction.
void Tfrm_ZG78_tune::pointDone(int result) {
  if (result != QDialog::Accepted) {
    FormShow();
    return;
  }
  switch (m_cal.S) {
    case 4:
      bt_I_nag_zero->setEnabled(false);
      bt_I_nag->setEnabled(true);
      ed_I_nag->setEnabled(true);
      break;
    case 6:
      bt_I_nag->setEnabled(false);
      ed_I_nag->setEnabled(false);
      ed_U_zgp->setEnabled(true);
      bt_U_zgp->setEnabled(true);
      break;
    case 8:
      ed_U_zgp->setEnabled(false);
      bt_U_zgp->setEnabled(false);
      ed_U_zgm->setEnabled(true);
      bt_U_zgm->setEnabled(true);
      break;
    default:
      bt_I_nag_zero->setEnabled(true);
      ed_U_zgm->setEnabled(false);
      bt_U_zgm->setEnabled(false);
      break;
  }
}

bool Tfrm_ZG78_tune::refuseWithoutStatus() {
  if (m_poll.tableReceived && m_poll.status) return false;
  return refuse(Zg78Refusal{false, kNoStatusCorrectionCaption, kNoStatusCorrectionText});
}

void Tfrm_ZG78_tune::bt_I_nag_zeroClick() {
  if (refuseWithoutStatus()) return;
  // The zero point has no typed value to check, so the state is set directly instead of through
  // takeLoad or takeWire.
  m_cal.S = 1;
  runPoint();
}

void Tfrm_ZG78_tune::bt_I_nagClick() {
  // The status check comes first, so m_cal does not take the typed value while there is no table
  // or status, and a refused value starts no point.
  if (!refuseWithoutStatus() && !refuse(m_cal.takeLoad(ed_I_nag->text().toStdString()))) runPoint();
}

void Tfrm_ZG78_tune::bt_U_zgpClick() {
  if (!refuseWithoutStatus() && !refuse(m_cal.takeWire(ed_U_zgp->text().toStdString(), true))) runPoint();
}

void Tfrm_ZG78_tune::bt_U_zgmClick() {
  if (!refuseWithoutStatus() && !refuse(m_cal.takeWire(ed_U_zgm->text().toStdString(), false))) runPoint();
}

}  // namespace devices::feed
