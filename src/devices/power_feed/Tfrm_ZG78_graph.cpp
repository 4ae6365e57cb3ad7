// The ЗГ-78 / ЗГ-80 regulator dialog and live chart.
#include "devices/power_feed/Tfrm_ZG78_graph.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_dialogs.h"
#include "devices/power_feed/Tfrm_ZG78_main.h"
#include "devices/power_feed/feed_view.h"

namespace devices::feed {

namespace {

// Charts three live series of the board and edits its six regulator values, working on the poll of
// the ЗГ-78 window and not one of its own. Timer1 advances the chart and requests the next fast
// record, while Timer2 refreshes the printed values. The poll's regulatorState steers the edits: 0
// hides them, 1 makes the next drawn tick fill and show them, and 2 leaves them to the user. The
// bounds and the frozen flag are static in Zg78Chart, so they are shared by every chart and
// outlast this dialog.
constexpr int kZg78GraphIntervals[] = {10, 20, 50, 100, 200, 500, 1000};

// Without autoFillBackground the label would not paint its Window colour and the mark would stay
// invisible.
QLabel* zg78GraphMark(QWidget* owner, QRgb colour) {
  auto* m = new QLabel(owner);
  m->setFixedSize(12, 12);
  m->setAutoFillBackground(true);
  QPalette p = m->palette();
  p.setColor(QPalette::Window, QColor::fromRgb(colour));
  m->setPalette(p);
  return m;
}

QLineEdit* zg78GraphEdit(QWidget* owner, const char* name, int maxLength) {
  auto* e = new QLineEdit(owner);
  e->setObjectName(name);
  // Zero means no limit of ours; passing it on to Qt would block all typing.
  if (maxLength) e->setMaxLength(maxLength);
  return e;
}

// The values lie one after another as four-byte floats, so index 2 starts at byte 8. The text is
// left-aligned in eight places with three decimals: 1.5 gives "1.500" and three spaces.
QString zg78RegulatorText(const Zg78Poll& poll, int index) {
  return QString::asprintf("%-8.3f", double(loadF32Be(&poll.regulator[std::size_t(index) * 4])));
}

}  // namespace

// m_poll is a reference into the main window, so the dialog must not outlive that window.
Tfrm_ZG78_graph::Tfrm_ZG78_graph(Tfrm_ZG78_main& main)
    : PowerDialog(&main), m_poll(main.poll()), m_image(kZg78ChartWidth, kZg78ChartHeight, QImage::Format_RGB32) {
  setObjectName("Tfrm_ZG78_graph");
  m_image.fill(Qt::black);
  auto* root = new QHBoxLayout(this);
  imgGraph = new QLabel(this);
  imgGraph->setObjectName("imgGraph");
  imgGraph->setFixedSize(kZg78ChartWidth, kZg78ChartHeight);
  // The label holds a pixmap made from the image, not the image itself, so every change to m_image
  // needs a new setPixmap to be seen.
  imgGraph->setPixmap(QPixmap::fromImage(m_image));
  root->addWidget(imgGraph);
  auto* side = new QVBoxLayout();
  root->addLayout(side);
  auto* bounds = new QGridLayout();
  static const char* const kHi[3] = {"edU_sum_hi", "edI_nag_hi", "edPWMA_hi"};
  static const char* const kLo[3] = {"edU_sum_lo", "edI_nag_lo", "edPWMA_lo"};
  for (int s = 0; s < 3; ++s) {
    m_hi[s] = zg78GraphEdit(this, kHi[s], 10);
    m_lo[s] = zg78GraphEdit(this, kLo[s], 10);
    bounds->addWidget(zg78GraphMark(this, Zg78Chart::colours()[s]), s, 0);
    bounds->addWidget(m_hi[s], s, 1);
    bounds->addWidget(zg78GraphMark(this, Zg78Chart::colours()[s]), s, 2);
    bounds->addWidget(m_lo[s], s, 3);
    // A copy for the lambdas, which run long after the loop variable is gone.
    const auto series = Zg78Chart::Series(s);
    connect(m_hi[s], &QLineEdit::returnPressed, this, [this, series] { boundEnter(series, true); });
    connect(m_lo[s], &QLineEdit::returnPressed, this, [this, series] { boundEnter(series, false); });
  }
  side->addLayout(bounds);
  auto* legend = new QGroupBox(" Легенда ", this);
  legend->setObjectName("GroupBox1");
  auto* ll = new QGridLayout(legend);
  const char* const legendTexts[3] = {"- U ЗГ", "- I нагрузки", "- ШИМ"};
  // Addresses of the member pointers, so that the loop below can create the labels straight into
  // the members.
  QLabel** values[3] = {&U_sum, &I_nag, &PWMA};
  const char* const valueNames[3] = {"U_sum", "I_nag", "PWMA"};
  for (int s = 0; s < 3; ++s) {
    ll->addWidget(zg78GraphMark(legend, Zg78Chart::colours()[s]), s, 0);
    ll->addWidget(new QLabel(legendTexts[s], legend), s, 1);
    *values[s] = new QLabel(legend);
    (*values[s])->setObjectName(valueNames[s]);
    ll->addWidget(*values[s], s, 2);
  }
  side->addWidget(legend);
  CheckBox1 = new QCheckBox("Обновление графика", this);
  CheckBox1->setObjectName("CheckBox1");
  side->addWidget(CheckBox1);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->addItems({"10 ms", "20 ms", "50 ms", "100 ms", "200 ms", "500 ms", "1 s"});
  // Index 3 is 100 ms, the same as the timer's first interval. It is set before the signal is
  // connected, so no handler runs yet.
  ComboBox1->setCurrentIndex(3);
  side->addWidget(ComboBox1);
  static const char* const kRegNames[6] = {"ed_Kp_I_nag",      "ed_Ki_I_nag",      "ed_Kp_U_sum_plus",
                                           "ed_Ki_U_sum_plus", "ed_Kp_U_sum_minus", "ed_Ki_U_sum_minus"};
  static const char* const kRegCaptions[6] = {"Kp:", "Ti:", "Kp+:", "Ti+:", "Kp-:", "Ti-:"};
  auto* gi = new QGroupBox(" I нагрузки ", this);
  gi->setObjectName("GroupBox2");
  auto* li = new QGridLayout(gi);
  auto* gu = new QGroupBox(" U ЗГ ", this);
  gu->setObjectName("GroupBox3");
  auto* lu = new QGridLayout(gu);
  for (int i = 0; i < 6; ++i) {
    // Values 0 and 1 go to rows 0 and 1 of the current box, and 2 to 5 to rows 0 to 3 of the
    // voltage box; index 4, for example, lands in row 2. Row 4 is left for the maximum.
    QWidget* owner = i < 2 ? gi : gu;
    QGridLayout* l = i < 2 ? li : lu;
    const int row = i < 2 ? i : i - 2;
    l->addWidget(new QLabel(kRegCaptions[i], owner), row, 0);
    m_regulator[i] = zg78GraphEdit(owner, kRegNames[i], 0);
    l->addWidget(m_regulator[i], row, 1);
    // Only Enter writes to the board; leaving the field sends nothing.
    connect(m_regulator[i], &QLineEdit::returnPressed, this, [this, i] { regulatorEnter(i); });
  }
  lu->addWidget(new QLabel("U ЗГ max:", gu), 4, 0);
  U_sum_max = new QLabel(gu);
  U_sum_max->setObjectName("U_sum_max");
  lu->addWidget(U_sum_max, 4, 1);
  side->addWidget(gi);
  side->addWidget(gu);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_ZG78_graph::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &Tfrm_ZG78_graph::Timer2Timer);
  connect(CheckBox1, &QCheckBox::clicked, this, &Tfrm_ZG78_graph::CheckBox1Click);
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, &Tfrm_ZG78_graph::ComboBox1Change);
}

