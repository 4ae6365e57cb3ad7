// The voltage archive chart.
#include "devices/site_controller/TZT73_Graph_Volt.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenuBar>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QShowEvent>
#include <QTimeZone>
#include <QValueAxis>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/zt_family.h"

namespace devices::zt {

namespace {

// Kept from one opening to the next.
int g_dayIndex = -1;
// The handlers of the lower spin buttons hold pointers to these two, and Button1Click passes them
// as the length of the interval. They stay within 0..23 and 0..59, starting at 1 h 0 min.
int g_hours = 1, g_minutes = 0;

const QColor kOrange(255, 128, 64);

// The series is created without a parent. The chart becomes its owner when the constructor passes
// it to addSeries.
QLineSeries* line(const char* name, const char* title, QColor colour, Qt::PenStyle style, int width) {
  auto* s = new QLineSeries;
  s->setObjectName(name);
  s->setName(QString::fromUtf8(title));
  QPen pen(colour);
  pen.setStyle(style);
  pen.setWidth(width);
  s->setPen(pen);
  return s;
}

}  // namespace

// Builds the whole window in code. params and send are not used here, so they can be set after
// construction, but params must be in place before the first show, because showEvent reads the
// meter names from it.
TZT73_Graph_Volt::TZT73_Graph_Volt(QWidget* parent) : QDialog(parent) {
  setObjectName("TZT73_Graph_Volt");
  setWindowTitle(QStringLiteral("График напряжений"));
  auto* lay = new QVBoxLayout(this);
  menu = new QMenuBar(this);
  lay->setMenuBar(menu);
  QMenu* file = menu->addMenu(QStringLiteral("Файл"));
  file->setObjectName("mFile");
  saveAction = file->addAction(QStringLiteral("Сохранить ..."));
  saveAction->setObjectName("mSave");
  // Saving makes sense only with samples in hand, so the menu stays disabled until
  // ZtVoltChartBuild has some to draw.
  menu->setEnabled(false);

  auto* body = new QHBoxLayout;
  lay->addLayout(body, 1);
  cht1 = new QChart;
  cht1->setObjectName("cht1");
  cht1->setMargins(QMargins(2, 3, 5, 3));
  cht1->setBackgroundBrush(Qt::white);
  cht1->legend()->setAlignment(Qt::AlignBottom);
  cht1view = new QChartView(cht1, this);
  cht1view->setObjectName("cht1view");
  cht1view->setRenderHint(QPainter::Antialiasing);
  cht1view->setRubberBand(QChartView::RectangleRubberBand);
  body->addWidget(cht1view, 1);
  // The order matters, because the code addresses these by index. Entries 0, 1, 2, 4, 5 and 6 take
  // the limit lines of buildVoltChart under the same index, while 3, 7 and 8 take the first green,
  // red and orange run of samples. Entries 0 and 6 have no pen and so draw no line.
  series = {line("Series1", "Верхний ограничитель", Qt::white, Qt::NoPen, 1),
            line("Series2", "Аварийные границы", Qt::red, Qt::DashDotLine, 1),
            line("Series3", "Регламентные границы", kOrange, Qt::DashDotLine, 1),
            line("Series4", "U (норма)", Qt::green, Qt::SolidLine, 3),
            line("Series5", "Нижняя регламентная граница", kOrange, Qt::DashDotLine, 1),
            line("Series6", "Нижняя аварийная граница", Qt::red, Qt::DashDotLine, 1),
            line("Series7", "Нижний ограничитель", Qt::white, Qt::NoPen, 1),
            line("Series8", "U (авария)", Qt::red, Qt::SolidLine, 2),
            line("Series9", "U (предавария)", kOrange, Qt::SolidLine, 2)};
  m_axisX = new QDateTimeAxis;
  m_axisX->setFormat("dd.MM.yyyy<br>hh:mm:ss");
  m_axisY = new QValueAxis;
  m_axisY->setTitleText(QStringLiteral("Напряжение, В"));
  QFont axisFont("Arial");
  axisFont.setBold(true);
  axisFont.setPixelSize(9);
  // The casts give both elements one type, without which the initializer list would not compile.
  for (QAbstractAxis* a : {static_cast<QAbstractAxis*>(m_axisX), static_cast<QAbstractAxis*>(m_axisY)}) {
    a->setLabelsFont(axisFont);
    a->setGridLineColor(Qt::lightGray);
  }
  // The time axis shows dates only over a drawing: before it, it would read the epoch (01.01.1970).
  m_axisX->setLabelsVisible(false);
  cht1->addAxis(m_axisX, Qt::AlignBottom);
  cht1->addAxis(m_axisY, Qt::AlignLeft);
  // A series can be attached only to an axis that the chart already holds, and only after the
  // series itself was added, hence axes first, then addSeries, then attachAxis.
  for (QLineSeries* s : series) {
    cht1->addSeries(s);
    s->attachAxis(m_axisX);
    s->attachAxis(m_axisY);
  }
  // Legend markers exist only once the series are in the chart, so this follows the loop above.
  // The lower limits are left out because the entries of Series2 and Series3 already stand for
  // both sides.
  for (int i : {0, 4, 5, 6})
    for (QLegendMarker* m : cht1->legend()->markers(series[std::size_t(i)])) m->setVisible(false);
  connect(series[3], &QLineSeries::hovered, this, &TZT73_Graph_Volt::hover);

  // Side panel.
  auto* side = new QVBoxLayout;
  body->addLayout(side);
  side->addWidget(new QLabel(QStringLiteral("Измеритель:"), this));
  for (int i = 0; i < 5; ++i) {
    rb[std::size_t(i)] = new QRadioButton(this);
    rb[std::size_t(i)]->setObjectName(QStringLiteral("rb%1").arg(i + 1));
    side->addWidget(rb[std::size_t(i)]);
    // Button i stands for meter code 16 + i, which is also the index of its analog record. The
    // clicked signal is not raised by setChecked, so the preselection in showEvent does not run
    // chooseMeter.
    connect(rb[std::size_t(i)], &QRadioButton::clicked, this, [this, i] { chooseMeter(16 + i); });
  }
  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  auto* p2 = new QGridLayout(Panel2);
  p2->addWidget(new QLabel(QStringLiteral("Дата запроса:"), Panel2), 0, 0, 1, 3);
  ComboBox2 = new QComboBox(Panel2);
  ComboBox2->setObjectName("ComboBox2");
  p2->addWidget(ComboBox2, 1, 0, 1, 3);
  // The fields are read-only: their numbers change through the spin buttons and the archive's
  // answers, so typed text never has to be parsed.
  auto edit = [&](const char* name) {
    auto* e = new QLineEdit(Panel2);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setMaximumWidth(40);
    return e;
  };
  Edit3 = edit("Edit3");
  Edit4 = edit("Edit4");
  Edit5 = edit("Edit5");
  Edit6 = edit("Edit6");
  // Only lays out the arrow pair k beside its field. The handlers are connected further down from
  // the spins table, which must use the same k.
  auto spin = [&](int k, QLineEdit* e, int row, int col) {
    auto* box = new QWidget(Panel2);
    box->setObjectName(QStringLiteral("CSpinButton%1").arg(k + 1));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    spinUp[std::size_t(k)] = new QToolButton(box);
    spinUp[std::size_t(k)]->setArrowType(Qt::UpArrow);
    spinDown[std::size_t(k)] = new QToolButton(box);
    spinDown[std::size_t(k)]->setArrowType(Qt::DownArrow);
    v->addWidget(spinUp[std::size_t(k)]);
    v->addWidget(spinDown[std::size_t(k)]);
    auto* h = new QHBoxLayout;
    h->addWidget(e);
    h->addWidget(box);
    p2->addLayout(h, row, col);
  };
  p2->addWidget(new QLabel(QStringLiteral("Конечное время запроса:"), Panel2), 2, 0, 1, 3);
  spin(0, Edit3, 3, 0);
  spin(1, Edit4, 3, 1);
  p2->addWidget(new QLabel(QStringLiteral("Интервал запроса:"), Panel2), 4, 0, 1, 3);
  spin(2, Edit5, 5, 0);
  spin(3, Edit6, 5, 1);
  Button1 = new QPushButton(QStringLiteral("Запросить данные"), Panel2);
  Button1->setObjectName("Button1");
  p2->addWidget(Button1, 6, 0, 1, 3);
  side->addWidget(Panel2);
  Panel2->hide();
  side->addWidget(new QLabel(QStringLiteral("Начало архива:"), this));
  Label8 = new QLabel(this);
  Label8->setObjectName("Label8");
  side->addWidget(Label8);
  side->addWidget(new QLabel(QStringLiteral("Окончание архива:"), this));
  Label9 = new QLabel(this);
  Label9->setObjectName("Label9");
  side->addWidget(Label9);
  btn1 = new QPushButton(QStringLiteral("Обновить"), this);
  btn1->setObjectName("btn1");
  side->addWidget(btn1);
  CheckBox1 = new QCheckBox(QStringLiteral("Печатать ав./регл. границы"), this);
  CheckBox1->setObjectName("CheckBox1");
  side->addWidget(CheckBox1);
  BitBtn3 = new QPushButton(QStringLiteral("Печать"), this);
  BitBtn3->setObjectName("BitBtn3");
  side->addWidget(BitBtn3);
  side->addStretch(1);

  // Bottom panel.
  bottomPanel = new QWidget(this);
  bottomPanel->setObjectName("bottomPanel");
  auto* bottom = new QHBoxLayout(bottomPanel);
  // Button i takes its arrow from here and its movement from shifts[i] below, so both arrays must
  // keep the same order.
  const Qt::ArrowType arrows[4] = {Qt::UpArrow, Qt::RightArrow, Qt::LeftArrow, Qt::DownArrow};
  for (int i = 0; i < 4; ++i) {
    SpeedButton[std::size_t(i)] = new QToolButton(bottomPanel);
    SpeedButton[std::size_t(i)]->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
    SpeedButton[std::size_t(i)]->setArrowType(arrows[i]);
    bottom->addWidget(SpeedButton[std::size_t(i)]);
  }
  bottom->addWidget(new QLabel(QStringLiteral("Значение, В:"), bottomPanel));
  Label13 = new QLabel(bottomPanel);
  Label13->setObjectName("Label13");
  bottom->addWidget(Label13);
  bottom->addWidget(new QLabel(QStringLiteral("Дата/время:"), bottomPanel));
  Label12 = new QLabel(bottomPanel);
  Label12->setObjectName("Label12");
  bottom->addWidget(Label12);
  bottom->addStretch(1);
  Button3 = new QPushButton(QStringLiteral("Исходный масштаб"), bottomPanel);
  Button3->setObjectName("Button3");
  BitBtn1 = new QPushButton(QStringLiteral("+"), bottomPanel);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn2 = new QPushButton(QStringLiteral("−"), bottomPanel);
  BitBtn2->setObjectName("BitBtn2");
  bottom->addWidget(Button3);
  bottom->addWidget(BitBtn1);
  bottom->addWidget(BitBtn2);
  lay->addWidget(bottomPanel);
  bottomPanel->hide();
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  lay->addWidget(StatusBar1);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  resize(980, 640);

  connect(Timer1, &QTimer::timeout, this, &TZT73_Graph_Volt::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &TZT73_Graph_Volt::Button1Click);
  connect(btn1, &QPushButton::clicked, this, &TZT73_Graph_Volt::btn1Click);
  connect(ComboBox2, &QComboBox::activated, this, &TZT73_Graph_Volt::ComboBox2Change);
  connect(BitBtn3, &QPushButton::clicked, this, &TZT73_Graph_Volt::BitBtn3Click);
  connect(saveAction, &QAction::triggered, this, &TZT73_Graph_Volt::saveClick);
  // The two factors are not inverse: one step in and one step out leave 1.2 * 0.8 = 0.96 of the
  // scale. Button3 brings back the exact starting view.
  connect(BitBtn1, &QPushButton::clicked, this, [this] { cht1->zoom(1.2); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { cht1->zoom(0.8); });
  connect(Button3, &QPushButton::clicked, this, [this] { cht1->zoomReset(); });
  // A shift of 10 % of the visible range: up and down move the value axis, left and right the time axis.
  const QPointF shifts[4] = {{0, -0.1}, {0.1, 0}, {-0.1, 0}, {0, 0.1}};
  for (int i = 0; i < 4; ++i)
    connect(SpeedButton[std::size_t(i)], &QToolButton::clicked, this, [this, d = shifts[i]] {
      // The plot area is read at the click, so the step stays a tenth of the view after a resize.
      // With an area 400 high, the up arrow gives -(-0.1) * 400 = 40.
      const QRectF a = cht1->plotArea();
      cht1->scroll(d.x() * a.width(), -d.y() * a.height());
    });
  struct SpinSpec {
    int* value;
    int max;
    QLineEdit* edit;
  };
  // The handlers copy these entries and keep the pointers, so the values must live as long as the
  // buttons: two are members of this dialog, two are globals.
  const SpinSpec spins[4] = {{&m_endHour, 23, Edit3}, {&m_endMinute, 59, Edit4}, {&g_hours, 23, Edit5},
                             {&g_minutes, 59, Edit6}};
  for (int k = 0; k < 4; ++k) {
    const SpinSpec sp = spins[k];
    connect(spinUp[std::size_t(k)], &QToolButton::clicked, this, [sp] {
      // The value stops at its limit and does not wrap or carry: minutes at 59 stay at 59 and the
      // hour is left alone.
      if (*sp.value < sp.max) ++*sp.value;
      sp.edit->setText(QString::number(*sp.value));
    });
    connect(spinDown[std::size_t(k)], &QToolButton::clicked, this, [sp] {
      if (*sp.value > 0) --*sp.value;
      sp.edit->setText(QString::number(*sp.value));
    });
  }
  // Kept as a replaceable function, so a caller can supply a path without a dialog. An empty
  // string means that the user cancelled.
  saveFileName = [this] {
    QFileDialog d(this, QStringLiteral("Сохранение архива данных измерителей платы ЦТ-73"), QString(),
                  QStringLiteral("Файл архивов (*.txt);;Все файлы (*.*)"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setDefaultSuffix("txt");
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front() : QString();
  };
}

// Returns empty limits when params is not set or no meter is chosen (code -1). The range check
// also guards the index into the analog records.
ZtMeterLimits TZT73_Graph_Volt::limits() const {
  const int code = m_archive.meter();
  if (!params || code < 16 || code > 20) return {};
  return meterLimits(params()[std::size_t(code)]);
}

void TZT73_Graph_Volt::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous show comes from the window system, for example on restoring a minimised window,
  // and must not throw away the loaded chart.
  if (e->spontaneous()) return;
  clearSeries();
  int first = -1;
  for (int i = 0; i < 5; ++i) {
    const ZtAnalogParam p = params ? params()[std::size_t(16 + i)] : ZtAnalogParam{};
    // A non-zero hard_min is what marks a meter as archived. The others get a disabled button
    // without text.
    const bool archived = p.hard_min != 0;
    rb[std::size_t(i)]->setEnabled(archived);
    rb[std::size_t(i)]->setText(archived ? QString::fromStdString(common::cp1251ToUtf8(p.nameText())) : QString());
    rb[std::size_t(i)]->setChecked(false);
    if (archived && first < 0) first = i;
  }
  if (first >= 0) rb[std::size_t(first)]->setChecked(true);
  // With only meters 18 and 20 archived, first is 2 and the code becomes 18. With none archived
  // the code is -1, on which ZtVoltChartBuild returns without drawing.
  m_archive.setMeter(first >= 0 ? 16 + first : -1);
  m_archive.restart();
  ComboBox2->clear();
  Label12->clear();
  Label13->clear();
  CheckBox1->setChecked(true);
  Timer1->start();
  // The first tick runs at once instead of after the first 100 ms.
  Timer1Timer();
}

void TZT73_Graph_Volt::hideEvent(QHideEvent* e) {
  Timer1->stop();
  QDialog::hideEvent(e);
}

// The nine fixed series are emptied but stay in the chart, since their legend entries and indexes
// are still needed. The extra runs in m_segments are removed completely, otherwise each new chart
// would be drawn over the old ones.
void TZT73_Graph_Volt::clearSeries() {
  for (QLineSeries* s : series) s->clear();
  for (QLineSeries* s : m_segments) {
    // removeSeries hands ownership back to the caller, so the delete is needed.
    cht1->removeSeries(s);
    delete s;
  }
  m_segments.clear();
  m_axisX->setLabelsVisible(false);
  cht1->zoomReset();
}

// The meter must be set before limits() is called, as limits() reads the code from the archive.
// The old drawing, days and times are wiped because they belong to the previous meter, then the
// exchange starts afresh.
void TZT73_Graph_Volt::chooseMeter(int code) {
  m_archive.setMeter(code);
  const ZtMeterLimits m = limits();
  cht1->setTitle(QStringLiteral("График ") + QString::fromStdString(m.name));
  ZtVoltChartEnableControls(false);
  clearSeries();
  const QString empty = QStringLiteral("  :  :       .   .    ");
  Label8->setText(empty);
  Label9->setText(empty);
  for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6}) e->clear();
  ComboBox2->clear();
  g_dayIndex = 0;
  m_archive.restart();
}

// A meter button needs both the flag and a non-zero hard_min, so switching the controls on does
// not wake a meter that has no archive.
void TZT73_Graph_Volt::ZtVoltChartEnableControls(bool on) {
  for (int i = 0; i < 5; ++i) {
    const ZtAnalogParam p = params ? params()[std::size_t(16 + i)] : ZtAnalogParam{};
    rb[std::size_t(i)]->setEnabled(on && p.hard_min != 0);
  }
  ComboBox2->setEnabled(on);
  for (std::size_t k = 0; k < 4; ++k) {
    spinUp[k]->setEnabled(on);
    spinDown[k]->setEnabled(on);
  }
  Button1->setEnabled(on);
  Button3->setEnabled(on);
  btn1->setEnabled(on);
}

// Ticks and replies end in the same apply: the archive object decides what happens next, and this
// window only carries out the steps it returns.
void TZT73_Graph_Volt::Timer1Timer() { apply(m_archive.tick()); }

void TZT73_Graph_Volt::HandlePacket(std::span<const std::uint8_t> reply) { apply(m_archive.onReply(reply)); }

// The optional fields that a step leaves empty change nothing in the window. The message comes
// last, so the frames, the days and the chart are already dealt with when it appears.
void TZT73_Graph_Volt::apply(const ZtArchiveStep& s) {
  for (const Frame& f : s.send)
    if (send) send(f);
  if (s.status) StatusBar1->showMessage(QString::fromStdString(*s.status));
  if (s.controls) ZtVoltChartEnableControls(*s.controls);
  if (s.showPanel) {
    Panel2->show();
    Panel2->setEnabled(true);
  }
  if (s.daysReady) fillDays();
  if (s.buildChart) ZtVoltChartBuild();
  // The timer is stopped so that no tick runs while the message is up. The dialog may have been
  // hidden by the time the call returns, and then the timer must stay stopped.
  if (s.box) {
    Timer1->stop();
    messages().information(this, QStringLiteral("Линкоскоп"), QString::fromStdString(*s.box));
    if (isVisible()) Timer1->start();
  }
}

void TZT73_Graph_Volt::fillDays() {
  ComboBox2->clear();
  for (const ZtDate& d : m_archive.days()) ComboBox2->addItem(QString::fromStdString(dateText(d)));
  const std::uint32_t last = m_archive.lastRecord();
  // For a last record at 13:45:30, which is 49530 s into its day, the hour is 49530 / 3600 = 13
  // and the minute is 2730 / 60 = 45. The whole days drop out of both remainders.
  m_endHour = int(last % kDaySeconds / 3600);
  m_endMinute = int(last % 3600 / 60);
  Edit3->setText(QString::asprintf("%02d", m_endHour));
  Edit4->setText(QString::asprintf("%02d", m_endMinute));
  Edit5->setText(QString::number(g_hours));
  Edit6->setText(QString::number(g_minutes));
  Label8->setText(QString::fromStdString(timeDateText(m_archive.firstRecord())));
  Label9->setText(QString::fromStdString(timeDateText(last)));
  // The newest day unless one was chosen before.
  if (g_dayIndex < 0 || g_dayIndex >= ComboBox2->count()) g_dayIndex = ComboBox2->count() - 1;
  // Setting the index from code does not raise the activated signal, so ComboBox2Change is called
  // by hand. An empty list gives -1, which Qt takes as no selection.
  ComboBox2->setCurrentIndex(g_dayIndex);
  ComboBox2Change();
}

// Remembers the chosen day for the next opening, then lets the archive settle the end time for
// that day from the one shown now. If the text is not a date, the end time stays as it was.
void TZT73_Graph_Volt::ComboBox2Change() {
  g_dayIndex = ComboBox2->currentIndex();
  const auto d = parseDateText(ComboBox2->currentText().toStdString());
  if (!d) return;
  std::tie(m_endHour, m_endMinute) = m_archive.endTimeFor(*d, m_endHour, m_endMinute);
  Edit3->setText(QString::asprintf("%02d", m_endHour));
  Edit4->setText(QString::asprintf("%02d", m_endMinute));
}

// The interval is described by its end and its length: 13:45 with 1 h 0 min asks for the hour up
// to 13:45 on the chosen day. No frame is sent here; frames leave through the steps that apply
// receives.
void TZT73_Graph_Volt::Button1Click() {
  const auto d = parseDateText(ComboBox2->currentText().toStdString());
  if (!d) return;
  m_archive.requestData(*d, m_endHour, m_endMinute, g_hours, g_minutes);
}

// Reads the archive's period and days again for the same meter. The drawn chart is left alone
// until new samples replace it.
void TZT73_Graph_Volt::btn1Click() {
  ComboBox2->clear();
  Label8->clear();
  Label9->clear();
  for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6}) e->clear();
  m_archive.restart();
}

