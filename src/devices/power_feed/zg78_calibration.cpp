// The ЗГ-78 / ЗГ-80 calibration machines.
#include "devices/power_feed/zg78_calibration.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/c_numbers.h"
#include "common/ByteReader.h"

namespace devices::feed {

namespace {

// The calibration points by their measuring step: P, the pending bit, where the code is averaged from, the
// table's code and reference fields and the memo lines.
struct Zg78Point {
  // Both the value of Zg78Calibration::S while measuring and the state the board must report for a
  // sample to count.
  std::uint32_t step;
  std::uint8_t p;
  // Sent as pending bit `bit` and acknowledged eight places higher: for ЗГ+ 0x04 goes out and
  // takeAcknowledgements looks for 0x400.
  int bit;
  // Byte offsets into the calibration table. A code takes two bytes and a reference four, both
  // big-endian: for ЗГ+ the code is at 16..17 and the reference at 18..21.
  int codeField, refField;  // -1: no reference
  const char *title, *line;
};
const Zg78Point kZg78Points[] = {
    {3, 0, 0, 0, -1, "Коррекция '0' тока нагрузки ...", "Код АЦП %d"},
    {5, 1, 1, 2, 4, "Коррекция тока нагрузки ...", "Код АЦП %d, рабочая точка %6.1f mA"},
    {7, 2, 2, 16, 18, "Коррекция напряжения ЗГ+ ...", "Код АЦП %d, рабочая точка %6.1f В"},
    {9, 4, 3, 22, 24, "Коррекция напряжения ЗГ- ...", "Код АЦП %d, рабочая точка %6.1f В"},
};

// tick dereferences the result unchecked, which holds because its measuring cases 3, 5, 7 and 9
// are exactly the steps in the table. A new measuring step needs both.
const Zg78Point* zg78PointOf(std::uint32_t step) {
  for (const auto& p : kZg78Points)
    if (p.step == step) return &p;
  return nullptr;
}

// Steps 3 and 5 share the load code: one measures its zero, the other its working point.
std::uint16_t zg78CodeOf(const Zg78Record& r, std::uint32_t step) {
  return step == 7 ? r.adcPositive : step == 9 ? r.adcNegative : r.adcLoad;
}

}  // namespace

void Zg78Calibration::show(Zg78Poll& poll) {
  // With no status received the work point falls back to 0, so the label says 55 mA and the
  // accepted range is 45..65.
  workPoint = poll.status ? poll.status->record.workPoint() : 0;
  S = 0;
  poll.calibrationState = 0;
  poll.pending = 0;
}

std::string Zg78Calibration::workPointLabel() const {
  static const char* const kLabels[] = {"Рабочая точка - 55 mA", "Рабочая точка - 100 mA", "Рабочая точка - 200 mA"};
  return workPoint < 3 ? kLabels[workPoint] : std::string();
}

std::pair<int, int> Zg78Calibration::loadRange() const {
  if (workPoint == 0) return {45, 65};
  if (workPoint == 1) return {80, 120};
  return {150, 250};
}

std::optional<Zg78Refusal> Zg78Calibration::takeLoad(const std::string& text) {
  const auto v = feedScanFloat(text);
  if (!v) return Zg78Refusal{false, "Ошибка", "Введено неверное значение тока нагрузки"};
  const auto [lo, hi] = loadRange();
  // Both limits are accepted: at work point 1, 120 passes and 120.5 is refused. A refusal changes
  // neither S nor the reference, so the reading can be entered again.
  if (*v < float(lo) || *v > float(hi)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "Ток должен быть в диапазоне %d..%d mA", lo, hi);
    return Zg78Refusal{true, "Внимание", buf};
  }
  reference = *v;
  S = 5;
  return std::nullopt;
}