void Tfrm_ZG78_graph::FormShow() {
  for (int s = 0; s < 3; ++s) {
    m_hi[s]->setText(QString::fromStdString(Zg78Chart::boundText(Zg78Chart::Series(s), true)));
    m_lo[s]->setText(QString::fromStdString(Zg78Chart::boundText(Zg78Chart::Series(s), false)));
  }
  m_chart.clear();
  m_image.fill(Qt::black);
  imgGraph->setPixmap(QPixmap::fromImage(m_image));
  // State 0 keeps the edits hidden until the poll moves on to 1, so values of an earlier session
  // are not offered for editing.
  m_poll.regulatorState = 0;
  for (QLineEdit* e : m_regulator) e->hide();
  setWindowTitle(QString::fromStdString("Настройка регуляторов платы " + zg78Variant(m_poll.ident.hardware)));
  CheckBox1->setChecked(true);
  // The box is wired to clicked, which setChecked does not emit, so the handler is called by hand
  // to lift a freeze left from before.
  CheckBox1Click();
  ComboBox1Change();
  Timer1->start();
  Timer2->start();
}

void Tfrm_ZG78_graph::ComboBox1Change() {
  const int i = ComboBox1->currentIndex();
  // Index 6 gives 1000 ms; with nothing selected the index is -1 and the interval falls back to
  // 100 ms.
  Timer1->setInterval(i >= 0 && i < 7 ? kZg78GraphIntervals[i] : 100);
}

