// The ЮД-56/57 statistics and charge-current dialogs.
#include "devices/power_supply/oy5657_dialogs.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/common/stat_rows.h"
#include "devices/common/station_state.h"
#include "devices/power_supply/Tfrm_OY_56_57_main.h"
#include "devices/power_supply/supply_tune.h"

namespace devices::supply {

namespace {

// Implements the statistics, calibration, regulator chart and charge-current dialogs around the
// main window's poll object. They read its records and send commands through it; the chart and
// charge-current dialogs edit its own copies of the regulator record and table and then send them
// whole, so those must have been read first. FormShow prepares a dialog at each opening, and the
// statistics and chart dialogs start their timers there. The layout entries give the one
// statistics class its name, heading and reset opcode for each kind.
struct Oy5657StatLayout {
  const char *name, *heading;
  std::uint8_t resetOp;
};
// Indexed with int(kind), so the order has to match Oy5657Stat. Each reset opcode is one above the
// opcode that reads the same statistics, for example 0x81 beside 0x80.
const Oy5657StatLayout kOy5657StatLayouts[] = {
    {"Tfrm_OY_56_57_ppp_stat", "Статистика работы RS-232 (PPP)", 0x81},
    {"Tfrm_OY_56_57_rs485_stat", "Статистика работы RS-485", 0x83},
    {"Tfrm_OY_56_57_kmem_stat", "Статистика использования ОЗУ:", 0x85},
};

QString oy5657Number(std::uint32_t v) { return QString::number(v); }

}  // namespace

Oy5657StatDialog::Oy5657StatDialog(Tfrm_OY_56_57_main& window, Oy5657Stat kind)
    : feed::PowerDialog(&window), m_window(window), m_kind(kind) {
  const Oy5657StatLayout& layout = kOy5657StatLayouts[int(kind)];
  setObjectName(layout.name);
  // Rows append their value labels to m_values, and fill() addresses them by position, so the
  // order of the add calls below must stay in step with it.
  StatRows rows(this, layout.heading, m_values);
  if (kind != Oy5657Stat::Ram) rows.addCounters();
  if (kind == Oy5657Stat::Ppp) rows.add("lb_State", "Статус подключения: ");
  if (kind == Oy5657Stat::Rs485) rows.addStations();
  if (kind == Oy5657Stat::Ram) {
    rows.addMemory();
    rows.add("lb_Used_p", "Занято: ");
    // The bars are made for the RAM kind only; Timer1Timer tests this pointer before touching
    // either of them.
    bar_Used = new QProgressBar(this);
    bar_Used->setObjectName("bar_Used");
    bar_Used->setTextVisible(false);
    // The bar takes a grid row of its own across both columns, hence the extra step of the row
    // counter.
    rows.grid->addWidget(bar_Used, rows.row++, 0, 1, 2);
    rows.add("lb_UsedMax_p", "Максимум: ");
    bar_UsedMax = new QProgressBar(this);
    bar_UsedMax->setObjectName("bar_UsedMax");
    bar_UsedMax->setTextVisible(false);
    rows.grid->addWidget(bar_UsedMax, rows.row++, 0, 1, 2);
  }
  Button1 = new QPushButton("Сброс", this);
  Button1->setObjectName("Button1");
  rows.root->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, &Oy5657StatDialog::Button1Click);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &Oy5657StatDialog::Timer1Timer);
}

void Oy5657StatDialog::FormShow() {
  // Marks whatever was received before this opening as stale, so the values stay hidden until the
  // flag is set again.
  m_window.poll().statData[std::size_t(m_kind)] = false;
  Timer1->start();
  // Run directly so that old values disappear at once instead of after the first second.
  Timer1Timer();
}

void Oy5657StatDialog::Timer1Timer() {
  if (!isVisible()) return;
  setWindowTitle(m_window.windowTitle());
  Oy5657Poll& p = m_window.poll();
  // A reference into the poll object, so clearing it below changes the shared flag.
  bool& data = p.statData[std::size_t(m_kind)];
  // Needs the link, the flag and the record of this kind. The last test also guards the
  // dereferences in fill(), which checks nothing itself.
  const bool shown = p.held() && data &&
                     (m_kind == Oy5657Stat::Ppp ? bool(p.ppp) : m_kind == Oy5657Stat::Rs485 ? bool(p.rs485) : bool(p.ram));
  // Dropping the flag with the link keeps old statistics from reappearing when the link comes
  // back.
  if (!shown) data = false;
  for (QLabel* l : m_values) l->setVisible(shown);
  if (bar_Used) {
    bar_Used->setVisible(shown);
    bar_UsedMax->setVisible(shown);
  }
  if (shown) fill();
}

