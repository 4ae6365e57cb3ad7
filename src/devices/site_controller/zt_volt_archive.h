// The controller's voltage archive: the requests ('V' 1 range, 2 data, 4 acknowledgement, 5 day query), the
// sample frame decoder, the window's exchange as a plain machine over its 100 ms timer (range → day walk →
// idle; data → chart), the chart's series with their colours and gaps, and the text file of the samples.
// Archive times are the controller's calendar seconds since 1970, taken as UTC.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

inline constexpr std::size_t kArchiveCapacity = 259200;
inline constexpr std::size_t kFrameSamplesMax = 30;
inline constexpr std::uint8_t kFrameEnd = 31;
inline constexpr std::uint32_t kDaySeconds = 86400;

Frame archiveRangeRequest(std::uint8_t meter);
Frame archiveDataRequest(std::uint8_t meter, std::uint32_t first, std::uint32_t last);
Frame archiveAckRequest();
Frame archiveDayQuery(std::uint8_t meter, std::uint32_t first, std::uint32_t last);

struct ZtArchiveSample {
  std::uint32_t time = 0;
  float volts = 0;
};

// Plain calendar arithmetic on archive seconds.
struct ZtDate {
  int year = 1970, month = 1, day = 1;
  friend auto operator<=>(const ZtDate&, const ZtDate&) = default;
};
std::int64_t daysFromDate(const ZtDate& d);
ZtDate dateFromDays(std::int64_t days);
ZtDate dateOf(std::uint32_t seconds);
std::string dateText(const ZtDate& d);                       // "dd.mm.yyyy"
std::optional<ZtDate> parseDateText(const std::string& text);
std::string timeDateText(std::uint32_t seconds);             // "hh:mm:ss   dd.mm.yyyy"

// A frame of byte 2 = 3: bit 7 of byte 5 asks for an acknowledgement, bit 6 marks an error, bits 0..4 the
// number of samples (31: the end). A frame shorter than its samples, with more than 30 samples, or whose
// samples would go past the capacity, is dropped whole.
struct ZtSampleFrame {
  bool ack = false, error = false, end = false;
  std::vector<ZtArchiveSample> samples;
};
std::optional<ZtSampleFrame> decodeSampleFrame(std::span<const std::uint8_t> reply);
// Appends the frame's samples; false (nothing appended) when they would pass the capacity.
bool appendSamples(std::vector<ZtArchiveSample>& into, const ZtSampleFrame& f, std::size_t capacity = kArchiveCapacity);

// ---- the chart --------------------------------------------------------------------------------------------

enum class ZtPointColour : std::uint8_t { Green, Orange, Red, Gap, Own };
struct ZtChartPoint {
  std::int32_t x = 0;  // seconds from the drawing's base (the first sample's time)
  float y = 0;
  ZtPointColour colour = ZtPointColour::Own;
};
struct ZtMeterLimits {
  std::string name;         // UTF-8
  std::uint32_t period = 0; // the archiving period in seconds (hard_min)
  float amin = 0, amax = 0, rmin = 0, rmax = 0;
  std::uint8_t flags = 0;   // bit 0 amin, 1 amax, 2 rmin, 3 rmax
};
ZtMeterLimits meterLimits(const ZtAnalogParam& p);

// ZtVoltChartBuild: series 0 upper bound, 1 alarm upper, 2 regulation upper, 3 the samples, 4 regulation
// lower, 5 alarm lower, 6 lower bound (7 and 8 are legend entries only). The bound and limit series are
// straight lines from the first to the last sample.
struct ZtVoltChart {
  std::uint32_t base = 0;
  float lower = 0, upper = 0;
  std::array<std::vector<ZtChartPoint>, 9> series;
};
ZtVoltChart buildVoltChart(const std::vector<ZtArchiveSample>& samples, const ZtMeterLimits& m);

// The text file (UTF-8 here; the caller writes it in Windows-1251): name, heading, one line per sample, an
// empty line, CR LF line ends.
std::string archiveText(const std::vector<ZtArchiveSample>& samples, const std::string& meterName);

// ---- the exchange -----------------------------------------------------------------------------------------

struct ZtArchiveStep {
  std::vector<Frame> send;
  std::optional<std::string> status;  // the status bar
  std::optional<std::string> box;     // a message box (caption "Линкоскоп")
  std::optional<bool> controls;       // ZtVoltChartEnableControls
  bool showPanel = false;             // Panel2 shown and enabled
  bool daysReady = false;             // the day list box is refilled (days(), chosenDay())
  bool buildChart = false;            // samples() are complete
};

// The steps of the archive exchange: the range of stored records, the list of days with data, then the data
// of a chosen interval.
enum class ZtArchiveState : int {
  Start = 0,
  AskRange = 1,
  WaitRange = 2,
  RangeFailed = 3,
  RangeReceived = 4,
  Ready = 5,
  ArchiveEmpty = 6,
  EmptyShown = 7,
  DataAsked = 8,
  AskData = 9,
  WaitData = 10,
  DataFailed = 11,
  Receiving = 12,
  DataReceived = 13,
  NothingInRange = 14,
  AskDays = 15,
  WaitDays = 16,
  DaysFailed = 17,
};

class ZtVoltArchive {
 public:
  void setMeter(int code) { m_meter = code; }
  int meter() const { return m_meter; }
  // Showing, choosing a meter and refreshing restart at the first step.
  void restart();
  ZtArchiveStep tick();
  ZtArchiveStep onReply(std::span<const std::uint8_t> reply);
  // Button1: the interval ending at `date` end hour:minute; only when ready.
  bool requestData(const ZtDate& date, int endHour, int endMinute, int hours, int minutes);

  int state() const { return int(m_state); }
  const std::vector<ZtArchiveSample>& samples() const { return m_samples; }
  // The days with data in date order (the newest last).
  const std::vector<ZtDate>& days() const { return m_days; }
  std::uint32_t firstRecord() const { return m_first; }
  std::uint32_t lastRecord() const { return m_last; }
  std::uint32_t requestedFirst() const { return m_reqFirst; }
  std::uint32_t requestedLast() const { return m_reqLast; }
  // The end time adjusted for a chosen day: inside the archive on its first and last day.
  std::pair<int, int> endTimeFor(const ZtDate& d, int hour, int minute) const;

 private:
  void addDay(std::uint32_t seconds) { m_daySet.insert(daysFromDate(dateOf(seconds))); }
  ZtArchiveStep nextDay(std::uint32_t firstSecond);
  ZtArchiveStep complete();
  ZtArchiveStep finishData();

  int m_meter = -1;
  ZtArchiveState m_state = ZtArchiveState::Start;
  std::uint32_t m_ticks = 0, m_tries = 0;
  std::uint32_t m_first = 0, m_last = 0, m_dayFirst = 0, m_dayLast = 0, m_reqFirst = 0, m_reqLast = 0;
  std::set<std::int64_t> m_daySet;
  std::vector<ZtDate> m_days;
  std::vector<ZtArchiveSample> m_samples;
};

}  // namespace devices::zt