void Tfrm_ZG78_graph::CheckBox1Click() {
  if (CheckBox1->isChecked()) {
    // The chart is cleared only when a freeze really ends, so that points from before the pause do
    // not run into new ones.
    if (Zg78Chart::frozen()) {
      Zg78Chart::frozen() = false;
      m_chart.clear();
    }
  } else {
    Zg78Chart::frozen() = true;
  }
}

void Tfrm_ZG78_graph::Timer1Timer() {
  ComboBox1Change();
  // Both tests are needed: the flag rejects a stale status, and the optional must hold a value
  // before it is dereferenced.
  const bool held = m_poll.link.statusHeld && m_poll.status;
  // When the chart reports no step, the whole tick ends: no redraw, no request and no change to
  // the regulator edits.
  if (!m_chart.tick(held ? std::optional<Zg78Record>(m_poll.status->record) : std::nullopt, m_image)) return;
  imgGraph->setPixmap(QPixmap::fromImage(m_image));
  // One fast request follows each drawn step, so the chosen interval also sets the load on the
  // link: at 100 ms, up to ten requests a second.
  m_poll.send(feedFrame(kZg78OpFast));
  if (m_poll.regulatorState == 1) {
    // Moving to 2 makes this a single fill; later ticks leave the edits alone and do not overwrite
    // what is being typed.
    m_poll.regulatorState = 2;
    for (int i = 0; i < 6; ++i) {
      m_regulator[i]->setText(zg78RegulatorText(m_poll, i));
      m_regulator[i]->show();
    }
  } else if (m_poll.regulatorState == 0) {
    for (QLineEdit* e : m_regulator) e->hide();
  }
}

// Runs on its own timer, so the numbers keep their 500 ms pace whatever interval the chart uses.
// Nothing is printed until a first status has been decoded.
void Tfrm_ZG78_graph::Timer2Timer() {
  if (!m_poll.status) return;
  const Zg78Record& r = m_poll.status->record;
  U_sum->setText(QString::asprintf("%6.1f", double(r.feed)));
  I_nag->setText(QString::asprintf("%6.1f", double(r.load)));
  PWMA->setText(QString::number(double(r.pwm), 'g', 15));
  U_sum_max->setText(QString::asprintf("%6.1f", double(r.maxFeed)));
}

void Tfrm_ZG78_graph::boundEnter(Zg78Chart::Series s, bool upper) {
  QLineEdit* e = upper ? m_hi[s] : m_lo[s];
  // setBound returns a text only when it refuses the entry; the edit then goes back to the bound
  // still in force.
  if (const auto refusal = Zg78Chart::setBound(s, upper, e->text().toStdString())) {
    showMessage(this, QMessageBox::Critical, "Линкоскоп", QString::fromStdString(*refusal));
    e->setText(QString::fromStdString(Zg78Chart::boundText(s, upper)));
  }
}

void Tfrm_ZG78_graph::regulatorEnter(int index) {
  QLineEdit* e = m_regulator[std::size_t(index)];
  const auto v = feedScanFloat(e->text().toStdString());
  // Text that is not a number sends nothing, and the edit returns to the value held in the poll.
  if (!v) {
    e->setText(zg78RegulatorText(m_poll, index));
    return;
  }
  // The board takes all values in one frame, so the new one is first put in its place in the held
  // array and the others go out unchanged. Index 2, for example, replaces bytes 8 to 11.
  storeF32Be(&m_poll.regulator[std::size_t(index) * 4], *v);
  FeedBytes cmd{0x00, kZg78OpRegulatorWrite};
  cmd.insert(cmd.end(), m_poll.regulator.begin(), m_poll.regulator.end());
  m_poll.send(cmd, 3);
  // The next drawn tick hides the edits, and they come back only when the state reaches 1 again.
  m_poll.regulatorState = 0;
}

}  // namespace devices::feed