void Oy5657StatDialog::fill() {
  Oy5657Poll& p = m_window.poll();
  auto set = [&](std::size_t i, const QString& t) { m_values[i]->setText(t); };
  switch (m_kind) {
    case Oy5657Stat::Ppp:
      set(0, oy5657Number(p.ppp->sent));
      set(1, oy5657Number(p.ppp->received));
      set(2, oy5657Number(p.ppp->bad));
      set(3, oy5657PppStateText(p.ppp->state));
      break;
    case Oy5657Stat::Rs485: {
      // The two station numbers, the status and the mask come after the three counters, matching
      // the rows from addStations().
      const Oy5657Rs485& r = *p.rs485;
      set(0, oy5657Number(r.sent));
      set(1, oy5657Number(r.received));
      set(2, oy5657Number(r.bad));
      set(3, QString::number(int(r.current)));
      set(4, QString::number(int(r.configured)));
      set(5, stationStateText(r.status));
      set(6, QString::fromStdString(stationsText(r.status, r.mask)));
      break;
    }
    case Oy5657Stat::Ram: {
      const Oy5657RamView v = oy5657RamView(*p.ram);
      set(0, oy5657Number(v.total));
      set(1, oy5657Number(v.free));
      set(2, oy5657Number(v.used));
      set(3, oy5657Number(v.peakUsed));
      set(4, QString::number(v.usedPercent));
      set(5, QString::number(v.peakPercent));
      bar_Used->setValue(v.usedPercent);
      bar_UsedMax->setValue(v.peakPercent);
      break;
    }
  }
}

void Oy5657StatDialog::Button1Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // The figures on screen are left alone; they change when a later reply brings new ones.
  const SupplyBytes reset{0x00, kOy5657StatLayouts[int(m_kind)].resetOp};
  m_window.poll().send(reset, 3);
}

// ---- calibration

Tfrm_OY_56_57_tune::Tfrm_OY_56_57_tune(Tfrm_OY_56_57_main& window)
    : SupplyTuneDialog(&window), m_poll(window.poll()), m_window(window) {
  setObjectName("Tfrm_OY_56_57_tune");
  setWindowTitle("Калибровка блока ЮД-56/57");
}

void Tfrm_OY_56_57_tune::FormShow() {
  // The calibration steps taken belong to the unit they were taken on: opened for another unit (or in another
  // session) the dialog starts afresh, no channel counted as corrected.
  const app::DeviceBinding b = app::bindings().bindChild(this, m_window.binding(), false);
  // Reopening for the same binding keeps the steps already taken, so closing the dialog in
  // mid-calibration does not lose them.
  if (!(b == m_bound)) {
    m_tune = Oy5657Tune{};
    m_bound = b;
  }
  // Rebuilt at each show because the model byte is not known when the dialog is constructed
  // together with the window.
  setWindowTitle(QString::fromStdString(oy5657ModelCaption("Калибровка блока ", m_poll.model())));
  // A correction sent and not yet acknowledged is cut with the binding: said.
  devices::declareExchange(b, this, QStringLiteral("Калибровка"),
                           [this] { return isVisible() && (m_poll.pending & 0x007F) != 0; });
  SupplyTuneDialog::FormShow();
}

// Nothing is returned until both table and record are there. The four texts follow the order of
// the calibration bits, battery, mains, load, charge, so 0x05 marks the first and third as
// calibrated.
std::optional<SupplyTuneDialog::Shown> Tfrm_OY_56_57_tune::shown() const {
  if (!m_poll.tableHeld || !m_poll.record) return std::nullopt;
  const Oy5657Record& r = *m_poll.record;
  return Shown{{QString::asprintf("%8.1f", double(r.battery)), QString::asprintf("%8.1f", double(r.mains)),
                QString::asprintf("%8.3f", double(r.load)), QString::asprintf("%8.3f", double(r.charge))},
               std::uint8_t(r.calibration & 0x0F)};
}

SupplyCorrection Tfrm_OY_56_57_tune::correct(Oy55Row row, const std::string& reading) {
  // Without the unit's record and table a correction would carry a table of zeros.
  if (!m_poll.tableHeld || !m_poll.record) return supplyNoStatusRefusal();
  return m_tune.correct(row, reading, *m_poll.record, m_poll.table, m_poll.pending);
}

