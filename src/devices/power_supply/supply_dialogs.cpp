// The ЮД-55 and УШ-36 dialogs.
#include "devices/power_supply/supply_dialogs.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_dialogs.h"
#include "devices/power_supply/Tfrm_OY55.h"
#include "devices/power_supply/Tfrm_UW36.h"

namespace devices::supply {

namespace {

// Builds and drives the calibration and chart dialogs of the two supplies. Each works through its
// window's poll: a button sends a command three times, and the dialog's timer later picks up the
// result from the poll's state. Current calibration takes two steps, the zero point first and then
// a known current, and the controls of the second step stay hidden until the first is
// acknowledged. The ЮД-55 calibration dialog is a shared base whose data and sending come from
// virtual methods, so another unit can reuse its layout and step logic. Showing a dialog resets
// its controls and starts its timer.
QTimer* supplyDialogTimer(QObject* owner, int ms) {
  auto* t = new QTimer(owner);
  t->setObjectName("Timer1");
  t->setInterval(ms);
  return t;
}

template <class T>
T* supplyNamed(T* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// Green (0x008000) when calibrated, red when not, the button face without a status.
void supplyIndicator(QFrame* f, std::optional<bool> calibrated) {
  // Without this the frame would not paint its own Window colour, and the palette change below
  // would not be seen.
  f->setAutoFillBackground(true);
  QPalette p = f->palette();
  p.setColor(QPalette::Window, !calibrated  ? f->style()->standardPalette().color(QPalette::Button)
                               : *calibrated ? QColor(0, 0x80, 0)
                                             : QColor(255, 0, 0));
  f->setPalette(p);
  f->setProperty("colorName", !calibrated ? "btnface" : *calibrated ? "green" : "red");
}

// A refused reading's box; true when refused.
bool supplyRefused(QWidget* owner, const SupplyCorrection& c) {
  // Callers must return on true, before they send the command or touch the log.
  if (!c.refused) return false;
  showMessage(owner, c.warning ? QMessageBox::Warning : QMessageBox::Critical, QString::fromStdString(c.caption),
              QString::fromStdString(c.text));
  return true;
}

void supplySendThrice(Oy55Poll& poll, const SupplyBytes& b) { poll.send(b, 3); }
void supplySendThrice(Uw36Poll& poll, const SupplyBytes& b) { poll.send(b, 3); }

}  // namespace

// ---- ЮД-55 calibration

SupplyTuneDialog::SupplyTuneDialog(QWidget* window) : feed::PowerDialog(window) {
  // The index g ties everything together: it selects the value, edit and indicator here, the text
  // in Shown::values and the calibration bit in Shown::flags. Reordering the groups means changing
  // those as well.
  auto* root = new QVBoxLayout(this);
  struct Group {
    const char *caption, *value, *edit, *ind, *label;
    int buttons[2];
    const char* buttonNames[2];
  } groups[] = {
      {" Калибровка напряжения батареи аккумулятора ", "vU_acc", "ed_U_acc", "ind_U_acc", nullptr, {0, -1}, {"bt_U_acc"}},
      {" Калибровка напряжения сети ~220В ", "vU_pwr", "ed_U_pwr", "ind_U_pwr", nullptr, {1, -1}, {"bt_U_pwr"}},
      {" Калибровка тока нагрузки ", "vI_nag", "ed_I_nag", "ind_I_nag", "lbl_I_nag", {2, 3},
       {"bt_I_nag_zero", "bt_I_nag_hi"}},
      {" Калибровка тока заряда (разряда) аккумулятора ", "vI_nag_acc", "ed_I_nag_acc", "ind_I_nag_acc",
       "lbl_I_nag_acc", {4, 5}, {"bt_I_nag_acc_zero", "bt_I_nag_acc_hi"}},
  };
  for (int g = 0; g < 4; ++g) {
    const Group& d = groups[g];
    auto* box = new QGroupBox(d.caption, this);
    auto* l = new QGridLayout(box);
    m_values[g] = supplyNamed(new QLabel(box), d.value);
    m_indicators[g] = supplyNamed(new QFrame(box), d.ind);
    m_indicators[g]->setFixedSize(16, 16);
    l->addWidget(m_values[g], 0, 0);
    l->addWidget(m_indicators[g], 0, 3);
    // Only the two current groups name their label, since it has to be hidden and shown with the
    // step; the voltage label stays visible and needs no pointer.
    if (d.label) {
      QLabel* lbl = supplyNamed(new QLabel("Показания прибора, А:", box), d.label);
      (g == 2 ? lbl_I_nag : lbl_I_nag_acc) = lbl;
      l->addWidget(lbl, 1, 0);
    } else {
      l->addWidget(new QLabel("Показания прибора, В:", box), 1, 0);
    }
    m_edits[g] = supplyNamed(new QLineEdit(box), d.edit);
    l->addWidget(m_edits[g], 1, 1);
    // A button number is also the Oy55Row passed to correctClick, and -1 ends the list for the
    // voltage groups, which have one button.
    for (int k = 0; k < 2 && d.buttons[k] >= 0; ++k) {
      const int row = d.buttons[k];
      // The zero button goes beside the measured value because it needs no reading; the other sits
      // on the row of the edit.
      const bool zero = d.label && k == 0;
      m_buttons[row] = supplyNamed(new QPushButton(zero ? " Коррекция \"0\" " : " Коррекция ", box), d.buttonNames[k]);
      l->addWidget(m_buttons[row], zero ? 0 : 1, 2);
      // The row is captured by value, because the loop variable is gone by the time of a click.
      connect(m_buttons[row], &QPushButton::clicked, this, [this, row] { correctClick(Oy55Row(row)); });
    }
    root->addWidget(box);
  }
  Memo1 = supplyNamed(new QPlainTextEdit(this), "Memo1");
  Memo1->setReadOnly(true);
  root->addWidget(Memo1);
  Timer1 = supplyDialogTimer(this, 1000);
  connect(Timer1, &QTimer::timeout, this, &SupplyTuneDialog::Timer1Timer);
}

// Puts both current groups back at their zero step, whatever step they were left at when the
// dialog was last used.
void SupplyTuneDialog::FormShow() {
  Timer1->start();
  for (QLineEdit* e : m_edits) e->clear();
  m_edits[2]->hide();
  m_edits[3]->hide();
  for (int row : {2, 4}) m_buttons[std::size_t(row)]->setEnabled(true);
  for (int row : {3, 5}) {
    m_buttons[std::size_t(row)]->setEnabled(false);
    m_buttons[std::size_t(row)]->hide();
  }
  lbl_I_nag->hide();
  lbl_I_nag_acc->hide();
  // The tune state and the log are cleared before the tick below, so that tick starts from the
  // cleared state and any lines it logs stay visible.
  clearTune();
  Memo1->clear();
  // Fills the values at once instead of leaving them as they were for the first second.
  Timer1Timer();
}

// Refreshes the readings, then lets the tune object work through the pending word and applies what
// it reports: acknowledged bits move the controls, log lines go to the memo and a set-points
// command, if there is one, is sent.
void SupplyTuneDialog::Timer1Timer() {
  const std::optional<Shown> v = shown();
  for (std::size_t g = 0; g < 4; ++g) {
    m_values[g]->setVisible(bool(v));
    // Bit g belongs to group g: flags 0x05 turn battery and load green, mains and charge red.
    // Without a status the indicators go neutral.
    supplyIndicator(m_indicators[g], v ? std::optional<bool>(v->flags & (1u << g)) : std::nullopt);
    if (v) m_values[g]->setText(v->values[g]);
  }
  const auto t = tickTune();
  for (int bit : t.acknowledged) {
    // Acknowledged bits are the row number plus 8, so 10 and 12 are the zero rows 2 and 4. Their
    // button is disabled and the edit, label and second button appear for the known current.
    if (bit == 10 || bit == 12) {
      const int g = bit == 10 ? 2 : 3;
      m_buttons[std::size_t(bit == 10 ? 2 : 4)]->setEnabled(false);
      (g == 2 ? lbl_I_nag : lbl_I_nag_acc)->show();
      m_edits[std::size_t(g)]->show();
      QPushButton* hi = m_buttons[std::size_t(bit == 10 ? 3 : 5)];
      hi->show();
      hi->setEnabled(true);
    }
    // Bits 11 and 13 are the reference rows 3 and 5. The group returns to its zero step, ready for
    // another calibration. Bits 8 and 9, the voltages, have a single step and change no controls.
    if (bit == 11 || bit == 13) {
      const int g = bit == 11 ? 2 : 3;
      m_edits[std::size_t(g)]->hide();
      (g == 2 ? lbl_I_nag : lbl_I_nag_acc)->hide();
      QPushButton* hi = m_buttons[std::size_t(bit == 11 ? 3 : 5)];
      hi->hide();
      hi->setEnabled(false);
      m_buttons[std::size_t(bit == 11 ? 2 : 4)]->setEnabled(true);
    }
  }
  for (const std::string& line : t.log) Memo1->appendPlainText(QString::fromStdString(line));
  // The set-points command goes out from the timer, when the tune object supplies one, and not
  // from the click.
  if (t.setPoints) sendThrice(*t.setPoints);
}

void SupplyTuneDialog::correctClick(Oy55Row row) {
  // Maps six rows to four groups: rows 2 and 3 share the load edit, and the remaining two share
  // the charge edit.
  const int g = row == Oy55Row::Battery ? 0 : row == Oy55Row::Mains ? 1 : int(row) < 4 ? 2 : 3;
  const SupplyCorrection c = correct(row, m_edits[std::size_t(g)]->text().toStdString());
  // A refusal leaves the log of the previous command in place.
  if (supplyRefused(this, c)) return;
  sendThrice(c.command);
  // Clearing here makes the log start with this command; the later lines from the timer are
  // appended to it.
  Memo1->clear();
  Memo1->appendPlainText(QString::fromStdString(c.logSent));
}

Tfrm_OY55_TUNE::Tfrm_OY55_TUNE(Tfrm_OY55& window) : SupplyTuneDialog(&window), m_poll(window.poll()) {
  setObjectName("Tfrm_OY55_TUNE");
  setWindowTitle("Калибровка блока ЮД-55");
}

std::optional<SupplyTuneDialog::Shown> Tfrm_OY55_TUNE::shown() const {
  // Both tests are needed: the link says whether a status is current, the optional whether one has
  // been decoded.
  if (!m_poll.link.statusHeld || !m_poll.status) return std::nullopt;
  const Oy55Status& s = *m_poll.status;
  // The order must be that of the base dialog's groups: battery, mains, load, charge.
  return Shown{{QString::asprintf("%8.1f", double(s.battery)), QString::asprintf("%8.1f", double(s.mains)),
                QString::asprintf("%8.3f", double(s.load)), QString::asprintf("%8.3f", double(s.charge))},
               s.calibration};
}

SupplyCorrection Tfrm_OY55_TUNE::correct(Oy55Row row, const std::string& reading) {
  // With the link not held the tune object gets no status, so a correction is not based on
  // readings from before the loss.
  const std::optional<Oy55Status> held = m_poll.link.statusHeld ? m_poll.status : std::nullopt;
  return m_tune.correct(row, reading, held, m_poll.pending);
}

// ---- ЮД-55 chart

Tfrm_OY55_graph::Tfrm_OY55_graph(Tfrm_OY55& window)
    : feed::PowerDialog(&window), m_poll(window.poll()), m_image(480, 241, QImage::Format_RGB32) {
  setObjectName("Tfrm_OY55_graph");
  setWindowTitle("Блок ЮД-55. График");
  m_image.fill(Qt::black);
  auto* root = new QVBoxLayout(this);
  imgGraph = supplyNamed(new QLabel(this), "imgGraph");
  // The label has exactly the image's size, so the chart is shown unscaled.
  imgGraph->setFixedSize(m_image.size());
  root->addWidget(imgGraph);
  auto* legend = new QGroupBox(" Условные обозначения ", this);
  legend->setObjectName("GroupBox1");
  auto* ll = new QVBoxLayout(legend);
  const char* const texts[3] = {" - напряжение аккумулятора", " - суммарный ток", " - положение ШИМ"};
  for (int s = 0; s < 3; ++s) {
    auto* l = new QLabel(texts[s], legend);
    QPalette p = l->palette();
    // Legend colours come from the chart itself. The texts must keep its curve order, which is
    // also the argument order of the chart's tick: battery voltage, total current, PWM.
    p.setColor(QPalette::WindowText, QColor::fromRgb(feed::Oy55Chart::colours()[s]));
    l->setPalette(p);
    ll->addWidget(l);
  }
  root->addWidget(legend);
  auto* counter = new QHBoxLayout();
  Label1 = supplyNamed(new QLabel("Счетчик перезапусков TOP :", this), "Label1");
  Label2 = supplyNamed(new QLabel(this), "Label2");
  Button1 = supplyNamed(new QPushButton(" Сброс счетчика ", this), "Button1");
  counter->addWidget(Label1);
  counter->addWidget(Label2);
  counter->addWidget(Button1);
  root->addLayout(counter);
  connect(Button1, &QPushButton::clicked, this, &Tfrm_OY55_graph::Button1Click);
  Timer1 = supplyDialogTimer(this, 100);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_OY55_graph::Timer1Timer);
}

void Tfrm_OY55_graph::FormShow() {
  m_image.fill(Qt::black);
  // The label holds a pixmap made from the image, so a later change to the image is not visible
  // until a new pixmap is set.
  imgGraph->setPixmap(QPixmap::fromImage(m_image));
  m_chart.clear();
  Timer1->start();
  // The restart counter and its reset depend on a version word that no reply of the unit fills: hidden.
  for (QWidget* w : std::initializer_list<QWidget*>{Button1, Label1, Label2}) w->hide();
}

void Tfrm_OY55_graph::Timer1Timer() {
  // The link is not consulted here: the chart goes on with the poll's stored status, and with
  // zeros when there is none.
  const Oy55Status s = m_poll.status.value_or(Oy55Status{});
  // The pixmap is rebuilt just when the chart's tick returns true, which spares a conversion on
  // the other 100 ms ticks.
  if (m_chart.tick(s.battery, s.total, float(s.pwm), m_image)) imgGraph->setPixmap(QPixmap::fromImage(m_image));
  Label2->setText(QString::number(s.restarts));
}

void Tfrm_OY55_graph::Button1Click() {
  // The reset frame is the two leading bytes alone, with no payload.
  const SupplyBytes reset{0x00, kSupplyOpReset};
  supplySendThrice(m_poll, reset);
}

// ---- УШ-36 calibration

Tfrm_UW36_TUNE::Tfrm_UW36_TUNE(Tfrm_UW36& window) : feed::PowerDialog(&window), m_poll(window.poll()) {
  setObjectName("Tfrm_UW36_TUNE");
  setWindowTitle("Калибровка платы УШ-36");
  auto* root = new QVBoxLayout(this);
  auto* gv = new QGroupBox(" Калибровка напряжения батареи аккумулятора  ", this);
  auto* lv = new QGridLayout(gv);
  lv->addWidget(new QLabel("Измеренное значение, В:", gv), 0, 0);
  U_bat = supplyNamed(new QLabel(gv), "U_bat");
  lv->addWidget(U_bat, 0, 1);
  lv->addWidget(new QLabel("Показания прибора, В:", gv), 1, 0);
  Edit1 = supplyNamed(new QLineEdit(gv), "Edit1");
  lv->addWidget(Edit1, 1, 1);
  Button1 = supplyNamed(new QPushButton(" Коррекция ", gv), "Button1");
  lv->addWidget(Button1, 1, 2);
  root->addWidget(gv);
  auto* gi = new QGroupBox(" Калибровка тока заряда (разряда) ", this);
  auto* li = new QGridLayout(gi);
  li->addWidget(new QLabel("Измеренное значение, А:", gi), 0, 0);
  I_bat = supplyNamed(new QLabel(gi), "I_bat");
  li->addWidget(I_bat, 0, 1);
  Button2 = supplyNamed(new QPushButton(" Коррекция \"0\"", gi), "Button2");
  li->addWidget(Button2, 0, 2);
  // This label is kept by pointer, unlike the other captions, because it is hidden until the zero
  // step is done.
  Label5 = supplyNamed(new QLabel("Показания прибора, А:", gi), "Label5");
  li->addWidget(Label5, 1, 0);
  Edit2 = supplyNamed(new QLineEdit(gi), "Edit2");
  li->addWidget(Edit2, 1, 1);
  Button3 = supplyNamed(new QPushButton(" Коррекция ", gi), "Button3");
  li->addWidget(Button3, 1, 2);
  root->addWidget(gi);
  Memo1 = supplyNamed(new QPlainTextEdit(this), "Memo1");
  Memo1->setReadOnly(true);
  root->addWidget(Memo1);
  connect(Button1, &QPushButton::clicked, this, &Tfrm_UW36_TUNE::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &Tfrm_UW36_TUNE::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &Tfrm_UW36_TUNE::Button3Click);
  Timer1 = supplyDialogTimer(this, 1000);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_UW36_TUNE::Timer1Timer);
}