void TZT73_Graph_Volt::ZtVoltChartBuild() {
  const auto& samples = m_archive.samples();
  // Returns before anything is cleared, so without samples or a meter the previous drawing stays.
  if (samples.empty() || m_archive.meter() < 0) return;
  menu->setEnabled(true);
  clearSeries();
  const ZtMeterLimits m = limits();
  const ZtVoltChart c = buildVoltChart(samples, m);
  // Archive seconds are calendar time: shown with the same fields whatever the local zone.
  const QDateTime baseUtc = QDateTime::fromSecsSinceEpoch(c.base, QTimeZone::utc());
  // The axis prints local time, so the calendar fields of the base are read again as local time
  // and the difference is kept. In a zone three hours ahead of UTC, 12:00 local is 09:00 UTC and
  // the offset is -10800000 ms; the axis then still prints 12:00. hover takes the same offset off
  // again.
  m_msOffset = QDateTime(baseUtc.date(), baseUtc.time()).toMSecsSinceEpoch() - qint64(c.base) * 1000;
  // Points carry seconds counted from c.base, and the axis wants milliseconds. The sum is made in
  // 64 bits because present-day seconds times 1000 do not fit in 32.
  auto x = [&](std::int32_t px) { return double((qint64(c.base) + px) * 1000 + m_msOffset); };
  for (std::size_t k : {0u, 1u, 2u, 4u, 5u, 6u}) {
    QList<QPointF> pts;
    for (const ZtChartPoint& p : c.series[k]) pts.append(QPointF(x(p.x), p.y));
    series[k]->replace(pts);
  }
  // The samples: a run of one colour is one line; the segment into a sample takes its colour, and a gap
  // leaves the segment out.
  const auto& pts = c.series[3];
  // Slots 0, 1 and 2 are green, red and orange. The first run of a colour goes into the fixed
  // series that has the legend entry, later runs into extra series.
  std::array<bool, 3> used{};
  std::size_t i = 0;
  while (i < pts.size()) {
    // A gap point starts a new green run, and as col is never Gap, the next gap ends it. For
    // green, green, red, gap, green the runs are points 0-1, then 1-2 in red, then 3-4 in green,
    // with nothing drawn between 2 and 3.
    const ZtPointColour col = pts[i].colour == ZtPointColour::Gap ? ZtPointColour::Green : pts[i].colour;
    std::size_t j = i + 1;
    while (j < pts.size() && pts[j].colour == col) ++j;
    QList<QPointF> run;
    run.reserve(qsizetype(j - i + 1));
    // The previous point is put in front so that the run joins the one before it. This is the
    // extra place counted in the reserve above.
    if (i > 0 && pts[i].colour != ZtPointColour::Gap) run.append(QPointF(x(pts[i - 1].x), pts[i - 1].y));
    for (std::size_t k = i; k < j; ++k) run.append(QPointF(x(pts[k].x), pts[k].y));
    const std::size_t slot = col == ZtPointColour::Red ? 1 : col == ZtPointColour::Orange ? 2 : 0;
    QLineSeries* target = nullptr;
    if (!used[slot]) {
      target = series[slot == 0 ? 3 : slot == 1 ? 7 : 8];
      used[slot] = true;
    } else {
      // An extra run copies the pen of its colour's fixed series and hides its legend marker, so
      // each colour is listed once. It must be noted in m_segments, or clearSeries could not
      // remove it.
      target = new QLineSeries;
      target->setPen(series[slot == 0 ? 3 : slot == 1 ? 7 : 8]->pen());
      cht1->addSeries(target);
      target->attachAxis(m_axisX);
      target->attachAxis(m_axisY);
      for (QLegendMarker* mk : cht1->legend()->markers(target)) mk->setVisible(false);
      connect(target, &QLineSeries::hovered, this, &TZT73_Graph_Volt::hover);
      m_segments.push_back(target);
    }
    target->replace(run);
    i = j;
  }
  // front() and back() need at least one point. A single sample would give a range of zero width,
  // so its end is moved by 1000 ms.
  m_axisX->setRange(QDateTime::fromMSecsSinceEpoch(qint64(x(pts.front().x))),
                    QDateTime::fromMSecsSinceEpoch(qint64(x(pts.back().x)) + (pts.size() == 1 ? 1000 : 0)));
  m_axisY->setRange(c.lower, c.upper);
  m_axisX->setLabelsVisible(true);
  cht1->zoomReset();
  cht1->setTitle(QStringLiteral("График ") + QString::fromStdString(m.name));
  cht1view->show();
  bottomPanel->show();
}

