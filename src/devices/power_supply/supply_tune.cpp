// The power supplies' calibration engines.
#include "devices/power_supply/supply_tune.h"

#include <cmath>
#include <cstdlib>

#include "common/ByteReader.h"

namespace devices::supply {

std::optional<float> supplyScanFloat(const std::string& text) { return feed::feedScanFloat(text); }

namespace {

// One row of the calibration, shared by the Oy55Tune and Oy5657Tune corrections. The table offsets
// serve both units; only the byte order written there differs.
struct Oy55RowSpec {
  bool voltage;
  // The bounds are inclusive. A NaN in lo is what marks a zero row, whose edit text is never
  // parsed.
  float lo, hi;  // NaN: no reading
  std::uint8_t mask;
  // Byte offsets into the unit's table: tableCount takes the raw count of a zero row, tableRef the
  // raw count at the reference, and tableValue the four-byte float typed for it.
  int tableCount, tableRef, tableValue;  // -1: not replaced
  const char *range, *sent, *done;
};

// Rows must stay in the order of Oy55Row, since they are indexed by int(row), and by the
// acknowledged bit less 8 in the tick.
const Oy55RowSpec kOy55Rows[] = {
    {true, 45, 60, 0x01, -1, 16, 18, "Напряжение должно быть в диапазоне 45..60В", "Коррекция напряжения батареи ...",
     "Коррекция напряжения батареи завершена."},
    {true, 150, 290, 0x02, -1, 22, 24, "Напряжение должно быть в диапазоне 150..290В", "Коррекция напряжения ~220В ...",
     "Коррекция напряжения ~220В завершена"},
    {false, NAN, NAN, 0x00, 0, -1, -1, nullptr, "Коррекция '0' тока нагрузки ...", "Коррекция '0' тока нагрузки завершена."},
    {false, 0.01f, 1.0f, 0x04, -1, 2, 4, "Ток должен быть в диапазоне 0.01..1.0А", "Коррекция тока нагрузки ...",
     "Коррекция тока нагрузки завершена."},
    {false, NAN, NAN, 0x00, 8, -1, -1, nullptr, "Коррекция '0' тока заряда (разряда) ...",
     "Коррекция '0' тока заряда (разряда) завершена."},
    {false, 0.01f, 1.0f, 0x08, -1, 10, 12, "Ток должен быть в диапазоне 0.01..1.0А", "Коррекция тока заряда (разряда) ...",
     "Коррекция тока заряда (разряда) завершена."},
};

// Reads and checks a reading; false with the refusal filled in.
bool supplyReading(const std::string& text, bool voltage, float lo, float hi, const char* rangeText, float& out,
                   SupplyCorrection& c) {
  // Text that does not parse is refused before the range is looked at, so the two refusals never
  // mix. The output is written only on acceptance.
  const auto v = supplyScanFloat(text);
  if (!v) {
    c.refused = true;
    c.caption = "Ошибка";
    c.text = voltage ? "Введено неверное значение напряжения" : "Введено неверное значение тока";
    return false;
  }
  if (*v < lo || *v > hi) {
    c.refused = true;
    c.warning = true;
    c.caption = "Внимание";
    c.text = rangeText;
    return false;
  }
  out = *v;
  return true;
}

// A product truncated toward zero, its low 16 bits.
std::uint16_t supplyLow16(double v) { return std::uint16_t(std::uint32_t(std::int64_t(std::trunc(v)))); }

}  // namespace

SupplyCorrection supplyNoStatusRefusal() {
  SupplyCorrection c;
  c.refused = true;
  c.caption = feed::kNoStatusCorrectionCaption;
  c.text = feed::kNoStatusCorrectionText;
  return c;
}

// With the mask back at 0, all four reference rows must be acknowledged again before set points
// are written.
void Oy55Tune::show(std::uint16_t& pending) {
  mask = 0;
  pending = 0;
  setPointsDue = false;
}

SupplyCorrection Oy55Tune::correct(Oy55Row row, const std::string& reading, const std::optional<Oy55Status>& status,
                                   std::uint16_t& pending) {
  // Each refusal returns before the pending word, the coefficients or the due flag change, so a
  // rejected click leaves the earlier state intact.
  if (!status) return supplyNoStatusRefusal();
  const Oy55Status& st = *status;
  const Oy55RowSpec& r = kOy55Rows[int(row)];
  SupplyCorrection c;
  float value = 0;
  const bool needsReading = !std::isnan(r.lo);
  if (needsReading && !supplyReading(reading, r.voltage, r.lo, r.hi, r.range, value, c)) return c;
  // Works on a copy: the held status keeps the table the unit reported, and the next click starts
  // from that status again.
  std::array<std::uint8_t, kOy55TableSize> table = st.table;
  // A zero row and its reference row read the same raw count; the offsets below decide where it
  // lands.
  const std::uint16_t raw = row == Oy55Row::Battery ? st.rawBattery
                            : row == Oy55Row::Mains ? st.rawMains
                            : (row == Oy55Row::LoadZero || row == Oy55Row::Load) ? st.rawLoad
                                                                                  : st.rawCharge;
  if (r.tableCount >= 0) common::storeU16Le(&table[std::size_t(r.tableCount)], raw);
  if (r.tableRef >= 0) common::storeU16Le(&table[std::size_t(r.tableRef)], raw);
  if (r.tableValue >= 0) storeF32Le(&table[std::size_t(r.tableValue)], value);
  // A four-byte head with the row's mask in byte 2, then the whole table, not just the changed
  // fields.
  c.command = {0x00, kSupplyOpCorrection, r.mask, 0x00};
  c.command.insert(c.command.end(), table.begin(), table.end());
  // Assigned rather than or-ed, so a new click replaces whatever was still waiting. The bit is the
  // row number, not the mask in the frame: Load waits on 0x08 but sends 0x04.
  pending = std::uint16_t(1u << int(row));
  c.logSent = r.sent;
  // Counts per volt. The range check keeps the divisor at 45 or more; a raw count of 5000 at 50 V
  // gives 100.
  if (row == Oy55Row::Battery) batteryCoefficient = float(raw) / value;
  if (row == Oy55Row::Mains) mainsCoefficient = float(raw) / value;
  // Zero rows never make the set points due.
  if (needsReading) setPointsDue = true;
  return c;
}

Oy55Tune::TickResult Oy55Tune::tick(std::uint16_t& pending) {
  TickResult out;
  // Takes each acknowledged bit once. Bits 8, 9, 11 and 13 are the reference rows and build the
  // mask; 10 and 12 are zero rows and only log. Bit 14 belongs to the set points and has no row in
  // the table, hence the separate text.
  for (int bit = 8; bit <= 14; ++bit) {
    if (!(pending & (1u << bit))) continue;
    pending = std::uint16_t(pending & ~(1u << bit));
    out.acknowledged.push_back(bit);
    const int n = bit - 8;
    out.log.push_back(n < 6 ? kOy55Rows[n].done : "Запись уставок по напряжению и току завершена.");
    if (bit == 8) mask |= 1;
    if (bit == 9) mask |= 2;
    if (bit == 11) mask |= 4;
    if (bit == 13) mask |= 8;
  }
  // The mask stays 15 until the next show, so the due flag is what stops the command from being
  // built on every tick. A later accepted reading sets it again.
  if (mask == 15 && setPointsDue) {
    out.setPoints = setPointCommand();
    // Or-ed in, to keep any row bit still waiting.
    pending = std::uint16_t(pending | 0x40);
    out.log.push_back("Запись уставок по напряжению и току ...");
    setPointsDue = false;
  }
  return out;
}

// Little-endian layout: head in bytes 0-3, a float at 4, five battery counts at 8-17 and two mains
// counts at 18 and 20. A coefficient never measured is 0 and gives counts of 0.
SupplyBytes Oy55Tune::setPointCommand() const {
  SupplyBytes b(22, 0);
  b[1] = kSupplyOpSetPoints;
  storeF32Le(&b[4], 1.2f);
  const double bat[] = {54.6, 46.0, 47.0, 52.0, 44.0};
  // Volts times counts per volt, with the fraction cut off: at a coefficient of 100, 52.0 V is
  // stored as 5200.
  for (std::size_t k = 0; k < 5; ++k) common::storeU16Le(&b[8 + 2 * k], supplyLow16(bat[k] * double(batteryCoefficient)));
  common::storeU16Le(&b[18], supplyLow16(290.0 * double(mainsCoefficient)));
  common::storeU16Le(&b[20], supplyLow16(150.0 * double(mainsCoefficient)));
  return b;
}

SupplyCorrection Oy5657Tune::correct(Oy55Row row, const std::string& reading, const Oy5657Record& rec,
                                     Oy5657Table& table, std::uint16_t& pending) {
  const Oy55RowSpec& r = kOy55Rows[int(row)];
  SupplyCorrection c;
  float value = 0;
  const bool needsReading = !std::isnan(r.lo);
  // Current reference rows swap the shared 0.01..1.0 limits for 1.5..2.5; voltage rows keep
  // theirs.
  const bool current = needsReading && !r.voltage;
  if (needsReading && !supplyReading(reading, r.voltage, current ? 1.5f : r.lo, current ? 2.5f : r.hi,
                                     current ? "Ток должен быть в диапазоне 1.5..2.5А" : r.range, value, c))
    return c;
  const std::uint16_t raw = row == Oy55Row::Battery ? rec.rawBattery
                            : row == Oy55Row::Mains ? rec.rawMains
                            : (row == Oy55Row::LoadZero || row == Oy55Row::Load) ? rec.rawLoad
                                                                                  : rec.rawCharge;
  // Writes into the caller's table, so successive corrections build on one another, unlike
  // Oy55Tune, which copies the status table on each click.
  if (r.tableCount >= 0) common::storeU16Be(&table[std::size_t(r.tableCount)], raw);
  if (r.tableRef >= 0) common::storeU16Be(&table[std::size_t(r.tableRef)], raw);
  if (r.tableValue >= 0) feed::storeF32Be(&table[std::size_t(r.tableValue)], value);
  c.command = oy5657CorrectionCommand(r.mask, table);
  pending = std::uint16_t(1u << int(row));
  c.logSent = r.sent;
  // Coefficients and the due flag live in m_base because its tick decides when set points are
  // written.
  if (row == Oy55Row::Battery) m_base.batteryCoefficient = float(raw) / value;
  if (row == Oy55Row::Mains) m_base.mainsCoefficient = float(raw) / value;
  if (needsReading) m_base.setPointsDue = true;
  return c;
}

Oy55Tune::TickResult Oy5657Tune::tick(std::uint16_t& pending) {
  Oy55Tune::TickResult t = m_base.tick(pending);
  // The base has already set pending bit 6 and logged the write; only its 22-byte little-endian
  // command is replaced by this unit's frame.
  if (t.setPoints) t.setPoints = setPointCommand();
  return t;
}

// Big-endian: a 4-byte head, a 4-byte float, five battery counts and six mains counts, 4 + 4 + 10
// + 12 = 30 bytes.
SupplyBytes Oy5657Tune::setPointCommand() const {
  SupplyBytes b(30, 0);
  b[1] = kSupplyOpSetPoints;
  feed::storeF32Be(&b[4], 5.0f);
  const double bat[] = {54.6, 46.0, 47.0, 52.0, 44.0};
  const double mains[] = {280.0, 170.0, 280.0, 290.0, 130.0, 120.0};
  std::size_t at = 8;
  for (double k : bat) {
    common::storeU16Be(&b[at], supplyLow16(k * double(m_base.batteryCoefficient)));
    at += 2;
  }
  for (double k : mains) {
    common::storeU16Be(&b[at], supplyLow16(k * double(m_base.mainsCoefficient)));
    at += 2;
  }
  return b;
}

Uw36Tune::Click Uw36Tune::correct(Uw36Button b, const std::string& reading, const std::optional<Uw36Status>& status,
                                  std::uint8_t& pending) {
  Click out;
  if (!status) {
    out.correction = supplyNoStatusRefusal();
    return out;
  }
  const Uw36Status& st = *status;
  SupplyCorrection& c = out.correction;
  float value = 0;
  std::array<std::uint8_t, kUw36TableSize> table = st.table;
  std::uint8_t byte2 = 0;
  // Table layout used here: voltage count at 0 and its float at 2, current zero count at 6,
  // current reference count at 8 and its float at 10. A refused reading returns with pending
  // untouched.
  switch (b) {
    case Uw36Button::Voltage:
      if (!supplyReading(reading, true, 45, 60, "Напряжение должно быть в диапазоне 45..60В", value, c)) return out;
      common::storeU16Le(&table[0], st.rawVoltage);
      storeF32Le(&table[2], value);
      pending = 1;
      c.logSent = "Коррекция напряжения батареи ...";
      break;
    case Uw36Button::CurrentZero:
      common::storeU16Le(&table[6], st.rawCurrent);
      pending = 2;
      c.logSent = "Коррекция '0' тока заряда (разряда) батареи ...";
      break;
    case Uw36Button::Current:
      if (!supplyReading(reading, false, 0.01f, 1.0f, "Ток должен быть в диапазоне 0.01..1.0А", value, c)) return out;
      common::storeU16Le(&table[8], st.rawCurrent);
      storeF32Le(&table[10], value);
      byte2 = 0x02;
      pending = 4;
      c.logSent = "Коррекция тока заряда (разряда) батареи ...";
      break;
  }
  c.command = {0x00, kSupplyOpCorrection, byte2, 0x00};
  c.command.insert(c.command.end(), table.begin(), table.end());
  if (b == Uw36Button::Voltage) {
    // Must be stored before setPointCommand, which reads it. Both commands come from one click, so
    // pending ends as 1 | 8 = 9.
    voltageCoefficient = float(st.rawVoltage) / value;
    out.setPoints = setPointCommand();
    pending = std::uint8_t(pending | 8);
    out.logSetPoints = "Запись уставок по напряжению ...";
  }
  return out;
}

std::vector<std::string> Uw36Tune::tick(std::uint8_t& pending, bool& zeroDone) {
  static const char* const kDone[] = {"Коррекция напряжения батареи завершена.",
                                      "Коррекция '0' заряда (разряда) батареи завершена.",
                                      "Коррекция тока заряда (разряда) батареи завершена.",
                                      "Запись уставок по напряжению завершена."};
  std::vector<std::string> log;
  // Reset on each call, so it reports only a zero acknowledgement taken in this tick.
  zeroDone = false;
  for (int bit = 4; bit <= 7; ++bit) {
    if (!(pending & (1u << bit))) continue;
    pending = std::uint8_t(pending & ~(1u << bit));
    log.push_back(kDone[bit - 4]);
    if (bit == 5) zeroDone = true;
  }
  return log;
}

// Six little-endian counts follow the 4-byte head, 4 + 12 = 16 bytes, each scaled by the
// coefficient of the last accepted voltage reading.
SupplyBytes Uw36Tune::setPointCommand() const {
  SupplyBytes b(16, 0);
  b[1] = kSupplyOpSetPoints;
  b[2] = 0x01;
  const double v[] = {44.0, 52.0, 50.2, 52.2, 47.0, 46.0};
  for (std::size_t k = 0; k < 6; ++k) common::storeU16Le(&b[4 + 2 * k], supplyLow16(v[k] * double(voltageCoefficient)));
  return b;
}

}  // namespace devices::supply