// Returns to the zero step: the known-current label, edit and button are hidden and the zero
// button is enabled. This is also the sole way back, as nothing re-enables that button while the
// dialog stays open.
void Tfrm_UW36_TUNE::FormShow() {
  Label5->hide();
  Edit2->hide();
  Button2->setEnabled(true);
  Button3->hide();
  Timer1->start();
  Edit1->clear();
  Edit2->clear();
  // Must come before the tick below, or an acknowledgement left from an earlier opening could
  // reveal the second step at once.
  m_poll.pending = 0;
  Memo1->clear();
  Timer1Timer();
}

void Tfrm_UW36_TUNE::Timer1Timer() {
  // The dereferences of the status below rely on this test.
  const bool held = m_poll.link.statusHeld && m_poll.status;
  U_bat->setVisible(held);
  I_bat->setVisible(held);
  if (held) {
    U_bat->setText(QString::asprintf("%8.1f", double(m_poll.status->voltage)));
    I_bat->setText(QString::asprintf("%8.3f", double(m_poll.status->current)));
  }
  // Set by the tune object's tick through the argument; when true, the controls move on to the
  // known-current step.
  bool zeroDone = false;
  for (const std::string& line : m_tune.tick(m_poll.pending, zeroDone)) Memo1->appendPlainText(QString::fromStdString(line));
  if (zeroDone) {
    Button2->setEnabled(false);
    Label5->show();
    Edit2->show();
    Button3->show();
  }
}