// The signal comes on entering the line and again on leaving it. Leaving is ignored, so the last
// value stays readable.
void TZT73_Graph_Volt::hover(const QPointF& p, bool state) {
  if (!state) return;
  const auto& samples = m_archive.samples();
  if (samples.empty()) return;
  const double t = (p.x() - double(m_msOffset)) / 1000.0;
  // The search relies on the samples being in ascending order of time. It finds the first sample
  // not earlier than the mouse position, or the end if the position lies past the last one, hence
  // the step back below.
  auto it = std::lower_bound(samples.begin(), samples.end(), t,
                             [](const ZtArchiveSample& s, double v) { return double(s.time) < v; });
  if (it == samples.end()) --it;
  // Picks the nearer neighbour. With samples at 100 and 110, t = 104 finds 110 and steps back to
  // 100 (4 against 6), while at 105 the tie keeps 110.
  if (it != samples.begin() && std::abs(double(std::prev(it)->time) - t) < std::abs(double(it->time) - t)) --it;
  const ZtDate d = dateOf(it->time);
  const std::uint32_t s = it->time % kDaySeconds;
  // Both labels are filled from the stored sample, not from the point under the mouse, which may
  // lie on the line between two samples.
  Label12->setText(QString::asprintf("%02d.%02d.%04d %02u:%02u:%02u", d.day, d.month, d.year, s / 3600, s / 60 % 60, s % 60));
  Label13->setText(QString::asprintf("%7.2f", double(it->volts)));
}

