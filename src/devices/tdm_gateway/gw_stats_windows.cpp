// The gateway's statistics windows.
#include "devices/tdm_gateway/gw_stats_windows.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include "devices/common/device_send.h"
#include "app/session/device_binding.h"

namespace devices::gw {

// Shows gateway statistics in two windows, one as text and one as a graph. TwndHN45_Link_ext
// writes the lines for replies whose index equals its Tag, and holds a reset click until
// takeResetRequest() collects it. TwndHNAdaptGraph polls once a second after a trace is added:
// addTrace() takes a series, binds the device and starts the timer, tmrGraphTimer() sends the
// requests, and takeReply() appends the points and stretches the axes. Replies are passed in by
// the caller.
TwndHN45_Link_ext::TwndHN45_Link_ext(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TwndHN45_Link_ext"));
  setWindowTitle(QStringLiteral("Статистика соединения"));
  // Closing deletes the window, so a pointer kept elsewhere goes stale then.
  setAttribute(Qt::WA_DeleteOnClose);
  resize(360, 320);
  auto* top = new QVBoxLayout(this);
  mmStat = new QPlainTextEdit(this);
  mmStat->setObjectName(QStringLiteral("mmStat"));
  mmStat->setReadOnly(true);
  top->addWidget(mmStat);
  auto* row = new QHBoxLayout;
  btnCopy = new QPushButton(QStringLiteral("Скопировать"), this);
  btnCopy->setObjectName(QStringLiteral("btnCopy"));
  btnClear = new QPushButton(QStringLiteral("Очистить"), this);
  btnClear->setObjectName(QStringLiteral("btnClear"));
  cbAutoClear = new QCheckBox(QStringLiteral("Автоочистка"), this);
  cbAutoClear->setObjectName(QStringLiteral("cbAutoClear"));
  cbAutoClear->setChecked(true);
  btnReset = new QPushButton(QStringLiteral("Обнулить"), this);
  btnReset->setObjectName(QStringLiteral("btnReset"));
  row->addWidget(btnCopy);
  row->addWidget(btnClear);
  row->addWidget(cbAutoClear);
  row->addWidget(btnReset);
  top->addLayout(row);
  connect(btnCopy, &QPushButton::clicked, this, [this] {
    mmStat->selectAll();
    QApplication::clipboard()->setText(mmStat->toPlainText());
  });
  connect(btnClear, &QPushButton::clicked, mmStat, &QPlainTextEdit::clear);
  connect(btnReset, &QPushButton::clicked, this, [this] { m_reset = true; });
}

GwLevelRing& TwndHN45_Link_ext::levelRing() {
  // One ring for all these windows, outliving each of them: levels stay until restart(), or until
  // newer ones push them out.
  static GwLevelRing ring;
  return ring;
}

void TwndHN45_Link_ext::showResetButton(bool shown) { btnReset->setVisible(shown); }

bool TwndHN45_Link_ext::takeResetRequest() {
  // Reading clears the flag, so one click yields one reset.
  const bool r = m_reset;
  m_reset = false;
  return r;
}

QString TwndHN45_Link_ext::text() const { return mmStat->toPlainText(); }

void TwndHN45_Link_ext::writeLines(const std::vector<std::string>& lines) {
  if (cbAutoClear->isChecked()) mmStat->clear();
  for (const std::string& l : lines) mmStat->appendPlainText(QString::fromStdString(l));
}

void TwndHN45_Link_ext::takeLinkStats(const GwLinkStats& s) {
  if (s.index != Tag) return;
  // Added before the lines are built, so the mean includes this sample and appears with the 25th.
  levelRing().add(s.current);
  writeLines(gwLinkStatsLines(s, levelRing()));
}

void TwndHN45_Link_ext::takeAdaptStats(const GwAdaptStats& s) {
  if (s.port != Tag) return;
  writeLines(gwAdaptStatsLines(s));
}

namespace {
// Indexed by series number, so there must be a colour for each of the kMaxTraces series.
const char* const kAdaptGraphColours[GwTraceTable::kMaxTraces] = {"red",   "green", "yellow",  "blue",
                                                                  "black", "grey",  "fuchsia", "teal"};
}

TwndHNAdaptGraph::TwndHNAdaptGraph(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TwndHNAdaptGraph"));
  resize(760, 420);
  auto* top = new QVBoxLayout(this);
  cht = new QChart;
  cht->setObjectName(QStringLiteral("cht"));
  axX = new QDateTimeAxis(cht);
  axX->setFormat(QStringLiteral("hh:mm:ss"));
  axLeft = new QValueAxis(cht);
  axLeft->setTitleText(QStringLiteral("уровень dpll"));
  axRight = new QValueAxis(cht);
  axRight->setTitleText(QStringLiteral("джиттер-буфер, мс"));
  axRight->setRange(0, 1);
  cht->addAxis(axX, Qt::AlignBottom);
  cht->addAxis(axLeft, Qt::AlignLeft);
  cht->addAxis(axRight, Qt::AlignRight);
  // All series are made once, in the order of the trace numbers, so trace k draws into
  // m_series[k]. The value axis is left to addTrace(), which knows the kind.
  for (std::size_t k = 0; k < m_series.size(); ++k) {
    auto* s = new QLineSeries(cht);
    QPen pen{QColor(QLatin1String(kAdaptGraphColours[k]))};
    pen.setWidth(2);
    s->setPen(pen);
    s->setPointsVisible(false);
    // Qt attaches an axis only to a series already in the same chart, so this comes before
    // attachAxis.
    cht->addSeries(s);
    s->attachAxis(axX);
    m_series[k] = s;
  }
  chtView = new QChartView(cht, this);
  chtView->setObjectName(QStringLiteral("chtView"));
  top->addWidget(chtView);
  btnClear = new QPushButton(QStringLiteral("Очистить"), this);
  btnClear->setObjectName(QStringLiteral("btnClear"));
  top->addWidget(btnClear);
  connect(btnClear, &QPushButton::clicked, this, &TwndHNAdaptGraph::btnClearClick);
  tmrGraph = new QTimer(this);
  tmrGraph->setObjectName(QStringLiteral("tmrGraph"));
  tmrGraph->setInterval(1000);
  connect(tmrGraph, &QTimer::timeout, this, &TwndHNAdaptGraph::tmrGraphTimer);
  resetSeries();
}

void TwndHNAdaptGraph::resetSeries() {
  for (QLineSeries* s : m_series) {
    s->clear();
    s->setName(QStringLiteral(" "));
    showInLegend(s, false);
  }
  m_rightTop = 1;
  axRight->setRange(0, 1);
}

// The legend names the series that carry a trace; a free series has no mark there.
void TwndHNAdaptGraph::showInLegend(QLineSeries* s, bool shown) {
  for (QLegendMarker* m : cht->legend()->markers(s)) m->setVisible(shown);
}

void TwndHNAdaptGraph::btnClearClick() {
  // Only the points go; traces, titles and timer stay, so drawing goes on with the next reply.
  for (QLineSeries* s : m_series) s->clear();
}

bool TwndHNAdaptGraph::addTrace(const GwTrace& t, const QObject* owner) {
  // The graph belongs to its state window's device in the session its first trace was added in: that window
  // turned to another gateway, or the profile's close, ends its requests and closes it.
  const app::DeviceBinding held = app::bindings().heldBy(this);
  if (!held.live()) app::bindings().bindFor(this, t.address, owner);
  else if (!held.covers(t.address)) held.addAddress(t.address);
  // Nothing comes back for a ninth trace or a duplicate, and no series is changed then.
  const auto k = m_traces.add(t);
  if (!k) return false;
  QLineSeries* s = m_series[*k];
  // A reused series may still hang on the other value axis from an earlier trace; only the time
  // axis stays.
  for (QAbstractAxis* a : s->attachedAxes())
    if (a != axX) s->detachAxis(a);
  s->attachAxis(t.kind == kTraceDpll ? axLeft : axRight);
  s->setName(QString::fromStdString(GwTraceTable::title(t)));
  showInLegend(s, true);
  if (isHidden()) show();
  // Starting a running timer restarts its interval, so the next poll comes a second after the
  // latest trace was added.
  tmrGraph->start();
  return true;
}

void TwndHNAdaptGraph::tmrGraphTimer() {
  for (const auto& r : m_traces.requests()) sendToDevice(this, r.address, r.port, r.bytes);
}

void TwndHNAdaptGraph::takeReply(std::span<const std::uint8_t> reply, const std::uint8_t* source) {
  const auto points = m_traces.take(reply, source);
  if (points.empty()) return;
  const double now = double(QDateTime::currentMSecsSinceEpoch());
  for (const GwPoint& p : points) {
    m_series[p.series]->append(now, p.value);
    const bool left = m_traces.traces()[p.series].kind == kTraceDpll;
    if (left) {
      // The left axis only widens, to both sides; the right one starts at 0 and grows upward, so
      // 3.2 ms over a top of 1 sets 0..3.2.
      if (p.value < axLeft->min() || p.value > axLeft->max())
        axLeft->setRange(std::min(axLeft->min(), p.value), std::max(axLeft->max(), p.value));
    } else if (p.value > m_rightTop) {
      m_rightTop = p.value;
      axRight->setRange(0, m_rightTop);
    }
  }
  // The time axis runs from the oldest point of the first series this reply fed up to now.
  const auto first = m_series[points.front().series]->points();
  if (!first.isEmpty())
    axX->setRange(QDateTime::fromMSecsSinceEpoch(qint64(first.front().x())), QDateTime::fromMSecsSinceEpoch(qint64(now)));
}

void TwndHNAdaptGraph::closeEvent(QCloseEvent* e) {
  tmrGraph->stop();
  resetSeries();
  // The next trace gets number 0 again, so its series had to be blanked by resetSeries().
  m_traces.clear();
  QWidget::closeEvent(e);
}

}  // namespace devices::gw