// Common path of the three buttons: take the reading, let the tune object check it and build the
// command, then send and log.
void Tfrm_UW36_TUNE::click(Uw36Button b, QLineEdit* edit) {
  const std::optional<Uw36Status> held = m_poll.link.statusHeld ? m_poll.status : std::nullopt;
  // The zero button has no edit and passes an empty reading; a status from a link that is not held
  // is withheld, as in the ЮД-55 dialog.
  const auto c = m_tune.correct(b, edit ? edit->text().toStdString() : std::string(), held, m_poll.pending);
  if (supplyRefused(this, c.correction)) return;
  supplySendThrice(m_poll, c.correction.command);
  Memo1->clear();
  Memo1->appendPlainText(QString::fromStdString(c.correction.logSent));
  // Here the set-points follow the correction within the same click, and in that order. Their log
  // line is appended after the clear above, so both lines remain.
  if (c.setPoints) {
    supplySendThrice(m_poll, *c.setPoints);
    Memo1->appendPlainText(QString::fromStdString(c.logSetPoints));
  }
}

void Tfrm_UW36_TUNE::Button1Click() { click(Uw36Button::Voltage, Edit1); }
void Tfrm_UW36_TUNE::Button2Click() { click(Uw36Button::CurrentZero, nullptr); }
void Tfrm_UW36_TUNE::Button3Click() { click(Uw36Button::Current, Edit2); }

}  // namespace devices::supply