std::optional<Zg78Refusal> Zg78Calibration::takeWire(const std::string& text, bool positive) {
  const auto v = feedScanFloat(text);
  const std::string wire = positive ? "ЗГ+" : "ЗГ-";
  if (!v) return Zg78Refusal{false, "Ошибка", "Введено неверное значение напряжения " + wire};
  if (*v < 225.0f || *v > 275.0f)
    return Zg78Refusal{true, "Внимание", "Напряжение " + wire + " должно быть в диапазоне 225..275 В"};
  reference = *v;
  // Moves on from the resting step that tick left behind: 6 becomes 7 for ЗГ+, 8 becomes 9 for
  // ЗГ-.
  S = positive ? 7 : 9;
  return std::nullopt;
}

FeedBytes Zg78Calibration::stepCommand() const { return {0x00, kZg78OpStep, std::uint8_t(S), 0x00}; }
FeedBytes Zg78Calibration::endCommand() { return {0x00, kZg78OpStep, 0x0C, 0x00}; }

// Each bit is cleared as it is logged, so a line appears once; several bits in one call are logged
// in point order.
std::vector<std::string> Zg78Calibration::takeAcknowledgements(Zg78Poll& poll) {
  static const char* const kDone[] = {"Коррекция '0' тока нагрузки завершена.", "Коррекция тока нагрузки завершена.",
                                      "Коррекция напряжения ЗГ+ завершена.", "Коррекция напряжения ЗГ- завершена.",
                                      "Запись уставок завершена."};
  std::vector<std::string> out;
  for (int n = 0; n <= 4; ++n) {
    const std::uint32_t bit = 1u << (n + 8);
    if (!(poll.pending & bit)) continue;
    poll.pending &= ~bit;
    out.push_back(kDone[n]);
    // The set points are acknowledged, which stops tick from sending them again in step 10 and
    // lets it wait for the board to finish.
    if (n == 4) S = 12;
  }
  return out;
}

void Zg78Waiting::show() {
  limit = 5;
  counter = sum = count = 0;
  label1 = "Перевод платы в режим калибровки, ждите...";
  memo.clear();
  memoCleared = false;
}

