// The gateway's statistics windows: TwndHN45_Link_ext shows the text statistics of one link or one E1 port's
// adaptive clock (the state window polls them and hands the replies in), TwndHNAdaptGraph draws up to eight
// traces of the DPLL level and the jitter-buffer level over time, polling them itself once per second.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <QWidget>

#include "devices/tdm_gateway/gw_stats.h"

class QCheckBox;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QValueAxis;

namespace devices::gw {

class TwndHN45_Link_ext : public QWidget {
  Q_OBJECT
 public:
  explicit TwndHN45_Link_ext(QWidget* parent = nullptr);
  int Tag = -1;  // the link index or the E1 port
  // The shared averaging store (restarted whenever a statistics window is opened).
  static GwLevelRing& levelRing();
  void showResetButton(bool shown);
  // A reply for this window's tag writes its lines; others are ignored.
  void takeLinkStats(const GwLinkStats& s);
  void takeAdaptStats(const GwAdaptStats& s);
  // "Обнулить" asked for the counters to be cleared: true once.
  bool takeResetRequest();
  QString text() const;

 private:
  void writeLines(const std::vector<std::string>& lines);
  QPlainTextEdit* mmStat = nullptr;
  QPushButton *btnCopy = nullptr, *btnClear = nullptr, *btnReset = nullptr;
  QCheckBox* cbAutoClear = nullptr;
  bool m_reset = false;
};

class TwndHNAdaptGraph : public QWidget {
  Q_OBJECT
 public:
  explicit TwndHNAdaptGraph(QWidget* parent = nullptr);
  // Adds a trace (nothing when eight exist or the same one does); shows the window and starts the poll.
  // `owner`: the state window whose device the trace is of; the graph's requests end with its binding (the
  // graph closes when that window turns to another gateway or the profile closes).
  bool addTrace(const GwTrace& t, const QObject* owner = nullptr);
  // The 1 s poll: one request per trace.
  void tmrGraphTimer();
  // A statistics reply from `source` (taken before the state window's address test).
  void takeReply(std::span<const std::uint8_t> reply, const std::uint8_t* source);
  const GwTraceTable& traces() const { return m_traces; }
  QLineSeries* series(std::size_t k) const { return m_series[k]; }
  void btnClearClick();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void resetSeries();
  void showInLegend(QLineSeries* s, bool shown);
  GwTraceTable m_traces;
  QChart* cht = nullptr;
  QChartView* chtView = nullptr;
  QDateTimeAxis* axX = nullptr;
  QValueAxis* axLeft = nullptr;
  QValueAxis* axRight = nullptr;
  std::array<QLineSeries*, GwTraceTable::kMaxTraces> m_series{};
  QPushButton* btnClear = nullptr;
  QTimer* tmrGraph = nullptr;
  double m_rightTop = 1;
};

}  // namespace devices::gw