// The check box sets the thickness of the four limit lines: width 2 while the preview is open,
// then back to 1, the width they were created with. Unticked, they are still printed, at width 1.
void TZT73_Graph_Volt::BitBtn3Click() {
  const bool thick = CheckBox1->isChecked();
  auto width = [&](int w) {
    for (int k : {1, 2, 4, 5}) {
      QPen pen = series[std::size_t(k)]->pen();
      pen.setWidth(w);
      series[std::size_t(k)]->setPen(pen);
    }
  };
  if (thick) width(2);
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, this);
  // The preview raises this signal whenever it needs the pages again, so the chart is drawn afresh
  // from the live view each time. The painter ends with the handler, which completes the drawing
  // on the printer.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* pr) {
    QPainter painter(pr);
    cht1view->render(&painter);
  });
  preview.exec();
  if (thick) width(1);
}

// The text is converted from UTF-8 to code page 1251 before it is written. A false result is left
// to the caller to report, as saveClick does.
bool TZT73_Graph_Volt::saveText(const QString& file) {
  const std::string text = common::utf8ToCp1251(archiveText(m_archive.samples(), limits().name));
  return common::writeFileAtomic(file.toStdString(), text);
}

void TZT73_Graph_Volt::saveClick() {
  const QString file = saveFileName ? saveFileName() : QString();
  // A cancelled dialog ends quietly; only a failed write brings a message.
  if (file.isEmpty()) return;
  if (!saveText(file)) messages().error(this, QStringLiteral("Линкоскоп"), QStringLiteral("Ошибка создания файла"));
}

}  // namespace devices::zt