// One call is one unit of `counter`, which advances only when the switch is left by a break. A
// step entered with counter = 0 inside a tick therefore sees 1 on its next tick.
Zg78Waiting::Outcome Zg78Waiting::tick(Zg78Calibration& cal, Zg78Poll& poll) {
  memo.clear();
  memoCleared = false;
  Outcome out = Outcome::Running;
  const std::uint32_t state = poll.calibrationState;
  auto& table = poll.table;
  switch (cal.S) {
    case 0:
      return Outcome::Cancel;
    case 1:
      if (state == kZg78CalWarmUp && poll.warmUpMs == 0) {
        cal.S = 2;
        limit = 30;
        counter = 0;
        label1 = "Ожидание установления режима...";
      } else if (state == kZg78CalWarmUp) {  // warming up: no time-out while the board stays in state 1
        // The label text doubles as the mark that warm-up has begun. If the two strings differed,
        // limit and counter would be reset on every tick.
        if (label1 != "Ожидание прогрева ЗГ...") {
          limit = poll.warmUpMs / 1000;
          counter = 0;
          label1 = "Ожидание прогрева ЗГ...";
        }
      } else if (counter >= limit) {
        return Outcome::Failure;
      }
      break;
    case 2:
      // The state is checked only when the 30 ticks are over; a board that settles early does not
      // shorten the wait.
      if (counter >= limit) {
        if (state != kZg78CalEstablished) return Outcome::Failure;
        cal.S = 3;
        limit = 5;
        counter = 0;
        sum = count = 0;
        label1 = "Измерение в точке 0 mA, ждите...";
      }
      break;
    case 3:
    case 5:
    case 7:
    case 9: {
      if (cal.S == 5) label1 = "Измерение тока нагрузки, ждите...";
      if (cal.S == 7) label1 = "Измерение напряжения ЗГ+, ждите...";
      if (cal.S == 9) label1 = "Измерение напряжения ЗГ-, ждите...";
      if (counter < limit) {
        // A tick without a matching state still uses up time but adds no sample, which is why the
        // mean divides by count and not by limit.
        if (state == cal.S && poll.status) {
          sum += zg78CodeOf(poll.status->record, cal.S);
          ++count;
        }
        break;
      }
      // Also keeps the division below from dividing by zero.
      if (count == 0) return Outcome::Failure;
      const Zg78Point& p = *zg78PointOf(cal.S);
      // Integer division drops the fraction: 1001 + 1002 + 1002 + 1002 = 4007 over 4 samples gives
      // 1001.
      const std::uint16_t mean = std::uint16_t(sum / count);
      common::storeU16Be(&table[std::size_t(p.codeField)], mean);
      if (p.refField >= 0) storeF32Be(&table[std::size_t(p.refField)], cal.reference);
      sum = count = 0;
      // Assigned, not OR-ed: bits left over from an earlier point are dropped.
      poll.pending = 1u << p.bit;
      FeedBytes cmd{0x00, kZg78OpPoint, p.p, 0x00};
      // The whole table goes with every point, so the values stored by earlier points are sent
      // again.
      cmd.insert(cmd.end(), table.begin(), table.end());
      poll.send(cmd, 3);
      memoCleared = true;
      memo.push_back(p.title);
      const int code = common::loadU16Be(&table[std::size_t(p.codeField)]);
      if (p.refField >= 0) memo.push_back(common::formatC(p.line, code, double(loadF32Be(&table[std::size_t(p.refField)]))));
      else memo.push_back(common::formatC(p.line, code));
      // After ЗГ- no further reading is needed, so the machine goes straight on to the set points.
      // The other points return Ok with S at 4, 6 or 8 and wait there for the operator's next
      // value.
      if (cal.S == 9) {
        cal.S = 10;
        counter = 0;
        limit = 5;
      } else {
        ++cal.S;
        return Outcome::Ok;
      }
      break;
    }
    case 10: {
      label1 = "Запись уставок, ждите...";
      // Until the acknowledgement moves S on, each tick sends the set points again; entered from
      // step 9, that is at counter 1 to 4, with failure at 5.
      if (counter >= limit) return Outcome::Failure;
      // The two codes sum in 32 bits; a set point above 65535 is not written.
      const std::uint32_t codes = std::uint32_t(common::loadU16Be(&table[16])) + common::loadU16Be(&table[22]);
      const float refs = loadF32Be(&table[18]) + loadF32Be(&table[24]);
      // Codes per volt over both wires. With codes 20000 + 20000 and references 250 + 250, k is 80
      // and the set points are 20000, 40000 and 48000.
      const double k = refs != 0.0f ? double(codes) / double(refs) : 0.0;
      const double points[3] = {std::trunc(250.0 * k), std::trunc(500.0 * k), std::trunc(600.0 * k)};
      // All three are checked before the first is stored or sent. The negated test also rejects
      // NaN, and it keeps the narrowing to 16 bits below within range.
      for (double v : points)
        if (!(v >= 0.0 && v <= 65535.0)) {
          memo.push_back("Уставка вне диапазона 0..65535, запись уставок отменена.");
          return Outcome::Failure;
        }
      FeedBytes cmd{0x00, kZg78OpSetPoints, 0x08, 0x00};
      for (std::size_t i = 0; i < 3; ++i) {
        poll.setPoints[i] = std::uint16_t(points[i]);
        // High byte first: 20000 is sent as 4E 20.
        cmd.push_back(std::uint8_t(poll.setPoints[i] >> 8));
        cmd.push_back(std::uint8_t(poll.setPoints[i]));
      }
      poll.send(cmd, 3);
      // OR-ed, because the ЗГ- point sent just before may still be waiting for its
      // acknowledgement.
      poll.pending |= 0x10;
      break;
    }
    case 12:
      label1 = "Завершение режима калибровки, ждите...";
      if (counter >= limit) return Outcome::Failure;
      if (state == kZg78CalFinished) {
        memo.push_back("Калибровка успешно завершена.");
        return Outcome::Ok;
      }
      break;
    default:
      break;
  }
  ++counter;
  return out;
}

}  // namespace devices::feed