// ---- regulator chart

Tfrm_OY_56_57_graph::Tfrm_OY_56_57_graph(Tfrm_OY_56_57_main& window)
    : feed::PowerDialog(&window), m_poll(window.poll()), m_image(450, 241, QImage::Format_RGB32) {
  setObjectName("Tfrm_OY_56_57_graph");
  setWindowTitle("Настройка регуляторов блока ЮД-56/57");
  m_image.fill(Qt::black);
  auto* root = new QHBoxLayout(this);
  auto* scale = new QGridLayout();
  // Top and bottom marks of three separate scales, for voltage, current and table offset, that
  // share one chart height.
  const char* scales[3][2] = {{"65 В", "45 В"}, {"5.50 A", "0.50 A"}, {"250", "0"}};
  for (int c = 0; c < 3; ++c) {
    scale->addWidget(new QLabel(scales[c][0], this), 0, c);
    scale->addWidget(new QLabel(scales[c][1], this), 2, c, Qt::AlignBottom);
  }
  scale->setRowStretch(1, 1);
  root->addLayout(scale);
  imgGraph = new QLabel(this);
  imgGraph->setObjectName("imgGraph");
  imgGraph->setFixedSize(m_image.size());
  root->addWidget(imgGraph);
  auto* side = new QVBoxLayout();
  auto* legend = new QGroupBox("Условные обозначения", this);
  legend->setObjectName("GroupBox1");
  auto* ll = new QVBoxLayout(legend);
  const char* texts[4] = {"- U аккумулятора", "- I заряда/разряда", "- I суммарный", "- смещение таблицы"};
  for (int i = 0; i < 4; ++i) {
    auto* l = new QLabel(texts[i], legend);
    QPalette p = l->palette();
    // The colours come from the chart itself, so the legend follows the curves as long as the
    // texts keep the order of colours().
    p.setColor(QPalette::WindowText, QColor::fromRgb(feed::Oy5657Chart::colours()[std::size_t(i)]));
    l->setPalette(p);
    ll->addWidget(l);
  }
  side->addWidget(legend);
  const char* groups[3] = {"U аккумулятора", "I заряда", "I суммарный"};
  const char* names[6] = {"ed_Kp_U_acc", "ed_Ti_U_acc", "ed_Kp_I_acc", "ed_Ti_I_acc", "ed_Kp_I_sum", "ed_Ti_I_sum"};
  for (int g = 0; g < 3; ++g) {
    auto* box = new QGroupBox(groups[g], this);
    auto* gl = new QGridLayout(box);
    for (int k = 0; k < 2; ++k) {
      // The slot is also the float's position in the regulator record: group 1 with k = 1 gives
      // slot 3, ed_Ti_I_acc, at byte 12. Six slots fill the 24 bytes.
      const int slot = 2 * g + k;
      gl->addWidget(new QLabel(k == 0 ? "Kp:" : "Ti:", box), k, 0);
      edits[std::size_t(slot)] = new QLineEdit(box);
      edits[std::size_t(slot)]->setObjectName(names[slot]);
      // Lets the dialog see Enter before the field does; eventFilter turns it into a write to the
      // unit.
      edits[std::size_t(slot)]->installEventFilter(this);
      gl->addWidget(edits[std::size_t(slot)], k, 1);
    }
    side->addWidget(box);
  }
  side->addStretch();
  root->addLayout(side);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(200);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_OY_56_57_graph::Timer1Timer);
}

void Tfrm_OY_56_57_graph::FormShow() {
  setWindowTitle(QString::fromStdString(oy5657ModelCaption("Настройка регуляторов блока ", m_poll.model())));
  m_chart.clear();
  m_image.fill(Qt::black);
  imgGraph->setPixmap(QPixmap::fromImage(m_image));
  // The timer reads 0 as nothing to show, 1 as a record waiting to be copied into the fields and 2
  // as already copied. Starting at 0 keeps the fields hidden until a record is ready.
  m_poll.regulatorState = 0;
  for (QLineEdit* e : edits) e->hide();
  Timer1->start();
}

void Tfrm_OY_56_57_graph::Timer1Timer() {
  // Leaving early protects the dereference below and sends no fast request while no record is
  // held.
  if (!m_poll.held()) {
    m_chart.clear();
    return;
  }
  const Oy5657Record& r = *m_poll.record;
  m_chart.tick(r.battery, r.charge, r.total, r.offset, m_image);
  imgGraph->setPixmap(QPixmap::fromImage(m_image));
  // Asked for after drawing, so the answer can reach the chart on the next tick at the earliest.
  m_poll.send(feed::feedFrame(kOy5657OpFast));
  if (m_poll.regulatorState == 1) {
    // Moving on to 2 makes this a single copy; otherwise a value being typed would be overwritten
    // 200 ms later.
    m_poll.regulatorState = 2;
    for (std::size_t i = 0; i < 6; ++i) {
      edits[i]->setText(QString::asprintf("%-8.3f", double(feed::loadF32Be(&m_poll.regulator[4 * i]))));
      edits[i]->show();
    }
  } else if (m_poll.regulatorState == 0) {
    for (QLineEdit* e : edits) e->hide();
  }
}

bool Tfrm_OY_56_57_graph::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    for (int i = 0; i < 6; ++i)
      if (o == edits[std::size_t(i)] && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        editEnter(i);
        // Consumes the key, so Enter goes no further to the field or the dialog.
        return true;
      }
  }
  return feed::PowerDialog::eventFilter(o, e);
}

// Changes one float in the poll's copy of the regulator record and sends the record whole, so the
// other five go out as they stand there.
void Tfrm_OY_56_57_graph::editEnter(int slot) {
  QLineEdit* e = edits[std::size_t(slot)];
  std::uint8_t* at = &m_poll.regulator[4 * std::size_t(slot)];
  const auto v = supplyScanFloat(e->text().toStdString());
  // Text that does not read as a number is replaced by the stored value, and nothing is sent.
  if (!v) {
    e->setText(QString::asprintf("%-8.3f", double(feed::loadF32Be(at))));
    return;
  }
  feed::storeF32Be(at, *v);
  m_poll.send(oy5657RegulatorCommand(m_poll.regulator), 3);
  // The next tick hides the fields, and they return only when the state becomes 1 again.
  m_poll.regulatorState = 0;
}

// ---- charge current

Tfrm_OY_56_57_current_set::Tfrm_OY_56_57_current_set(Tfrm_OY_56_57_main& window)
    : feed::PowerDialog(&window), m_poll(window.poll()) {
  setObjectName("Tfrm_OY_56_57_current_set");
  setWindowTitle("Установка тока заряда аккумулятора");
  auto* root = new QVBoxLayout(this);
  auto* box = new QGroupBox(" Ток заряда аккумулятора ", this);
  box->setObjectName("GroupBox1");
  auto* bl = new QHBoxLayout(box);
  RadioButton1 = new QRadioButton("1.5 A", box);
  RadioButton1->setObjectName("RadioButton1");
  RadioButton2 = new QRadioButton("5 A", box);
  RadioButton2->setObjectName("RadioButton2");
  bl->addWidget(RadioButton1);
  bl->addWidget(RadioButton2);
  root->addWidget(box);
  auto* buttons = new QHBoxLayout();
  Button1 = new QPushButton("Установить", this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton("Отмена", this);
  Button2->setObjectName("Button2");
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  root->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &Tfrm_OY_56_57_current_set::Button1Click);
  // Cancelling needs no undo, because the table is not touched before Button1Click.
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// The choice is taken from the table at each opening. The window opens this dialog only while the
// table is held, so the flag read here is the unit's.
void Tfrm_OY_56_57_current_set::FormShow() {
  (oy5657FiveAmps(m_poll.table) ? RadioButton2 : RadioButton1)->setChecked(true);
}

void Tfrm_OY_56_57_current_set::Button1Click() {
  const bool five = RadioButton2->isChecked();
  // Only 5 A asks for confirmation; 1.5 A is sent without a question. A refusal leaves the dialog
  // open and the table unchanged.
  if (five && !askQuestion(this, QMessageBox::Warning, windowTitle(),
                           "Внимание, неверная установка тока заряда\n может привести к повреждению аккумулятора.\n"
                           "Продолжить?",
                           true))
    return;
  // Changes the shared copy before anything is acknowledged, so a later command that carries the
  // table includes the new flag too.
  oy5657SetFiveAmps(m_poll.table, five);
  // The mask names no entry, but the whole table travels with it, and that is how the flag reaches
  // the unit.
  m_poll.send(oy5657CorrectionCommand(0x00, m_poll.table), 3);
  accept();
}

}  // namespace devices::supply
